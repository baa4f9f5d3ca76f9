#!/bin/sh
# Checks the manual pages in man/.
#
#   check-man.sh pages MANDIR TAPEFAB TAPEWAV TAPESCAN
#       Each page formats without a word from groff (-man -ww), and its
#       OPTIONS section has an item (a .TP or .TQ tag) for every option the
#       built tool lists: the "/x - ..." lines of tapefab's usage text, the
#       short and long forms of tapewav --help and tapescan --help.  Every option a page lists
#       must also be one the tool lists.
#   check-man.sh install BUILDDIR MANDIR CMAKE
#       `cmake --install BUILDDIR --prefix TMP` puts the pages, unchanged,
#       under TMP/share/man/man1, and the user's guide, which they name,
#       under TMP/share/doc/tapefab.
#
# Every problem is one line on standard error; the status is 1 if there
# was any.
set -u

status=0
problem() {
    echo "check-man: $*" >&2
    status=1
}

# Options named in the tags of the items in a page's OPTIONS section, one
# a line: roff escapes and font macros taken off, "--rate=HZ" cut to
# "--rate".
pageoptions() {
    awk '
        /^\.SH/ { inoptions = ($0 ~ /^\.SH[ \t]+"?OPTIONS"?[ \t]*$/); tag = 0; next }
        inoptions && tag { print; tag = 0; next }
        inoptions && /^\.T[PQ]/ { tag = 1 }
    ' "$1" |
        sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g' -e 's/\\f([A-Z][A-Z]//g' \
            -e 's/\\f\[[^]]*\]//g' -e 's/\\[~&]/ /g' -e 's/^\.[A-Z]*//' \
            -e 's/"//g' -e 's/[],=[]/ /g' |
        tr ' \t' '\n\n' | grep -E '^(-|/)[^ ]' | sort -u
}

# tapefab's options: the "/b - ..." lines of its usage text.
tapefaboptions() {
    "$1" </dev/null | sed -n 's|^\(/[^ =]*\)[^ ]* - .*|\1|p' | sort -u
}

# tapewav's (and tapescan's) options: each "-x, --long[=VALUE]" line of
# --help, both forms.
tapewavoptions() {
    "$1" --help </dev/null | grep -E '^[ ]+-' |
        sed -e 's/^ *//' -e 's/   *.*//' -e 's/\[*=.*//' |
        tr ',' '\n' | sed -e 's/^ *//' -e 's/=.*//' | grep -E '^-' | sort -u
}

# compare PAGE TOOL-OPTIONS-FILE: both ways round.
compare() {
    page=$1 listed=$2
    pageoptions "$page" >"$tmp/page"
    if [ ! -s "$listed" ]; then
        problem "$(basename "$page"): the tool lists no options (usage text changed?)"
        return
    fi
    for opt in $(comm -23 "$listed" "$tmp/page"); do
        problem "$(basename "$page"): option $opt is not in OPTIONS"
    done
    for opt in $(comm -13 "$listed" "$tmp/page"); do
        problem "$(basename "$page"): OPTIONS lists $opt, which the tool does not"
    done
}

tmp=$(mktemp -d) || exit 1
trap 'rm -rf "$tmp"' EXIT

case "${1:-}" in
pages)
    [ $# -eq 5 ] || { echo "usage: $0 pages MANDIR TAPEFAB TAPEWAV TAPESCAN" >&2; exit 2; }
    mandir=$2 tapefab=$3 tapewav=$4 tapescan=$5
    for page in "$mandir/tapefab.1" "$mandir/tapewav.1" "$mandir/tapescan.1"; do
        if [ ! -f "$page" ]; then
            problem "$page: missing"
            continue
        fi
        # groff's own failures (no groff, a bad page) land here too.
        groff -man -ww -z "$page" >"$tmp/groff" 2>&1 || echo "groff failed" >>"$tmp/groff"
        if [ -s "$tmp/groff" ]; then
            problem "$(basename "$page"): groff -man -ww -z:"
            cat "$tmp/groff" >&2
        fi
    done
    tapefaboptions "$tapefab" >"$tmp/tapefab"
    tapewavoptions "$tapewav" >"$tmp/tapewav"
    tapewavoptions "$tapescan" >"$tmp/tapescan"
    [ -f "$mandir/tapefab.1" ] && compare "$mandir/tapefab.1" "$tmp/tapefab"
    [ -f "$mandir/tapewav.1" ] && compare "$mandir/tapewav.1" "$tmp/tapewav"
    [ -f "$mandir/tapescan.1" ] && compare "$mandir/tapescan.1" "$tmp/tapescan"
    ;;
install)
    [ $# -eq 4 ] || { echo "usage: $0 install BUILDDIR MANDIR CMAKE" >&2; exit 2; }
    builddir=$2 mandir=$3 cmake=$4
    if ! "$cmake" --install "$builddir" --prefix "$tmp/prefix" >"$tmp/log" 2>&1; then
        cat "$tmp/log" >&2
        problem "cmake --install failed"
    fi
    for name in tapefab.1 tapewav.1 tapescan.1; do
        installed=$tmp/prefix/share/man/man1/$name
        if [ ! -f "$installed" ]; then
            problem "$name: not installed under PREFIX/share/man/man1"
        elif ! cmp -s "$installed" "$mandir/$name"; then
            problem "$name: the installed page differs from man/$name"
        fi
    done
    # The pages name the guide where it is installed.
    [ -f "$tmp/prefix/share/doc/tapefab/guide.md" ] ||
        problem "guide.md: not installed under PREFIX/share/doc/tapefab"
    ;;
*)
    echo "usage: $0 pages MANDIR TAPEFAB TAPEWAV TAPESCAN | install BUILDDIR MANDIR CMAKE" >&2
    exit 2
    ;;
esac
exit $status
