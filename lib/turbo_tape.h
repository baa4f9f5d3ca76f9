// The turbo tape ("/t"): a fast tape (fast_tape.h: the program compressed,
// the loader placed where the program does not load) whose loader's boot
// records hold only a first stage, and whose other blocks come as turbo
// blocks, "fsk " chunks a recorder's decoder turns into levels of the
// data-in line that the loader times itself (doc/turbo-tape.md):
//
//   FUJI, baud                        as on every tape
//   the first stage                   standard records and an end-of-file
//                                     record, read by the OS boot
//   block 0: the rest of the loader   a turbo block
//   blocks 1..n: the program's        one turbo block per fast-tape record
//
// A turbo block is one "fsk " chunk: its gap (mark), a pilot of
// kTurboPilot segments, short, short, long, long and so on (a multiple of
// four), a long one that breaks the pattern (the sync), the block's bytes,
// eight segments each, most significant bit first (short 0, long 1), and
// two short segments that end the last one.  Its bytes end in their CRC-16,
// high byte first, as a fast tape's record's data do.
//
// Nothing here prints.
#ifndef TAPEFAB_TURBO_TAPE_H_
#define TAPEFAB_TURBO_TAPE_H_

#include <ostream>
#include <string>
#include <vector>

#include "fast_tape.h"

// The segments' lengths in units of 0.1 ms (what an "fsk " chunk counts):
// a 0 bit, a 1 bit.
const unsigned kTurboShort = 8;
const unsigned kTurboLong = 18;
const unsigned kTurboPilot = 128;
// The gap before block 0: the first stage starts reading as soon as the
// OS boot has read the last boot record.
const unsigned kTurboFirstGap = 200;

struct TurboPlan {
  FastPlan fast;              // the stream, the loader's place, the gaps
  double bootseconds = 0;     // the first stage's boot records
  double loaderseconds = 0;   // block 0
  double programseconds = 0;  // the program's blocks
  std::size_t bootrecords = 0;
  // The average rate of the program's blocks' bytes, bits a second.
  double bitrate = 0;
};

// Plans a turbo tape of `file`, as planfast does a fast tape (its errors
// are planfast's, naming /t where they name /z).
std::string planturbo(const std::vector<unsigned char> &file, int baud,
                      bool initgaps, const PlaceRequest &where,
                      TurboPlan &plan);

// The loader image for `plan`: moved to its place, its parameters set.
std::vector<unsigned char> turboimage(const FastPlan &plan);

// The signal lengths of one turbo block carrying `bytes`.
std::vector<unsigned short> turboblock(const std::vector<unsigned char> &bytes);

// Writes the first stage's boot records and all the turbo blocks.
void writeturbo(std::ostream &casfile, const TurboPlan &plan);

#endif  // TAPEFAB_TURBO_TAPE_H_
