// The recorder test tape ("tapefab --test-tape"): a boot tape whose
// program (loader/rectest.s, rectest_image.h) reads test blocks at every
// turbo rate in turn, slowest first, and says on the screen which rates
// the recorder, and the way the tape is played, take (doc/turbo-tape.md,
// "The test tape"):
//
//   FUJI, baud                   as on every tape (720 baud)
//   the first stage              standard records after a 12 s leader: the
//                                boot records and the one the OS boot
//                                reads after them, as a turbo tape's
//   block 0                      the rest of the program, at /t's rate
//   for each rate, its blocks    one "fsk " chunk each, in the order the
//                                program's layout says:
//     measured ('M')             a turbo block's pilot and pause, then the
//                                test runs (testruns())
//     real ('R')                 a turbo block of kRectestRealBlock bytes
//                                (realblock()), its CRC-16 last
//
// Nothing here prints.
#ifndef TAPEFAB_TEST_TAPE_H_
#define TAPEFAB_TEST_TAPE_H_

#include <ostream>
#include <vector>

#include "turbo_tape.h"

// The gap before a rate's first block and before every other, in ms: the
// program's work on the block before (a measured block's runs, the lines
// on the screen) takes well under this.
const unsigned kTestFirstGap = 1500;
const unsigned kTestGap = 1000;
// The tape's last block, a measured one, ends in this many 0.1 ms units
// more of mark: the program takes a block's end at a run of 15 ms, and a
// recording that runs on in hiss after the tape would give it none.
const unsigned kTestTail = 5000;

// The rates the tape tests: every one tapefab offers (kTurboRates), at
// most kRectestMaxRates (the program has room for no more).
std::vector<TurboRate> testrates();

// The program's image for `rates`: the rates and their bit times filled
// in, the first stage's last record's CRC-16 set.
std::vector<unsigned char> testimage(const std::vector<TurboRate> &rates);

// A rate's bit time at the nominal speed, in 1/16 units of the reader's
// 16-cycle poll, on a PAL (`ntsc` false) or an NTSC machine.
unsigned testbittime(const TurboRate &rate, bool ntsc);

// The test runs of a measured block after its pause, in bits, a space
// first, as the program expects them.
std::vector<unsigned> testruns();

// A measured block's runs in bits: the pilot (kRectestPilot runs of a
// bit, a space first, the last with the pause), the test runs, and the
// mark after them.
std::vector<unsigned> measuredblock();

// The signal lengths of the runs `runs` (in bits, a space first) at
// `rate`: every run a whole number of its bits.
std::vector<unsigned short> testlengths(const std::vector<unsigned> &runs,
                                        const TurboRate &rate);

// A real block's bytes: runs of $00 and $FF, alternations, and
// pseudo-random bytes, their CRC-16 last (high byte first).
std::vector<unsigned char> realblock();

// The tape's play time in seconds.
double testseconds(const std::vector<TurboRate> &rates);

// Writes the whole image.
void writetesttape(std::ostream &casfile, const std::vector<TurboRate> &rates);

#endif  // TAPEFAB_TEST_TAPE_H_
