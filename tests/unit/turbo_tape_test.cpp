// The turbo tape: its blocks read back as the turbo loader reads them (the
// thresholds from the pilot, the sync where the pilot's pattern breaks, a
// bit a length), and the image holds the first stage, the loader's second
// part and the fast tape's records, each block whole by its CRC.
#include "turbo_tape.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fast_tape.h"
#include "lz.h"
#include "tape_writer.h"
#include "test_util.h"
#include "turbo_loader_image.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Lengths = std::vector<unsigned short>;

// Reads a block's lengths as loader/turbo.s does: skip 8, each level's
// threshold the mean of its 8 among the next 16, then the pattern (each bit
// the opposite of the one two before) up to the bit that breaks it, the
// sync; then eight bits a byte, `count` bytes.  `scale` stretches every
// length (a tape played slow or fast), `bias` lengthens the marks and
// shortens the spaces (a decoder's delays).
Bytes readblock(const Lengths &in, std::size_t count, double scale = 1,
                double bias = 0) {
  std::vector<double> l;
  for (std::size_t i = 0; i < in.size(); ++i)
    l.push_back(in[i] * scale + (i % 2 ? bias : -bias));
  double sum[2] = {0, 0};
  for (std::size_t i = 8; i < 24; ++i) sum[i % 2] += l[i];
  auto bit = [&](std::size_t i) { return l[i] >= sum[i % 2] / 8 ? 1 : 0; };
  std::size_t i = 24;
  while (i < 26 || bit(i) != bit(i - 2)) ++i;
  Bytes out;
  for (++i; out.size() < count && i + 8 <= l.size(); i += 8) {
    unsigned v = 0;
    for (std::size_t k = 0; k < 8; ++k) v = v * 2 + bit(i + k);
    out.push_back(static_cast<unsigned char>(v));
  }
  return out;
}

struct Chunk {
  std::string type;
  unsigned aux;
  Bytes body;
};

std::vector<Chunk> chunks(const std::string &image) {
  std::vector<Chunk> out;
  for (std::size_t at = 0; at + 8 <= image.size();) {
    const unsigned n = static_cast<unsigned char>(image[at + 4]) |
                       static_cast<unsigned char>(image[at + 5]) << 8;
    const unsigned aux = static_cast<unsigned char>(image[at + 6]) |
                         static_cast<unsigned char>(image[at + 7]) << 8;
    out.push_back(
        {image.substr(at, 4), aux,
         Bytes(image.begin() + static_cast<std::ptrdiff_t>(at + 8),
               image.begin() + static_cast<std::ptrdiff_t>(at + 8 + n))});
    at += 8 + n;
  }
  return out;
}

Lengths lengthsof(const Bytes &body) {
  Lengths out;
  for (std::size_t i = 0; i + 1 < body.size(); i += 2)
    out.push_back(static_cast<unsigned short>(body[i] | body[i + 1] << 8));
  return out;
}

// Any bytes come back, on a tape a little slow or fast and through a
// decoder that stretches one level and shrinks the other; and the block
// starts with space (the chunk's first length) and ends with the lengths
// that end its last bit.
TEST(TurboTape, BlocksReadBackAsTheLoaderReadsThem) {
  const std::string noise = randombytes(300, 7);
  const Bytes bytes(noise.begin(), noise.end());
  const Lengths l = turboblock(bytes);
  ASSERT_EQ(l.size(), kTurboPilot + 1 + 8 * bytes.size() + 2);
  for (double scale : {1.0, 0.96, 1.04})
    for (double bias : {0.0, 2.5, -2.5})
      EXPECT_EQ(readblock(l, bytes.size(), scale, bias), bytes)
          << "speed " << scale << ", bias " << bias;
  for (unsigned short n : l) EXPECT_TRUE(n == kTurboShort || n == kTurboLong);
  EXPECT_LE(l.size(), kFskMaxLengths);
}

// The image: the first stage in whole boot records and an end-of-file
// record, block 0 the loader's second part with its CRC, then one block a
// fast-tape record, the first after the fast tape's 1 s; each block's CRC
// holds, and the records' stream is the plan's.
TEST(TurboTape, ImageHoldsTheFirstStageAndTheBlocks) {
  Bytes file{0xFF, 0xFF, 0x00, 0x30};
  const std::string noise = randombytes(3000, 11);
  const Bytes data(noise.begin(), noise.end());
  file.push_back(static_cast<unsigned char>((0x3000 + data.size() - 1) & 0xFF));
  file.push_back(static_cast<unsigned char>((0x3000 + data.size() - 1) >> 8));
  file.insert(file.end(), data.begin(), data.end());
  TurboPlan plan;
  ASSERT_EQ(planturbo(file, 600, false, {}, plan), "");
  std::ostringstream out;
  putheader(out, 600);
  writeturbo(out, plan);
  const std::vector<Chunk> c = chunks(out.str());
  const std::size_t boot = kTurboMainOffset / 128;
  ASSERT_EQ(plan.bootrecords, boot);
  ASSERT_EQ(c.size(), 2 + boot + 1 + 1 + plan.fast.records());
  const Bytes image = turboimage(plan.fast);
  for (std::size_t r = 0; r < boot; ++r) {
    ASSERT_EQ(c[2 + r].type, "data");
    EXPECT_TRUE(
        std::equal(c[2 + r].body.begin() + 3, c[2 + r].body.end() - 1,
                   image.begin() + static_cast<std::ptrdiff_t>(128 * r)));
  }
  EXPECT_EQ(image[1], boot) << "the boot header's record count";
  EXPECT_EQ(c[2 + boot].body[2], 0xFE) << "the end-of-file record";
  const Chunk &loader = c[3 + boot];
  EXPECT_EQ(loader.type, "fsk ");
  EXPECT_EQ(loader.aux, kTurboFirstGap);
  const std::size_t mainlen = image.size() - kTurboMainOffset + 2;
  const Bytes main = readblock(lengthsof(loader.body), mainlen);
  ASSERT_EQ(main.size(), mainlen);
  EXPECT_EQ(lzcheck(main.data(), main.size()), 0);
  EXPECT_TRUE(std::equal(main.begin(), main.end() - 2,
                         image.begin() + kTurboMainOffset));
  Bytes stream;
  for (std::size_t r = 0; r < plan.fast.records(); ++r) {
    const Chunk &block = c[4 + boot + r];
    EXPECT_EQ(block.type, "fsk ");
    EXPECT_EQ(block.aux, plan.fast.gaps[r]);
    const std::size_t n = std::min<std::size_t>(
        plan.fast.reclen, plan.fast.stream.size() - stream.size() + 2);
    const Bytes got = readblock(lengthsof(block.body), n);
    ASSERT_EQ(got.size(), n);
    EXPECT_EQ(lzcheck(got.data(), got.size()), 0) << "block " << r + 1;
    stream.insert(stream.end(), got.begin(), got.end() - 2);
  }
  EXPECT_EQ(stream, plan.fast.stream);
  EXPECT_EQ(plan.fast.gaps[0], 1000u);
  EXPECT_GT(plan.bitrate, 700);
}

// What a fast tape refuses, a turbo tape refuses in its own name.
TEST(TurboTape, RefusesInItsOwnName) {
  Bytes file{0xFF, 0xFF, 0x40, 0x00, 0x4F, 0x00};
  file.resize(file.size() + 16, 0);
  TurboPlan plan;
  const std::string error = planturbo(file, 600, false, {}, plan);
  EXPECT_NE(error.find("/t"), std::string::npos) << error;
  EXPECT_EQ(error.find("/z"), std::string::npos) << error;
}

}  // namespace
