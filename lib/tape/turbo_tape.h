// The turbo tape ("/t"): a fast tape (fast_tape.h: the program compressed,
// the loader placed where the program does not load) whose loader's
// standard records hold only a first stage, and whose other blocks come as
// turbo blocks, "fsk " chunks a recorder's decoder turns into levels of
// the data-in line that the loader times itself (doc/turbo-tape.md):
//
//   FUJI, baud                        as on every tape (720 baud)
//   the first stage                   the loader's first kTurboMainOffset
//                                     bytes as standard records: the boot
//                                     records, and one more that the OS
//                                     boot reads after them where it
//                                     expects an end of file, which ends in
//                                     the CRC-16 of its other bytes
//   block 0: the rest of the loader   a turbo block
//   blocks 1..n: the program's        one turbo block per fast-tape record
//
// A turbo block is one "fsk " chunk of the standard tones, each bit
// kTurboBit long, mark for a 1 and space for a 0: after its gap (mark),
//
//   a pilot                   kTurboPilotBits, alternating, a 0 first: the
//                             reader times the bit and each level's bias
//                             on them
//   a pause                   kTurboPauseBits of mark: the pilot's end
//   a 0                       the start of the bits
//   the block's bytes         least significant bit first, ending in their
//                             CRC-16, high byte first, as a fast tape's
//                             record's data do; after every kTurboRunMax
//                             equal bits in a row (the 0 that starts them
//                             counted), a stuffed bit, the opposite, which
//                             the reader drops
//
// and one bit more of mark.

// Nothing here prints.
#ifndef TAPEFAB_TURBO_TAPE_H_
#define TAPEFAB_TURBO_TAPE_H_

#include <ostream>
#include <string>
#include <vector>

#include "fast_tape.h"

// A bit's length in units of 0.1 ms (what an "fsk " chunk counts): 1000
// bits a second.
const unsigned kTurboBit = 10;
const unsigned kTurboPilotBits = 120;
const unsigned kTurboPauseBits = 5;
const unsigned kTurboRunMax = 8;
// The page zero the turbo reader uses besides the fast loader's: SIO's
// (loader/turbo.s), which a file may not load into.
const unsigned kTurboZeroLow = 0x30;
const unsigned kTurboZeroHigh = 0x3F;
// The gap before block 0: the first stage starts reading as soon as the
// OS boot has read the last boot record.
const unsigned kTurboFirstGap = 200;

struct TurboPlan {
  FastPlan fast;              // the stream, the loader's place, the gaps
  double bootseconds = 0;     // the first stage's records, leader and gaps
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

// A block's run lengths (in any unit, the first a space, as turboblock()
// gives them or a recorder's level comes) read as the turbo loader reads
// them, from run `from` on: skip 8 runs, time the next 64 (the bit time T,
// the mean of a space and a mark run, and each level's bias, its mean
// one-bit run less T), then count every run as round((length - bias) / T)
// bits, at least one; after the pause (the first mark run of three bits or
// more), from the 0 that starts the bits, drop the bit after every run of
// exactly kTurboRunMax, and the 0, and take eight bits a byte, least
// significant first.  A run of more than kTurboRunMax bits after the start
// bit (the mark that ends the block, and the gap after it) ends the block:
// its level completes the last byte.  So does a run shorter than half a
// bit (no run the loader could read: noise where the tones have stopped),
// with the whole bytes before it.  Nothing here depends on what the bytes
// mean or on the bit time.
struct TurboRead {
  // The 64 timed runs are a pilot: each within half a bit of its level's
  // mean (what tells a block from other signal; the loader itself only
  // bounds T).  Without a pilot nothing more is read.
  bool pilot = false;
  double bit = 0;  // T, in the runs' unit
  std::vector<unsigned char> bytes;
  bool crc = false;  // the CRC-16 of all the bytes is 0
  // The weakest run from the start bit to the block's end: 1 less twice
  // the distance of its length (in bits, its bias taken off) from the
  // nearest whole number of bits, so 1 for a whole number and 0 half way,
  // where the loader's samples fall on a change; below 0 a run read wrong.
  double margin = 1;
  // For each byte, the weakest run's margin up to its last bit (where a
  // block runs into noise, the bytes it is known to have end earlier).
  std::vector<double> margins;
  // The run that ended the block (runs.size() when the runs ran out first).
  std::size_t end = 0;
};
TurboRead readturbo(const std::vector<double> &runs, std::size_t from = 0);

// readturbo's first `count` bytes.
std::vector<unsigned char> readturboblock(const std::vector<double> &runs,
                                          std::size_t count);

// Writes the first stage's records and all the turbo blocks.
void writeturbo(std::ostream &casfile, const TurboPlan &plan);

#endif  // TAPEFAB_TURBO_TAPE_H_
