#include "loader_image.h"

#include <gtest/gtest.h>

#include <set>

namespace {

std::vector<unsigned char> plain(std::vector<unsigned char> image) {
  for (unsigned i = kTarvelScrambledFirst; i <= kTarvelScrambledLast; ++i)
    image[i] ^= kTarvelKey;
  return image;
}

// Moved by whole pages, the loader changes only in the bytes the table
// lists, each by the distance in pages once unscrambled; at $0700 it is
// the table itself.  From $8000 up it lowers MEMTOP below itself instead
// of raising MEMLO above itself when asked to.
TEST(LoaderImage, MovesByWholePagesAndGuardsMemloOrMemtop) {
  EXPECT_EQ(tarvelat(0x0700),
            std::vector<unsigned char>(tarvel, tarvel + sizeof tarvel));
  const std::set<unsigned> relocs(tarvelrelocs, tarvelrelocs + tarvelrelocsize);
  EXPECT_TRUE(relocs.count(3) && relocs.count(5)) << "load and init address";
  const std::set<unsigned> guard = {kTarvelMemOperands[0],
                                    kTarvelMemOperands[1], kTarvelLimit,
                                    kTarvelLimit + 1};
  const std::vector<unsigned char> at0700 = plain(tarvelat(0x0700));
  for (unsigned origin :
       {0x0500u, 0x0700u, 0x0D00u, 0x7D00u, 0x8000u, 0x9900u, 0xB900u}) {
    const bool high = origin >= 0x8000;  // asked for MEMTOP
    const std::vector<unsigned char> moved = plain(tarvelat(origin, high));
    const int pages = static_cast<int>(origin / 256) - 7;
    for (unsigned i = 0; i < moved.size(); ++i) {
      if (guard.count(i)) continue;
      const int expect =
          relocs.count(i) ? (at0700[i] + pages) & 0xFF : at0700[i];
      ASSERT_EQ(moved[i], expect) << std::hex << origin << " offset " << i;
    }
    for (unsigned at : kTarvelMemOperands) {
      EXPECT_EQ(moved[at], high ? 0xE5 : 0xE7) << std::hex << origin;
      EXPECT_EQ(moved[at + 1], 0x02) << std::hex << origin;
    }
    const unsigned limit = moved[kTarvelLimit] | moved[kTarvelLimit + 1] << 8;
    EXPECT_EQ(limit, high ? origin - 1 : origin + kTarvelArea)
        << std::hex << origin;
  }
}

}  // namespace
