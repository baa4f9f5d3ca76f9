// The turbo-tape loader (loader/fast.s assembled with TURBO), as the OS
// boot and its own first stage load it.
//
// `turboloader` is linked at kFastLinkOrigin; `turborelocs` lists the
// offsets of the bytes that hold the high byte of an address inside it, to
// move it by whole pages as the fast loader is moved.  Its first
// kTurboMainOffset bytes (whole records) are the first stage, the boot
// records and the one more record the OS boot reads after them; the rest
// comes as the first turbo block, block 0.  Its parameters are the fast
// loader's: kFastWant and kFastTapeId in the first stage, the others at
// kTurboParams, in block 0.  Generated from
// loader/fast.s by scripts/gen-fastloader.sh.
#ifndef TAPEFAB_TURBO_LOADER_IMAGE_H_
#define TAPEFAB_TURBO_LOADER_IMAGE_H_

extern const unsigned char turboloader[];
extern const unsigned short turborelocs[];
extern const unsigned turboloadersize;
extern const unsigned turborelocsize;
// Offset of the block buffer's first data byte from the loader's start:
// right after the loader.
extern const unsigned kTurboBufOffset;
// Offset of the part that comes as the first turbo block: the boot
// records' bytes end there.
extern const unsigned kTurboMainOffset;
// Offset of the parameters (kParam* from there; fast_loader_image.h).
extern const unsigned kTurboParams;
// The bit times the reader takes, in its 16-cycle units (loader/turbo.s,
// TBMINT and TBMAXT): from kTurboMinBit up to under kTurboMaxBit.
extern const unsigned kTurboMinBit;
extern const unsigned kTurboMaxBit;

#endif  // TAPEFAB_TURBO_LOADER_IMAGE_H_
