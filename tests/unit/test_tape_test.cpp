// The recorder test tape: its image holds the program's first stage and
// block 0 as a turbo tape holds its loader's, the rates and bit times
// filled in, and for each rate the blocks the program's layout names: the
// measured blocks' runs those the program expects, the real blocks read
// back by the turbo loader's rule, whole by their CRC, at every rate.
#include "test_tape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lz.h"
#include "rectest_image.h"
#include "tape_writer.h"
#include "test_util.h"
#include "turbo_readback.h"
#include "turbo_tape.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Lengths = std::vector<unsigned short>;

unsigned word(const Bytes &b, unsigned at) { return b[at] | b[at + 1] << 8; }

// At every rate, a measured block's runs are whole numbers of its bits,
// and a real block comes back whole on a tape 4 % slow or fast through a
// decoder with a bias of a fifth of a bit.
TEST(TestTape, BlocksAtEveryRateReadBack) {
  const Bytes real = realblock();
  ASSERT_EQ(real.size(), kRectestRealBlock);
  EXPECT_EQ(lzcheck(real.data(), real.size()), 0) << "its CRC last";
  const std::vector<unsigned> runs = measuredblock();
  ASSERT_FALSE(testrates().empty());
  for (const TurboRate &rate : testrates()) {
    const Lengths l = testlengths(runs, rate);
    ASSERT_EQ(l.size(), runs.size());
    for (std::size_t i = 0; i < l.size(); ++i)
      ASSERT_EQ(l[i], runs[i] * rate.bit) << rate.bitrate << " bit/s, run " << i;
    const Lengths block = turboblock(real, rate);
    for (double scale : {1.0, 0.96, 1.04})
      for (double bias : {0.0, 0.2 * rate.bit, -0.2 * rate.bit})
        EXPECT_EQ(turboreadback(block, real.size(), scale, bias), real)
            << rate.bitrate << " bit/s, speed " << scale << ", bias " << bias;
  }
  EXPECT_EQ(testrates()[0].bitrate, kTurboDefault.bitrate) << "plain /t first";
}

// A measured block's runs: the pilot's, the pause, then the test runs,
// which hold every pair of a run of 1 to 8 bits after one of 1 to 8 of the
// other level, in both orders of the levels, an odd number of them (they
// end in a space, before the mark that ends the block), none longer than
// the stuffing allows; and the mark after them.
TEST(TestTape, MeasuredBlocksHoldEveryPairOfRuns) {
  const std::vector<unsigned> runs = measuredblock();
  const std::vector<unsigned> test = testruns();
  ASSERT_EQ(runs.size(), kRectestPilot + test.size() + 1);
  for (unsigned i = 0; i + 1 < kRectestPilot; ++i) EXPECT_EQ(runs[i], 1u) << i;
  EXPECT_EQ(runs[kRectestPilot - 1], kTurboPauseBits + 1);
  EXPECT_GE(kRectestPilot, 72u) << "the 8 runs the reader skips and 64 it times";
  EXPECT_EQ(kRectestPause, kTurboPauseBits + 1);
  EXPECT_EQ(test.size() % 2, 1u);
  EXPECT_LE(runs.size(), kFskMaxLengths);
  std::set<std::pair<unsigned, unsigned>> pairs[2];  // [0]: a space first
  for (std::size_t i = 0; i < test.size(); ++i) {
    EXPECT_GE(test[i], 1u);
    EXPECT_LE(test[i], kTurboRunMax);
    if (i + 1 < test.size()) pairs[i % 2].insert({test[i], test[i + 1]});
  }
  EXPECT_EQ(pairs[0].size(), 64u);
  EXPECT_EQ(pairs[1].size(), 64u);
}

