#!/usr/bin/perl
# cas-blocks.pl IMAGE OP [K] - lays a fast or turbo tape's program blocks
# out again as a worn tape, a short rewind or a splice would: block K is
# the block numbered K: on a turbo tape the K-th "fsk " chunk after block
# 0 (the loader's own, the first), on a fast tape the K-th record after
# the last end-of-file record.  Its bytes (a turbo block's decoded
# from its signal lengths, TapeBlocks.pm) are its number, the tape's
# identity, its stream bytes and their CRC-16.
#
#   rewind K    block K with bit 0 of its byte 20 flipped (its CRC fails;
#               a fast tape's record checksum left as it was), then, after
#               2 s of tone (the recorder stopped, rewound and started
#               again), block K - 1 (if there is one) and block K once
#               more: as a tape played again from a little before the
#               block that failed
#   foreign K   before block K, block K of another tape: its identity
#               changed and its byte 20 flipped, CRC (and checksum) made to
#               hold, so that only the identity tells it apart
#   tail S      after the last block, copies of it for S seconds of tape:
#               a loader waiting for a block that never comes keeps reading
#
# Edits IMAGE in place; prints what it did.
use strict;
use warnings;
use FindBin;
use lib $FindBin::Bin;
use TapeBlocks;

my ($file, $op, $k) = @ARGV;
die "usage: cas-blocks.pl IMAGE rewind|foreign|tail K\n" unless defined $k;
open my $f, "<:raw", $file or die "cas-blocks.pl: $file: $!\n";
local $/;
my $all = <$f>;
close $f;

my @chunks = caschunks($all);
my $turbo = grep { $_->[0] eq "fsk " } @chunks;
my @blocks;    # the chunk of each block, by its number (a fast tape has no 0)
if ($turbo) {
    @blocks = grep { $chunks[$_][0] eq "fsk " } 0 .. $#chunks;
} else {
    my $last = 0;
    for my $i (0 .. $#chunks) {
        $last = $i if $chunks[$i][0] eq "data" && ord(substr($chunks[$i][1], 2, 1)) == 0xFE;
    }
    @blocks = (undef, grep { $chunks[$_][0] eq "data" } $last + 1 .. $#chunks);
}
die "cas-blocks.pl: no program blocks in $file\n" unless @blocks > 1;

# A block's bytes, and the chunk body that carries them.
sub bytesof {
    my ($body) = @_;
    if (!$turbo) {
        my @b = unpack "C*", $body;
        return @b[3 .. $#b - 1];
    }
    my (undef, undef, @b) = turbodecode(unpack "v*", $body);
    return @b;
}

# The chunk body for `bytes`, laid out as `like` is (its bit, its pilot
# and pause, a fast tape's speed bytes and control byte); `sum`: a new
# checksum.
sub bodyof {
    my ($like, $sum, @b) = @_;
    if (!$turbo) {
        my @old = unpack "C*", $like;
        my @new = (@old[0 .. 2], @b);
        return pack "C*", @new, $sum ? recordsum(@new) : $old[-1];
    }
    my ($u, $head) = turbodecode(unpack "v*", $like);
    return turboencode($u, $head, @b);
}

my @out = @chunks;
if ($op eq "rewind") {
    die "cas-blocks.pl: no block $k\n" unless defined $blocks[$k];
    my $at = $blocks[$k];
    my @b = bytesof($chunks[$at][1]);
    $b[20] ^= 1;
    my $bad = [$chunks[$at][0], bodyof($chunks[$at][1], 0, @b), $chunks[$at][2]];
    # Block K - 1 again (none before block 0, nor a fast tape's block 1),
    # then block K; 2 s of tone before the first of them.
    my @again = map { [@{$chunks[$_]}] } grep { defined } ($k ? $blocks[$k - 1] : undef), $at;
    $again[0][2] = 2000;
    splice @out, $at, 1, $bad, @again;
    print "block $k damaged, then ", ($k && defined $blocks[$k - 1] ? "blocks " . ($k - 1) . " and $k" : "block $k"),
        " again after 2 s\n";
} elsif ($op eq "foreign") {
    die "cas-blocks.pl: no block $k\n" unless $k >= 1 && defined $blocks[$k];
    my $at = $blocks[$k];
    my @b = bytesof($chunks[$at][1]);
    $b[2] ^= 0x5A;
    $b[20] ^= 1;
    @b = withcrc(@b);
    splice @out, $at, 0, [$chunks[$at][0], bodyof($chunks[$at][1], 1, @b), $chunks[$at][2]];
    print "block $k of another tape (identity changed) before block $k\n";
} elsif ($op eq "tail") {
    my $last = $chunks[$blocks[-1]];
    my $seconds = 0;
    if ($turbo) {
        $seconds += $_ / 10000 for unpack "v*", $last->[1];
    } else {
        $seconds = length($last->[1]) * 10 / 600;
    }
    $seconds += $last->[2] / 1000;
    my $n = int($k / $seconds) + 1;
    push @out, ($last) x $n;
    print "$n copies of the last block after it\n";
} else {
    die "cas-blocks.pl: unknown operation $op\n";
}
open $f, ">:raw", $file or die "cas-blocks.pl: $file: $!\n";
print $f pack("a4 v v", $_->[0], length $_->[1], $_->[2]), $_->[1] for @out;
close $f;
