# What the scripts that write the carried tables (gen-loader.sh,
# gen-fastloader.sh, gen-rectest.sh) share; each sources it after setting
# `root`, the tree's top, and sets `labels`, the label file ld65 wrote
# (-Ln), before it calls label.  It names the script in messages
# (`script`) and makes `tmp`, a folder removed when the script exits.
# What their perl shares (the bytes that move with the link address, a C
# array written out) is GenTable.pm beside this.

script=$(basename "$0" .sh)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# label NAME: the value of the exported symbol NAME in $labels.
label() {
    v=$(sed -n "s/^al 00\\([0-9A-F]*\\) \\.$1\$/\\1/p" "$labels")
    [ -n "$v" ] || { echo "$script: no $1 in the label file" >&2; exit 1; }
    echo $((0x$v))
}

# carry MODE NEW OUT SOURCE: with MODE --check, whether NEW is the
# committed OUT (status 1, with the first differences, when not); else NEW
# written over OUT.  SOURCE names what OUT is made from.
carry() {
    if [ "$1" = "--check" ]; then
        if ! cmp -s "$2" "$root/$3"; then
            echo "$script: $3 differs from $4; run scripts/$script.sh" >&2
            diff "$root/$3" "$2" | head -20 >&2
            return 1
        fi
        echo "$script: $3 matches $4"
    else
        cp "$2" "$root/$3" || exit 1
        echo "$script: wrote $3"
    fi
}