// The whole image: FUJI and 720 baud; the first stage as 4 standard
// records after the short leader, whose boot header says 3 and whose last
// ends in the CRC-16 of its other bytes; block 0 the rest of the program
// and its CRC; then every rate's blocks after their gaps, the rates and
// their bit times in the program's parameters.
TEST(TestTape, ImageHoldsTheProgramAndEveryRatesBlocks) {
  const std::vector<TurboRate> rates = testrates();
  std::ostringstream out;
  newimage();
  opt_short_leader = 1;
  writetesttape(out, rates);
  opt_short_leader = 0;
  const std::vector<ImageChunk> c = imagechunks(out.str());
  const unsigned layout = kRectestLayoutEnd - kRectestLayout;
  ASSERT_EQ(c.size(), 2 + 4 + 1 + rates.size() * layout);
  EXPECT_EQ(c[0].type, "FUJI");
  EXPECT_EQ(c[1].type, "baud");
  EXPECT_EQ(c[1].aux, 720u);

  Bytes image;
  for (unsigned r = 0; r < 4; ++r) {
    const ImageChunk &rec = c[2 + r];
    EXPECT_EQ(rec.type, "data");
    EXPECT_EQ(rec.aux, r == 0 ? 12000u : 250u);
    ASSERT_EQ(rec.body.size(), 132u);
    EXPECT_EQ(rec.body[2], 0xFC);
    image.insert(image.end(), rec.body.begin() + 3, rec.body.end() - 1);
  }
  ASSERT_EQ(kRectestMainOffset, 512u);
  EXPECT_EQ(image[1], 3) << "boot records";
  EXPECT_EQ(word(image, 2), kRectestOrigin);
  EXPECT_EQ(lzcheck(image.data() + 384, 128), 0) << "the fourth record";

  const std::size_t mainsize = kRectestMainEnd - kRectestMainOffset + 2;
  EXPECT_EQ(c[6].aux, kTurboFirstGap);
  const Bytes main = turboreadback(lengthsof(c[6].body), mainsize);
  ASSERT_EQ(main.size(), mainsize);
  EXPECT_EQ(lzcheck(main.data(), main.size()), 0);
  image.insert(image.end(), main.begin(), main.end() - 2);
  ASSERT_EQ(image.size(), kRectestMainEnd);
  // Every byte the program's, but the parameters and the fourth record's
  // CRC.
  for (unsigned i = 0; i < kRectestMainEnd; ++i)
    if ((i < kRectestNRates || i >= kRectestLayout) && i != 510 && i != 511) {
      EXPECT_EQ(image[i], rectestimage[i]) << "byte " << i;
    }

  ASSERT_LE(rates.size(), kRectestMaxRates) << "the program's room for rates";
  ASSERT_EQ(image[kRectestNRates], rates.size());
  for (unsigned i = 0; i < rates.size(); ++i) {
    EXPECT_EQ(word(image, kRectestRates + 2 * i), rates[i].bitrate);
    EXPECT_EQ(word(image, kRectestTPal + 2 * i), testbittime(rates[i], false));
    EXPECT_EQ(word(image, kRectestTNtsc + 2 * i), testbittime(rates[i], true));
  }
  // 16 x the poll's units at 1000 bit/s: 16-cycle units of a CPU of
  // 1.77 MHz (PAL) less ANTIC's memory refresh.
  EXPECT_EQ(testbittime(kTurboDefault, false), 1633u);
  EXPECT_EQ(testbittime(kTurboDefault, true), 1648u);

  const Bytes real = realblock();
  std::size_t k = 7;
  for (const TurboRate &rate : rates)
    for (unsigned b = 0; b < layout; ++b, ++k) {
      SCOPED_TRACE(std::to_string(rate.bitrate) + " bit/s, block " +
                   std::to_string(b));
      EXPECT_EQ(c[k].type, "fsk ");
      EXPECT_EQ(c[k].aux, b == 0 ? kTestFirstGap : kTestGap);
      const Lengths l = lengthsof(c[k].body);
      if (rectestimage[kRectestLayout + b] == 'R') {
        EXPECT_EQ(turboreadback(l, real.size()), real);
      } else {
        Lengths want = testlengths(measuredblock(), rate);
        // The tape's last block ends in its tail of tone.
        if (k + 1 == c.size()) want.back() += kTestTail;
        EXPECT_EQ(l, want);
      }
    }
  EXPECT_EQ(k, c.size()) << "no chunk after the last rate's blocks";
}

}  // namespace
