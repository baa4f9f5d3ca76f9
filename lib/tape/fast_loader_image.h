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
// Offset of the record buffer's first data byte from the loader's start.
extern const unsigned kFastBufOffset;

const unsigned kFastLinkOrigin = 0x1000;
// Parameter words: data bytes of a full record and of the last, records in
// the program's file, the address past the loader's area, the first
// segment's start (RUNAD until the file loads one), the value MEMTOP or
// MEMLO holds while the file loads; and a byte, which of the two that is
// (0 MEMTOP, 2 MEMLO: its offset from MEMTOP).
const unsigned kFastRecLen = 8;
const unsigned kFastLastLen = 10;
const unsigned kFastRecords = 12;
const unsigned kFastAreaEnd = 14;
const unsigned kFastRunAt = 16;
const unsigned kFastMemVal = 18;
const unsigned kFastMemVec = 20;
const unsigned kFastMemTop = 0;
const unsigned kFastMemLo = 2;

#endif  // TAPEFAB_FAST_LOADER_IMAGE_H_
