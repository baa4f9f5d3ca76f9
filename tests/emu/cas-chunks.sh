#!/bin/sh
# cas-chunks.sh IMAGE: the chunks of a CAS image, one line each: offset,
# type, body length, aux, control byte (data chunks; "-" for the others)
# and the baud rate in force; for an "fsk " chunk, a seventh: the sum of
# its signal lengths (units of 0.1 ms).  A data chunk plays for aux / 1000 s
# of tone and 10 bits a byte of its body at that rate; an fsk chunk for
# aux / 1000 s and its lengths.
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
            if (type == "fsk ") {
                sum = 0
                for (i = p + 8; i + 1 < p + 8 + len; i += 2) sum += b[i] + 256 * b[i+1]
                print p, "fsk", len, aux, "-", baud, sum
            } else
                print p, type, len, aux, (type == "data" ? b[p+10] : "-"), baud
        }
    }'
