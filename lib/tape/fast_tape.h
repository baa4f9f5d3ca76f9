// The fast tape ("/z"): the program compressed, behind a loader of its own
// that tapefab places in memory the program does not load into.
//
// The image: the header chunks; the loader's boot file (standard records,
// leader and gaps as for any tape, the loader moved to its place and its
// parameters filled in); then the program's file, one record (a block)
// per chunk:
//
//   55 55  FC  data (reclen bytes, the last block fewer)  checksum
//
// after a leader of 1 s, each block's gap long enough for the loader to
// finish with the block before it.  A block's data are its number (from 1)
// and the tape's identity (kFastBlockHead bytes, little-endian words), its
// stream bytes, and the CRC-16 of all of them, high byte first; the
// blocks' stream bytes, taken together, are the stream of doc/fast-tape.md
// (each segment's addresses and its lz stream, compressed or stored as one
// literal run; $FF $FF at the end).
//
// Nothing here prints; the plan says what was decided, for the listing.
#ifndef TAPEFAB_FAST_TAPE_H_
#define TAPEFAB_FAST_TAPE_H_

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "placement.h"
#include "xex_format.h"

// One segment as the fast tape carries it.
struct FastSegment {
  Segment segment;
  std::size_t stream = 0;   // where its header starts in the stream
  std::size_t packed = 0;   // its lz stream's bytes, check value included
  bool compressed = false;  // or stored, as one literal run
  // Why it is stored whatever it would compress to (for the listing), or
  // nullptr.
  const char *storedwhy = nullptr;
  long init = -1;  // the init routine the loader calls after it
};

struct FastPlan {
  unsigned origin = 0;    // the loader's first address (a page)
  unsigned bufstart = 0;  // its record buffer's first data byte
  unsigned areaend = 0;   // the address past its record buffer
  unsigned reclen = 0;    // data bytes of a full block, CRC included
  unsigned tapeid = 0;    // the tape's identity (tapeidentity)
  // While the file loads, the loader puts memval in MEMTOP (memvec
  // kFastMemTop) when it sits above the program, else in MEMLO.
  unsigned memvec = 0;
  unsigned memval = 0;
  std::vector<FastSegment> segments;
  std::vector<unsigned char> stream;
  std::vector<unsigned> gaps;  // the gap before each record of the program
  std::size_t records() const { return gaps.size(); }
  long run = -1;              // where the loader starts the program
  bool runset = false;        // the file set RUNAD
  double bootseconds = 0;     // play time of the loader's file
  double programseconds = 0;  // and of the program's
};

// Decodes `file` (a whole binary-load file the check accepted) into a plan:
// the stream, the loader's place and the records' gaps.  `initgaps`: the
// record after each one that ends an init segment gets 10 s ("/i").
// `where`: the placement rule (placement.h).  Returns "" or an error line:
// the file too large (fastsizeerror), no room for the loader, a segment
// over the loader's page-zero cells, more records than the loader counts,
// or a record whose decoding needs a longer gap than a tape holds.  Nothing
// is ever cut to fit.
//
// `turbo`: plan for the turbo loader instead (turbo_tape.h): its buffer's
// offset, and gaps that hold the loader's work and a margin but no SIO
// wait (the play times are then the turbo tape's to reckon).
std::string planfast(const std::vector<unsigned char> &file, int baud,
                     bool initgaps, const PlaceRequest &where, FastPlan &plan,
                     bool turbo = false);

// The limits of a fast tape.  The input: larger files are refused before
// they are read into memory or compressed (planning takes a few times the
// input's size in memory, and even 1 MiB plays for hours at 600 baud).
// The records of the program's file: the loader counts them in 16 bits.  A
// gap: a CAS chunk's aux field is 16 bits of milliseconds.
const std::uint64_t kFastMaxInput = 2u << 20;
const std::size_t kFastMaxRecords = 65535;
const unsigned kFastMaxGap = 65535;

// "" when a fast tape takes a file of `size` bytes; else the error line.
std::string fastsizeerror(std::uint64_t size);

// A loader image linked at kFastLinkOrigin (the fast loader's, or the turbo
// loader's with the same parameters at `params`), moved to the plan's page
// through its `relocs` and told about the tape.
std::vector<unsigned char> fastloaderimage(const FastPlan &plan,
                                           const unsigned char *loader,
                                           std::size_t size,
                                           const unsigned short *relocs,
                                           unsigned relocsize,
                                           unsigned params);

// A block's bytes besides its stream bytes: its number and the tape's
// identity before them, the CRC-16 after them.
const unsigned kFastBlockHead = 4;
const unsigned kFastBlockExtra = kFastBlockHead + 2;

// The tape's identity, which every block carries: the CRC-16 of the
// stream followed by the loader's origin and the block length (low byte
// first each), so that a block of another program's tape, or of a tape of
// the same program laid out otherwise, is never taken.
unsigned tapeidentity(const FastPlan &plan);

// One block as the tape carries it: `number`, the identity, `stream`'s
// bytes, their CRC-16 (high byte first).
std::vector<unsigned char> fastblock(unsigned number, unsigned tapeid,
                                     const unsigned char *stream,
                                     std::size_t size);

// The blocks of the program's file, numbered from 1.
std::vector<std::vector<unsigned char>> fastblocks(const FastPlan &plan);

// Writes the loader's boot file and the program's file to `casfile`.
void writefast(std::ostream &casfile, const FastPlan &plan);

// The loader's page-zero cells ($43-$49).
const unsigned kFastZeroLow = 0x43;
const unsigned kFastZeroHigh = 0x49;

#endif  // TAPEFAB_FAST_TAPE_H_
