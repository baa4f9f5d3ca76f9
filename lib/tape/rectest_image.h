// The recorder test tape's program (loader/rectest.s), linked at
// kRectestOrigin.  As a turbo loader: its first kRectestMainOffset bytes
// (whole records) are the first stage, the boot records and the one more
// record the OS boot reads after them (its last two bytes the CRC-16 of
// its others, high byte first); the rest, to kRectestMainEnd, comes as
// block 0 at /t's rate.
//
// Offsets (from the image's start) of what tapefab fills in or reads:
// the number of rates and, for each of up to kRectestMaxRates, its bits a
// second and its bit time at the nominal speed in 1/16 units of the
// reader's poll on a PAL and an NTSC machine (little-endian words); each
// rate's blocks in the order they come ('M' measured, 'R' real), and the
// test runs, two to a byte, the first in the low nibble, 0 none.  The
// values: the pilot's runs, the pause's bits, how often the test runs come
// over, a real block's bytes (its CRC-16 last).
// Generated from loader/rectest.s by scripts/gen-rectest.sh.
#ifndef TAPEFAB_RECTEST_IMAGE_H_
#define TAPEFAB_RECTEST_IMAGE_H_

extern const unsigned char rectestimage[];
extern const unsigned rectestsize;
extern const unsigned kRectestOrigin;
extern const unsigned kRectestMainOffset;
extern const unsigned kRectestMainEnd;
extern const unsigned kRectestNRates;
extern const unsigned kRectestRates;
extern const unsigned kRectestTPal;
extern const unsigned kRectestTNtsc;
extern const unsigned kRectestMaxRates;
extern const unsigned kRectestLayout;
extern const unsigned kRectestLayoutEnd;
extern const unsigned kRectestPattern;
extern const unsigned kRectestPatternEnd;
extern const unsigned kRectestPilot;
extern const unsigned kRectestPause;
extern const unsigned kRectestReps;
extern const unsigned kRectestRealBlock;

#endif  // TAPEFAB_RECTEST_IMAGE_H_
