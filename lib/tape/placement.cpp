/*
 * Records which bytes a file loads into and searches that map for a page where a loader fits.
 * Candidate pages are listed in order of preference and the first that fits wins, so the order of
 * the lists is the placement rule. The map must be complete before the search.
 */
#include "placement.h"

#include <cctype>

void MemoryMap::mark(unsigned lo, unsigned hi) {
  for (unsigned a = lo; a <= hi; ++a) bits_[a] = true;
}

long MemoryMap::firstused(unsigned lo, unsigned hi) const {
  for (unsigned a = lo; a <= hi; ++a)
    if (bits_[a]) return static_cast<long>(a);
  return -1;
}

bool MemoryMap::free(unsigned lo, unsigned hi) const {
  return firstused(lo, hi) < 0;
}

namespace {

// Whether an area of `size` bytes at `at` is free and ends by `end`.
bool fits(const MemoryMap &used, unsigned at, unsigned size, unsigned end) {
  // The end test comes first and keeps the scan inside the map. For size $0280 and end $9C00, page
  // $9900 fits, ending at $9B80, while $9A00 would reach $9C80.
  return at + size <= end && used.free(at, at + size - 1);
}

}  // namespace

Placement placeloader(const MemoryMap &used, const std::vector<unsigned> &sizes,
                      const PlaceRequest &request) {
  // Groups of pages, each tried with every size before the next group.
  std::vector<std::vector<unsigned>> groups(1);
  unsigned end = kPlaceEnd;
  switch (request.rule) {
    case PlaceRule::kLow:
      for (unsigned at = kPlaceFirst; at < kPlaceEnd; at += 256)
        groups[0].push_back(at);
      groups.emplace_back();
      for (unsigned at = kPlaceFirst - 256; at >= kPlaceLowest; at -= 256)
        groups[1].push_back(at);
      break;
    case PlaceRule::kHigh:
      for (unsigned at = kPlaceEnd - 256; at >= kPlaceLowest; at -= 256)
        groups[0].push_back(at);
      break;
    case PlaceRule::kAt:
      groups[0].push_back(request.at);
      end = kPlaceEndNamed;
      break;
  }
  Placement p;
  for (const std::vector<unsigned> &pages : groups)
    for (std::size_t i = 0; i < sizes.size(); ++i)
      for (unsigned at : pages)
        if (fits(used, at, sizes[i], end)) {
          p.origin = at;
          p.choice = i;
          return p;
        }
  return p;
}

bool sitsabove(const MemoryMap &used, unsigned origin, unsigned areaend) {
  // When no place was found `origin` is 0 and `origin - 1` would wrap to a huge address, so the
  // comparison has to come before the scan.
  const bool below =
      origin > kPlaceFirst && !used.free(kPlaceFirst, origin - 1);
  const bool above = areaend <= 0xBFFF && !used.free(areaend, 0xBFFF);
  return below && !above;
}

std::string parseplace(const std::string &text, unsigned &at) {
  // One to four hex digits keep the value within $FFFF and `stoul` from throwing; shorter text
  // passes, so 800 means $0800.
  bool hex = !text.empty() && text.size() <= 4;
  for (char c : text) hex = hex && std::isxdigit(static_cast<unsigned char>(c));
  if (!hex)
    return "/a=" + text +
           ": give the loader's page as four hex digits, such as /a=8000";
  at = static_cast<unsigned>(std::stoul(text, nullptr, 16));
  if ((at & 0xFF) != 0 || at < kPlaceLowest || at >= kPlaceEndNamed)
    return "/a=" + text +
           ": the loader goes at a page boundary from $0500 to $BB00 "
           "(an address ending in 00)";
  return "";
}
