# TapeBlocks.pm - a CAS image's chunks and the bytes of a tape's blocks,
# for the emulator tests that damage them (run-scenario.sh, cas-blocks.pl)
# and the benchmark that weighs them (bench/turbo-chain.sh): the chunks, a
# record's checksum, the CRC-16 our loaders check, and a turbo block's
# bytes from its signal lengths and back (doc/turbo-tape.md).
package TapeBlocks;
use strict;
use warnings;
use Exporter 'import';
our @EXPORT = qw(caschunks crc16 withcrc recordsum turbodecode turboencode);

# The chunks of the image's bytes, in order: [type, body, aux] each.
sub caschunks {
    my ($all) = @_;
    my @chunks;
    for (my $p = 0; $p + 8 <= length $all;) {
        my ($type, $n, $aux) = unpack "a4 v v", substr($all, $p, 8);
        push @chunks, [$type, substr($all, $p + 8, $n), $aux];
        $p += 8 + $n;
    }
    return @chunks;
}

# CRC-16 of the bytes: polynomial $1021, most significant bit first, from
# $FFFF.
sub crc16 {
    my $crc = 0xFFFF;
    for my $b (@_) {
        $crc ^= $b << 8;
        for (1 .. 8) { $crc = ($crc & 0x8000) ? (($crc << 1) ^ 0x1021) & 0xFFFF : ($crc << 1) & 0xFFFF }
    }
    return $crc;
}

# The bytes with their last two made the CRC-16 of the others, high first.
sub withcrc {
    my @b = @_;
    my $crc = crc16(@b[0 .. $#b - 2]);
    @b[$#b - 1, $#b] = ($crc >> 8, $crc & 255);
    return @b;
}

# A cassette record's checksum of the bytes: their sum, each carry added
# back in.
sub recordsum {
    my $s = 0;
    for my $x (@_) { $s += $x; $s -= 255 if $s > 255 }
    return $s;
}

# A turbo block's signal lengths (an "fsk " chunk's body as "v*") decoded:
# runs of whole bits, space first.  Returns the length of a bit (every run
# of the pilot is one), the bits before the data (the pilot and the pause,
# the first run of more than four 1s) as an array reference, and the bytes:
# from the 0 after the pause, a stuffed bit after every 8 equal bits in a
# row, dropped with that 0, then eight bits a byte, least significant first.
sub turbodecode {
    my @l = @_;
    my $u = $l[20];
    my @bits;
    for my $k (0 .. $#l) { push @bits, ($k % 2) x int($l[$k] / $u + 0.5) }
    my ($i, $ones) = (0, 0);
    while ($ones <= 4) { $ones = $bits[$i] ? $ones + 1 : 0; $i++ }
    $i++ while $bits[$i];
    my (@data, $run, $stuffed);
    for my $k ($i .. $#bits) {
        if ($k > $i && $bits[$k] != $bits[$k - 1]) { $stuffed = $run == 8; $run = 0 }
        $run++;
        if ($stuffed) { $stuffed = 0; next }
        push @data, $bits[$k];
    }
    shift @data;
    my @b;
    for (my $j = 0; $j + 7 < @data; $j += 8) {
        my $v = 0;
        $v |= $data[$j + $_] << $_ for 0 .. 7;
        push @b, $v;
    }
    return ($u, [@bits[0 .. $i - 1]], @b);
}

# The other way: the chunk body (packed "v*", runs of `u`) of the bits in
# the array `head`, then a 0 and the bytes, stuffed as turbodecode reads
# them, then a closing 1.
sub turboencode {
    my ($u, $head, @b) = @_;
    my @out = @$head;
    my ($last, $same) = (0, 0);
    for my $x (0, map { my $v = $_; map { ($v >> $_) & 1 } 0 .. 7 } @b) {
        $same = $x == $last ? $same + 1 : 1;
        $last = $x;
        push @out, $x;
        if ($same == 8) { $last = 1 - $x; $same = 1; push @out, $last }
    }
    push @out, 1;
    my @runs = (1);
    for my $k (1 .. $#out) {
        if ($out[$k] == $out[$k - 1]) { $runs[-1]++ } else { push @runs, 1 }
    }
    return pack "v*", map { $_ * $u } @runs;
}

1;
