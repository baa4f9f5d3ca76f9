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
// A turbo block is one "fsk " chunk of the standard tones, each bit as
// long as the tape's rate says (TurboRate), mark for a 1 and space for a 0:
// after its gap (mark),
//
//   a pilot                   the rate's pilot bits, alternating, a 0 first: the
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

// A turbo tape's rate.  Its bit is a whole number of the 0.1 ms units an
// "fsk " chunk counts (so that every run is as long as its bits, with no
// rounding).  Its pilot: the 72 runs the reader needs (8 skipped, 64
// timed), and 48 ms more, so that the reader may start that late in the
// block's pilot (the gaps reckon the loader's work in time, whatever the
// rate); an even number, so that its last bit, a 1, begins the pause.
struct TurboRate {
  unsigned bitrate;  // bits a second
  unsigned bit;      // a bit's length, in units of 0.1 ms
  unsigned pilot;    // the pilot's bits
};
// The rates tapefab offers (doc/turbo-tape.md says what each needs), the
// first the one of plain "/t", which holds at every corner of the recorder
// model under every degradation.
const TurboRate kTurboRates[] = {
    {1000, 10, 120}, {1250, 8, 132}, {1667, 6, 152}, {2000, 5, 168}};
const TurboRate kTurboDefault = kTurboRates[0];
// The rate of `bitrate` bits a second, or nullptr when none is offered.
const TurboRate *findturborate(unsigned long bitrate);
// "1000, 1250, 1667 and 2000": the rates offered, for messages.
std::string turboratelist();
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
  TurboRate rate = kTurboDefault;  // the blocks' (planturbo's caller sets it)
  FastPlan fast;              // the stream, the loader's place, the gaps
  double bootseconds = 0;     // the first stage's records, leader and gaps
  double loaderseconds = 0;   // block 0
  double programseconds = 0;  // the program's blocks
  std::size_t bootrecords = 0;
  // The average rate of the program's blocks' bytes, bits a second.
  double bitrate = 0;
};

// Plans a turbo tape of `file` at plan.rate, as planfast does a fast tape
// (its errors are planfast's, naming /t where they name /z).
std::string planturbo(const std::vector<unsigned char> &file, int baud,
                      bool initgaps, const PlaceRequest &where,
                      TurboPlan &plan);

// The loader image for `plan`: moved to its place, its parameters set.
std::vector<unsigned char> turboimage(const FastPlan &plan);

// The signal lengths of one turbo block carrying `bytes` at `rate`.
std::vector<unsigned short> turboblock(const std::vector<unsigned char> &bytes,
                                       const TurboRate &rate = kTurboDefault);

// Reads a block's run lengths (in any unit, the first a space, as
// turboblock() gives them or a recorder's level comes) as the turbo loader
// does: skip 8 runs, time the next 64 (the bit time T, the mean of a space
// and a mark run, and each level's bias, its mean one-bit run less T), then
// count every run as round((length - bias) / T) bits, at least one; after
// the pause (the first run of three bits or more: the reader's first
// sample 2.5 T after a change), from the 0 that starts
// the bits, drop the bit after every run of exactly kTurboRunMax, and the
// 0, and take eight bits a byte, least significant first.  Out: up to
// `count` whole bytes.  Nothing in it depends on the rate: the reader's
// neither.
std::vector<unsigned char> readturboblock(const std::vector<double> &runs,
                                          std::size_t count);

// Writes the first stage's records and all the turbo blocks.
void writeturbo(std::ostream &casfile, const TurboPlan &plan);

#endif  // TAPEFAB_TURBO_TAPE_H_
