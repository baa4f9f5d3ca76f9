#!/bin/sh
# cas-chunks.sh IMAGE: the chunks of a CAS image, one line each: offset,
# type, body length, aux, control byte (data chunks; "-" for the others),
# the baud rate in force and, for "fsk " chunks, the ms its lengths play
# for ("-" for the others).  A data chunk plays for aux / 1000 s of tone
# and 10 bits a byte of its body at that rate; an "fsk " chunk for aux ms
# of tone and then its lengths.
set -eu
od -An -tu1 -v "$1" | tr -s ' \n' '\n\n' | grep -v '^$' | awk '
    { b[n++] = $1 }
    END {
        baud = 600
        for (p = 0; p + 8 <= n; p += 8 + len) {
            type = sprintf("%c%c%c%c", b[p], b[p+1], b[p+2], b[p+3])
            len = b[p+4] + 256 * b[p+5]
            aux = b[p+6] + 256 * b[p+7]
            if (type == "baud") baud = aux
            play = "-"
            if (type == "fsk ") {
                units = 0
                for (q = p + 8; q + 1 < p + 8 + len; q += 2) units += b[q] + 256 * b[q+1]
                play = units / 10
            }
            print p, type, len, aux, (type == "data" ? b[p+10] : "-"), baud, play
        }
    }'
