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
//   blocks 1..n: the program's        one turbo block per fast-tape block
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
//   the block's bytes         least significant bit first: a fast tape's
//                             block's data (its number, the tape's
//                             identity, its stream bytes, the CRC-16 of
//                             them all, high byte first; fast_tape.h);
//                             block 0's stream bytes are the loader's
//                             second part; after every kTurboRunMax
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
// rounding): 1000, 1111, 1250, 1429, 1667, 2000 bit/s and so on.  Its
// pilot: the 72 runs the reader needs (8 skipped, 64 timed), and 48 ms
// more (in whole bits, down to an even number, so that its last bit, a 1,
// begins the pause): the reader may start that late in the block's pilot
// at every rate (the gaps reckon the loader's work in time).
struct TurboRate {
  unsigned bitrate;  // bits a second
  unsigned bit;      // a bit's length, in units of 0.1 ms
  unsigned pilot;    // the pilot's bits
};
// The rate whose bit is `bit` units of 0.1 ms, its pilot by the rule above.
constexpr TurboRate turborate(unsigned bit) {
  return {(10000 + bit / 2) / bit, bit, (72 + 480 / bit) / 2 * 2};
}
// The rates tapefab offers (doc/turbo-tape.md, "The rates", says what each
// needs), the first the one of plain "/t", the slowest: through the
// recorder model it loads at the nominal set and most corners under every
// degradation (doc/turbo-tape.md, "Where plain /t does not load").  The
// fastest, 2000 bit/s, is for a good recorder fed a computer's or a phone's
// audio, which the test tape (test_tape.h) tells; the reader takes a bit
// of 0.4 ms at the least (loader/turbo.s, TBMINT), which 2500 bit/s played
// fast on a PAL machine is not.
const TurboRate kTurboRates[] = {turborate(10), turborate(8), turborate(7),
                                 turborate(6), turborate(5)};
const TurboRate kTurboDefault = kTurboRates[0];
// The rate of `bitrate` bits a second, or nullptr when none is offered.
const TurboRate *findturborate(unsigned long bitrate);
// "1000, 1250, 1429, 1667 and 2000": the rates offered, for messages.
std::string turboratelist();
const unsigned kTurboPauseBits = 5;
const unsigned kTurboRunMax = 8;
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

// The reader's work on a sample, and on a byte's last, while it does not
// look at the line (loader/turbo.s: TBSAMPLE, and the byte's 159 cycles),
// and the cycles it has a second with the screen's DMA off (PAL and NTSC
// alike within 1 %: a 6502 at 1.77 or 1.79 MHz, less the memory refresh).
const double kTurboSampleCycles = 50;
const double kTurboByteCycles = 159;
const double kTurboCyclesPerSecond = 1.64e6;

// The core's one model of the turbo loader reading a block.  A block's run
// lengths (in units of `unitseconds`: the 0.1 ms of an "fsk " chunk, or
// seconds for a recording's level; the first a space, as turboblock()
// gives them or a recorder's level comes), from run `from` on, read as the
// loader reads them, sample by sample: skip 8 runs, time the next 64 (the
// bit time T, the mean of a space and a mark run, and each level's mean
// one-bit run); the pause is the first run after them longer than 2.5 T.
// From the 0 after it, every run gives a sample half a one-bit run of its
// level after its change is seen, and one every T after that while it
// lasts; a change that comes while the reader works on a sample (a byte's
// last above all) is seen when the work ends.  The first sample after a
// run of exactly kTurboRunMax samples is dropped, and the 0; eight bits a
// byte, least significant first.  Nothing in it depends on the rate (the
// reader's neither) or on what the bytes mean.
//
// With a `count` (the loader knows its block's length) it reads that many
// bytes, or as many as the runs give.  Without one (a recording's block,
// whose length the check does not know) it reads only a block, one whose
// timed runs are a pilot, and ends it where the loader would lose it: at a
// run that gives more than kTurboRunMax samples (the mark after the last
// bit, and the gap after it), whose level completes the byte under way;
// or at a run that gives no sample at all (noise where the tones have
// stopped, or a dropout), with the whole bytes before it.
struct TurboRead {
  // The 64 timed runs are a pilot: each within half a bit of its level's
  // mean (what tells a block from other signal; the loader itself only
  // bounds T).
  bool pilot = false;
  double bit = 0;  // T, in the runs' unit
  std::vector<unsigned char> bytes;
  bool crc = false;  // the CRC-16 of all the bytes is 0
  // How near any change came to a sample, as a share of half a bit (1:
  // every change half way between two samples; 0: a run with no sample)
  // over the runs read through (the one that ends the block aside: it runs
  // on into the gap).
  double margin = 1;
  // For each byte, `margin` over the runs read through before its last
  // bit (where a block runs into noise, the bytes it is known to have end
  // earlier).
  std::vector<double> margins;
  // Without a count: the run that ended the block (runs.size() when the
  // runs ran out first).
  std::size_t end = 0;
};
TurboRead readturbo(const std::vector<double> &runs, std::size_t from = 0,
                    double unitseconds = 1e-4,
                    std::size_t count = static_cast<std::size_t>(-1));

// The loader reading a block of `count` bytes (readturbo with that count,
// from the first run): up to `count` whole bytes; and in `margin`, when
// all came, readturbo's margin, else 0.
std::vector<unsigned char> readturboblock(const std::vector<double> &runs,
                                          std::size_t count,
                                          double unitseconds = 1e-4,
                                          double *margin = nullptr);

// Writes the first stage's records and all the turbo blocks.
void writeturbo(std::ostream &casfile, const TurboPlan &plan);

#endif  // TAPEFAB_TURBO_TAPE_H_
