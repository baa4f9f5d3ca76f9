/*
 * Checks the loader placement rules with tables of hand-made cases. Address ranges become a
 * MemoryMap, which is handed to placeloader or sitsabove, and the answer is compared with the
 * row's. The parser of a page typed by the user is tested on text alone. Rows are independent, and
 * a failure prints the row's label, address or text.
 */
#include "placement.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using Ranges = std::vector<std::pair<unsigned, unsigned>>;  // first, last

// Both ends of a range are inclusive, so {0x8000, 0x8000} marks one byte. An empty list leaves
// nothing marked.
MemoryMap mapof(const Ranges &segments) {
  MemoryMap m;
  for (const auto &s : segments) m.mark(s.first, s.second);
  return m;
}

// Each rule on files that leave room in different places: the page found,
// and which of the sizes fits there.
TEST(Placement, EachRuleFindsItsPage) {
  struct Case {
    const char *what;
    Ranges segments;
    std::vector<unsigned> sizes;
    PlaceRequest request;
    // 0 means that no place is expected.
    unsigned origin;
    // Index into sizes.
    std::size_t choice;
  };
  const PlaceRequest low, high{PlaceRule::kHigh, 0};
  // Areas start on a page: high, 0x9C00 - 640 is 0x9980, which rounds down to 0x9900. With sizes
  // 1792 and 1280 and the file from 0x0C00, 1792 bytes would fit exactly at 0x0500, but 1280 at
  // 0x0700 also ends at 0x0C00 and wins, hence choice 1.
  const std::vector<Case> cases = {
      {"an ordinary program", {{0x2000, 0x3FFF}}, {640}, low, 0x0700, 0},
      {"a program at $0800: above it",
       {{0x0800, 0x17BF}},
       {640},
       low,
       0x1800,
       0},
      {"its last byte ends a page", {{0x0500, 0x0CDA}}, {640}, low, 0x0D00, 0},
      {"one byte short of room from $0700 up",
       {{0x097F, 0x097F}, {0x0B00, 0x9BFF}},
       {640},
       low,
       0x0600,
       0},
      {"room only below $0700", {{0x0800, 0x9BFF}}, {640}, low, 0x0500, 0},
      {"an area may end at $9C00", {{0x0500, 0x98FF}}, {768}, low, 0x9900, 0},
      {"below $0700 only when no size fits from $0700 up",
       {{0x0C00, 0x9BFF}},
       {1792, 1280},
       low,
       0x0700,
       1},
      {"high: as close below $9C00 as the file allows",
       {{0x2000, 0x3FFF}},
       {640},
       high,
       0x9900,
       0},
      {"high: below a program's top",
       {{0x9000, 0x9A0F}},
       {640},
       high,
       0x8D00,
       0},
      {"at the page named",
       {{0x2000, 0x3FFF}},
       {640},
       PlaceRequest{PlaceRule::kAt, 0xB900},
       0xB900,
       0},
      {"at a named page the file uses",
       {{0x8000, 0x8000}},
       {640},
       PlaceRequest{PlaceRule::kAt, 0x7E00},
       0,
       0},
      {"at a named page over the screen",
       {},
       {640},
       PlaceRequest{PlaceRule::kAt, 0xBA00},
       0,
       0},
      {"no room anywhere", {{0x0500, 0x9BFF}}, {640}, low, 0, 0},
  };
  for (const Case &c : cases) {
    const Placement p = placeloader(mapof(c.segments), c.sizes, c.request);
    EXPECT_EQ(p.origin, c.origin) << c.what;
    // Without a page the choice has no meaning, so it is not compared.
    if (p.origin) {
      EXPECT_EQ(p.choice, c.choice) << c.what;
    }
  }
}

// Above the program: above part of what the file loads from $0700 up and
// below none of it up to $BFFF.
TEST(Placement, TellsALoaderAboveTheProgram) {
  struct Case {
    Ranges segments;
    unsigned origin;
    bool above;
  };
  // The end passed is one past the area: 0x9900 + 0x280 is 0x9B80, so a file byte at 0x9B80
  // already lies above the loader.
  const std::vector<Case> cases = {
      {{{0x2000, 0x3FFF}}, 0x0700, false},
      {{{0x2000, 0x3FFF}}, 0x9900, true},
      {{{0x2000, 0x3FFF}, {0x9B80, 0x9B80}}, 0x9900, false},
      {{{0x2000, 0x3FFF}, {0xC000, 0xCFFF}}, 0x9900, true},
      {{{0x0500, 0x0CDA}}, 0x0D00, true},
      {{{0x0600, 0x06FF}}, 0x0700, false},
      {{{0x0800, 0x9BFF}}, 0x0500, false},
      {{}, 0x9900, false},
  };
  for (const Case &c : cases)
    EXPECT_EQ(sitsabove(mapof(c.segments), c.origin, c.origin + 0x280), c.above)
        << std::hex << c.origin;
}

TEST(Placement, NamedPagesAreCheckedAsTheUserWroteThem) {
  struct Case {
    const char *text;
    unsigned at;  // 0: refused
  };
  // Hex in either case, three digits allowed, on a page boundary. 0500 and BB00 pass where 0400
  // and BC00 do not.
  const std::vector<Case> cases = {
      {"8000", 0x8000}, {"0500", 0x0500}, {"bb00", 0xBB00}, {"A00", 0x0A00},
      {"", 0},          {"80000", 0},     {"8001", 0},      {"0400", 0},
      {"BC00", 0},      {"x800", 0},      {" 800", 0},      {"-800", 0},
  };
  for (const Case &c : cases) {
    // No row expects 1, so an accepted page that was never stored fails.
    unsigned at = 1;
    const std::string error = parseplace(c.text, at);
    if (c.at) {
      EXPECT_EQ(error, "") << c.text;
      EXPECT_EQ(at, c.at) << c.text;
    } else {
      EXPECT_NE(error, "") << c.text;
      // Only the prefix is fixed, such as "/a=8001:"; the wording after it is free.
      EXPECT_EQ(error.substr(0, 3 + std::string(c.text).size() + 1),
                std::string("/a=") + c.text + ":")
          << c.text;
    }
  }
}

}  // namespace
