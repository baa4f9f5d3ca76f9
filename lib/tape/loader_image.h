// The default boot loader's tape file.
//
// `tarvel` is the loader as linked at $0700: a cassette boot header (flags,
// record count, load and init address) followed by the loader's code, its
// main code (offsets 00C-19B) stored exclusive-or'ed with kTarvelKey.
// `tarvelrelocs` lists the offsets of the bytes that hold the high byte of
// an address inside the loader's area, which move with it: to place it at
// another page, add the distance in pages to each (through the scrambling
// where it applies).  The table is generated from loader/tarvel.s by
// scripts/gen-loader.sh (lib/tape/loader_table.cpp) and never edited by hand.
#ifndef TAPEFAB_LOADER_IMAGE_H_
#define TAPEFAB_LOADER_IMAGE_H_

#include <ostream>
#include <vector>

extern const unsigned char tarvel[560];
extern const unsigned short tarvelrelocs[];
extern const unsigned tarvelrelocsize;
extern const unsigned char kTarvelKey;
// The loader keeps MEMLO above its memory while it loads, or MEMTOP below
// it: the offsets of the two operands' low bytes that name MEMLO ($02E7)
// or MEMTOP ($02E5), and of the word it exchanges with that variable (its
// area's end, or its origin - 1).
extern const unsigned kTarvelMemOperands[2];
extern const unsigned kTarvelLimit;

const unsigned kTarvelLinkOrigin = 0x0700;
// The memory the loader uses from its origin: the table, then the rest of
// its record buffer.
const unsigned kTarvelArea = 0x0280;
// The scrambled main code's first and last offsets.
const unsigned kTarvelScrambledFirst = 0x00C;
const unsigned kTarvelScrambledLast = 0x19B;

// The table moved to `origin` (a page boundary), set to keep MEMLO above
// its memory while the file loads or, with `memtop`, MEMTOP below it:
// `tarvel` itself for $0700 and MEMLO.
std::vector<unsigned char> tarvelat(unsigned origin, bool memtop = false);

// Writes the loader, moved to `origin`, as a tape file of its own: leader,
// five records, end-of-file record.
void writeloader(std::ostream &casfile, unsigned origin = kTarvelLinkOrigin,
                 bool memtop = false);

#endif  // TAPEFAB_LOADER_IMAGE_H_
