# GenTable.pm - what the scripts that write the carried tables
# (gen-loader.sh, gen-fastloader.sh, gen-rectest.sh) share in perl: the
# bytes that move with the link address, and a C array written out.
package GenTable;
use strict;
use warnings;
use Exporter 'import';
our @EXPORT = qw(relocations carray hexbytes);

# The offsets at which `y`, the same code linked one page higher than `x`,
# differs from it: the bytes that hold an address's high byte.  Any other
# difference is an error, which names `script`.
sub relocations {
    my ($script, $x, $y) = @_;
    die "$script: the two links differ in length\n" if length $x != length $y;
    my @relocs;
    for my $i (0 .. length($x) - 1) {
        my ($p, $q) = (ord substr($x, $i, 1), ord substr($y, $i, 1));
        next if $p == $q;
        die sprintf("$script: byte %d moves by %d, not one page\n", $i, $q - $p)
            if (($q - $p) & 255) != 1;
        push @relocs, $i;
    }
    return @relocs;
}

# "DECL[N] = {", the N items, each with its comma, 12 to a line, then
# "};" and a blank line.
sub carray {
    my ($decl, @items) = @_;
    printf "%s[%d] = {\n", $decl, scalar @items;
    my @l = map { "$_," } @items;
    while (my @line = splice @l, 0, 12) { print "    @line\n" }
    print "};\n\n";
}

# The bytes of a string as C hexadecimal constants.
sub hexbytes {
    my ($s) = @_;
    return map { sprintf "0x%02X", ord } split //, $s;
}

1;
