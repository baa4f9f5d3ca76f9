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
// A turbo block is one "fsk " chunk of the standard tones, mark for a 1
// and space for a 0, each bit kTurboBit long: after its gap (mark), bytes
// framed as a serial port sends them (a start bit, 0; eight data bits,
// least significant first; a stop bit, 1):
//
//   kTurboPilotBytes of $55   back to back, every bit the opposite of the
//                             one before: the reader times the bit on them
//   a pause                   kTurboPauseBits of mark after the last stop
//                             bit: the pilot's end, and the bytes' framing
//                             from there (long enough for a reader that
//                             framed the pilot from its last 0 to see it)
//   the block's mark          kTurboMark plus the block's number, modulo
//                             256 (0 for the rest of the loader, 1 on for
//                             the program's)
//   the block's bytes         back to back, ending in their CRC-16, high
//                             byte first, as a fast tape's record's data do
//
// and one bit more of mark after the last stop bit.  The first stage is
// the loader's first kTurboMainOffset bytes as standard records: the boot
// records, and one more that the OS boot reads after them where it expects
// an end of file; it ends in the CRC-16 of its other bytes.

// Nothing here prints.
#ifndef TAPEFAB_TURBO_TAPE_H_
#define TAPEFAB_TURBO_TAPE_H_

#include <ostream>
#include <string>
#include <vector>

#include "fast_tape.h"

// A bit's length in units of 0.1 ms (what an "fsk " chunk counts): 1250
// bits a second.
const unsigned kTurboBit = 10;
const unsigned kTurboPilotBits = 120;
const unsigned kTurboPauseBits = 5;
const unsigned kTurboRunMax = 8;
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
