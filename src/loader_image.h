// The boot loader's tape file.
//
// `tarvel` is the loader as the Atari loads it at $0700: a cassette boot
// header (flags, record count, load and init address) followed by the
// loader's code.  The table is generated from loader/tarvel.s by
// scripts/gen-loader.sh and never edited by hand.
#ifndef TAPEFAB_LOADER_IMAGE_H_
#define TAPEFAB_LOADER_IMAGE_H_

#include <ostream>

extern const unsigned char tarvel[560];

// Writes the loader as a tape file of its own: leader, five records,
// end-of-file record.
void writeloader(std::ostream &casfile);

#endif  // TAPEFAB_LOADER_IMAGE_H_
