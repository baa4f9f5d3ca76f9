// The fast-tape loader, as the OS boot loads it (boot header first).
//
// `fastloader` is linked at kFastLinkOrigin; `fastrelocs` lists the offsets
// of the bytes that hold the high byte of an address inside it, which move
// with it: to place it at another page, add the distance in pages to each.
// Its parameters (little-endian words at the offsets below) are filled in
// for each tape.  Generated from loader/fast.s by scripts/gen-fastloader.sh.
#ifndef TAPEFAB_FAST_LOADER_IMAGE_H_
#define TAPEFAB_FAST_LOADER_IMAGE_H_

extern const unsigned char fastloader[];
extern const unsigned short fastrelocs[];
extern const unsigned fastloadersize;
extern const unsigned fastrelocsize;
// Offset of the block buffer's first data byte from the loader's start:
// right after the loader (and the speed bytes and control byte SIO reads).
extern const unsigned kFastBufOffset;

const unsigned kFastLinkOrigin = 0x1000;
// The number of the block wanted first, and the tape's identity: words at
// these offsets in both loaders (the turbo loader's first stage holds
// them).
const unsigned kFastWant = 8;
const unsigned kFastTapeId = 10;
// The parameters, at kFastParams in the fast loader (kTurboParams in the
// turbo loader): words, the stream bytes of a full block and of the last,
// the blocks in the program's file, the address past the loader's area,
// the first segment's start (RUNAD until the file loads one), the value
// MEMTOP or MEMLO holds while the file loads; and a byte, which of the two
// that is (0 MEMTOP, 2 MEMLO: its offset from MEMTOP).
const unsigned kFastParams = 12;
const unsigned kParamRecLen = 0;
const unsigned kParamLastLen = 2;
const unsigned kParamRecords = 4;
const unsigned kParamAreaEnd = 6;
const unsigned kParamRunAt = 8;
const unsigned kParamMemVal = 10;
const unsigned kParamMemVec = 12;
// The same in the fast loader, from its start.
const unsigned kFastRecLen = kFastParams + kParamRecLen;
const unsigned kFastLastLen = kFastParams + kParamLastLen;
const unsigned kFastRecords = kFastParams + kParamRecords;
const unsigned kFastAreaEnd = kFastParams + kParamAreaEnd;
const unsigned kFastRunAt = kFastParams + kParamRunAt;
const unsigned kFastMemVal = kFastParams + kParamMemVal;
const unsigned kFastMemVec = kFastParams + kParamMemVec;
const unsigned kFastMemTop = 0;
const unsigned kFastMemLo = 2;

#endif  // TAPEFAB_FAST_LOADER_IMAGE_H_
