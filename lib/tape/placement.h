// Where a boot loader goes: both our loaders (the default one and the fast
// tape's) sit in memory the file they load leaves alone, at a page
// boundary, and tapefab moves their image there.  This module holds the
// file's memory map and the one rule that picks the page; it prints
// nothing.
//
// The rule, for an area of `size` bytes (code, variables, record buffer):
//   - low (the default): the lowest page from $0700 at which the whole area
//     is free and ends by $9C00 (the display list with an 8K cartridge in
//     starts at $9C20); when there is none, pages $0600 and $0500 (below
//     them the OS boot reads its records, into $03FD-$047F);
//   - high ("/h"): the highest such page, so that the area ends as close
//     below $9C00 as the file allows;
//   - at a page the user names ("/a=HHHH"): there or nowhere; the area may
//     end as high as $BC00 (the display list without a cartridge starts at
//     $BC20).
// A loader that can do with less room gives several sizes, most wanted
// first: each is tried in turn by the same rule (from $0700 up every size
// before any page below $0700).
#ifndef TAPEFAB_PLACEMENT_H_
#define TAPEFAB_PLACEMENT_H_

#include <string>
#include <vector>

// One bit a byte of the address space: set where the file loads.
class MemoryMap {
 public:
  void mark(unsigned lo, unsigned hi);
  bool free(unsigned lo, unsigned hi) const;
  // The first address from `lo` to `hi` that the file loads, or -1.
  long firstused(unsigned lo, unsigned hi) const;

 private:
  std::vector<bool> bits_ = std::vector<bool>(65536);
};

enum class PlaceRule { kLow, kHigh, kAt };

struct PlaceRequest {
  PlaceRule rule = PlaceRule::kLow;
  unsigned at = 0;  // with kAt: the address the user named
};

// The lowest page tried, and where the area must end by (exclusive) under
// the low and high rules, and under "/a".
const unsigned kPlaceLowest = 0x0500;
const unsigned kPlaceFirst = 0x0700;
const unsigned kPlaceEnd = 0x9C00;
const unsigned kPlaceEndNamed = 0xBC00;

struct Placement {
  unsigned origin = 0;     // the area's first address, a page; 0: no room
  std::size_t choice = 0;  // which of the sizes fits there
};

// Finds the place for an area of one of `sizes` bytes (tried in order) in
// memory `used` leaves free, by `request`'s rule.  `origin` is 0 when
// there is none.
Placement placeloader(const MemoryMap &used, const std::vector<unsigned> &sizes,
                      const PlaceRequest &request);

// Whether a loader at `origin`-`areaend` (exclusive) sits above the
// program: above part of what the file loads from $0700 up, and below none
// of it up to $BFFF.  Such a loader keeps MEMTOP below itself while the
// file loads; any other keeps MEMLO above itself (both loaders alike).
bool sitsabove(const MemoryMap &used, unsigned origin, unsigned areaend);

// "/a=HHHH": the named address, or an error line when it is no address, not
// a page boundary, or outside $0500-$BBFF.
std::string parseplace(const std::string &text, unsigned &at);

#endif  // TAPEFAB_PLACEMENT_H_
