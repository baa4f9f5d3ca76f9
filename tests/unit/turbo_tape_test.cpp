// The turbo tape: its blocks read back as the turbo loader reads them (the
// bit time and each level's bias from the pilot, the framing from the
// pause, every run a whole number of bits), and the image holds the first
// stage, the loader's second part and the fast tape's records, each block
// whole by its CRC.
#include "turbo_tape.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "fast_loader_image.h"
#include "fast_tape.h"
#include "lz.h"
#include "tape_writer.h"
#include "test_tape.h"
#include "test_util.h"
#include "turbo_loader_image.h"
#include "turbo_readback.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Lengths = std::vector<unsigned short>;

// Any bytes come back at every rate offered, on a tape a little slow or
// fast and through a decoder that stretches one level and shrinks the
// other (by a fifth of a bit), long runs of equal bits among them; the
// block starts with space (the chunk's first length), every run is a whole
// number of the rate's bits, the pilot's one bit each, and none but the
// last is longer than kTurboRunMax bits.
TEST(TurboTape, BlocksReadBackAsTheLoaderReadsThem) {
  const std::string noise = randombytes(300, 7);
  Bytes bytes(noise.begin(), noise.end());
  bytes.insert(bytes.end(), {0x00, 0xFF, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0x80,
                             0x7F, 0xFE});
  for (const TurboRate &rate : kTurboRates) {
    SCOPED_TRACE(std::to_string(rate.bitrate) + " bit/s");
    const Lengths l = turboblock(bytes, rate);
    for (double scale : {1.0, 0.96, 1.04})
      for (double bias : {0.0, 0.2, -0.2}) {
        EXPECT_EQ(turboreadback(l, bytes.size(), scale, bias * rate.bit), bytes)
            << "speed " << scale << ", bias " << bias;
      }
    for (std::size_t i = 0; i < l.size(); ++i) {
      EXPECT_EQ(l[i] % rate.bit, 0u);
      if (i + 1 < l.size()) {
        EXPECT_LE(l[i], kTurboRunMax * rate.bit) << "run " << i;
      }
      if (i < rate.pilot - 1) {
        EXPECT_EQ(l[i], rate.bit) << "run " << i;
      }
    }
    EXPECT_EQ(l[rate.pilot - 1], (kTurboPauseBits + 1) * rate.bit)
        << "the pause";
    EXPECT_LE(l.size(), kFskMaxLengths);
  }
}

// Every rate offered is one the reader takes, on a PAL and an NTSC
// machine, the tape 4 % fast or slow (T in its units, 16 cycles each): T
// within loader/turbo.s's bounds; the wait that finds the pause (2.5 T, at
// most 255 units) at least 2 T, past a pilot's one-bit run by a bit, and
// at most 2.5 T, short of the pause's 6 bits by more than 3; the byte's
// work (the reader deaf kTurboByteCycles after a byte's last sample) over
// within a quarter of a bit, so that a change up to a quarter of a bit
// early (half its margin) is seen on time.  The next rate a bit of whole
// 0.1 ms units gives, 2500 bit/s, played fast on a PAL machine is under
// the reader's bound and its byte's work past a quarter of a bit.
TEST(TurboTape, EveryRateIsOneTheReaderTakes) {
  struct Limits {
    bool bit = true, pause = true, byte = true;
  };
  const auto limits = [](const TurboRate &rate) {
    Limits ok;
    for (bool ntsc : {false, true})
      for (double speed : {0.96, 1.0, 1.04}) {
        const double t = testbittime(rate, ntsc) / 16.0 / speed;
        const double wait = std::min(2.5 * t, 255.0);
        ok.bit = ok.bit && t >= kTurboMinBit && t < kTurboMaxBit;
        ok.pause = ok.pause && wait >= 2 * t && wait <= 2.5 * t;
        ok.byte = ok.byte && kTurboByteCycles / 16 < t / 4;
      }
    return ok;
  };
  for (const TurboRate &rate : kTurboRates) {
    const Limits ok = limits(rate);
    EXPECT_TRUE(ok.bit) << rate.bitrate;
    EXPECT_TRUE(ok.pause) << rate.bitrate;
    EXPECT_TRUE(ok.byte) << rate.bitrate;
  }
  const Limits faster = limits(turborate(4));
  EXPECT_FALSE(faster.bit);
  EXPECT_FALSE(faster.byte);
}

// The reader is deaf while it works on a byte's last bit: a change that
// comes then is seen late, and the run after it is read late.  Two bytes
// $0F: the first ends in a run of four 0s, which here ends 0.4 bit early
// (a tenth of a bit after the byte's last sample), and the 1s after it are
// 0.45 bit short.  At 1 ms bits the work is over before the change: both
// bytes read, with little margin; at 0.5 ms bits (the same lengths in
// units half as long) the change is seen late and the second byte loses a
// bit, though every run is within half a bit of a whole number of bits.
TEST(TurboTape, ChangesWhileTheReaderWorksOnAByteAreSeenLate) {
  const Lengths l = turboblock({0x0F, 0x0F});
  std::vector<double> runs(l.begin(), l.end());
  ASSERT_EQ(runs.size(), kTurboDefault.pilot + 6);
  const std::size_t zeros = runs.size() - 4;  // the first byte's 0s
  ASSERT_EQ(runs[zeros], 40);
  runs[zeros] -= 4;
  runs[zeros + 1] -= 4.5;
  runs[zeros + 2] += 8.5;
  double margin = -1;
  EXPECT_EQ(readturboblock(runs, 2, 1e-4, &margin), Bytes({0x0F, 0x0F}));
  EXPECT_GT(margin, 0);
  EXPECT_LT(margin, 0.2);
  EXPECT_EQ(readturboblock(runs, 2, 0.5e-4), Bytes({0x0F, 0x07}));
}

// Without a count (a recording's block, read in seconds as the check
// reads it), from wherever it starts among other runs: the block ends at
// the mark after its last bit, or where the tones stop and noise follows
// (runs too short for any sample), with the block's own bytes either way,
// its CRC holding, each byte's margin no more than the one before and the
// last the margin the loader's read of that many bytes gives; read from
// the other runs before it, nothing is a block; at every rate.
TEST(TurboTape, WithoutACountABlockEndsWhereItsTonesEnd) {
  const std::string noise = randombytes(200, 5);
  Bytes block(noise.begin(), noise.end());
  block.insert(block.end(), {0xFF, 0xFF, 0x00, 0x00});
  const unsigned crc = lzcheck(block.data(), block.size());
  block.push_back(static_cast<unsigned char>(crc >> 8));
  block.push_back(static_cast<unsigned char>(crc & 0xFF));
  for (const TurboRate &rate : kTurboRates) {
    SCOPED_TRACE(std::to_string(rate.bitrate) + " bit/s");
    const Lengths l = turboblock(block, rate);
    // Other signal before it: runs of three bits, no pilot.
    std::vector<double> before(40, 3 * rate.bit * 1e-4);
    std::vector<double> runs = before;
    for (unsigned short n : l) runs.push_back(n * 1e-4);
    const std::size_t last = runs.size() - 1;
    for (int tail = 0; tail < 2; ++tail) {
      std::vector<double> r = runs;
      if (tail == 0) {
        r.back() += 0.5;  // the gap after it
      } else {
        for (int k = 0; k < 30; ++k) r.push_back(0.1 * rate.bit * 1e-4);
      }
      const TurboRead got = readturbo(r, before.size(), 1);
      EXPECT_TRUE(got.pilot) << tail;
      EXPECT_NEAR(got.bit, rate.bit * 1e-4, 1e-9) << tail;
      EXPECT_EQ(got.bytes, block) << tail;
      EXPECT_TRUE(got.crc) << tail;
      EXPECT_EQ(got.end, tail == 0 ? last : last + 1) << tail;
      ASSERT_EQ(got.margins.size(), got.bytes.size());
      for (std::size_t k = 1; k < got.margins.size(); ++k)
        EXPECT_LE(got.margins[k], got.margins[k - 1]) << k;
      double margin = -1;
      std::vector<double> own(r.begin() + static_cast<std::ptrdiff_t>(before.size()),
                              r.end());
      EXPECT_EQ(readturboblock(own, block.size(), 1, &margin), block);
      EXPECT_DOUBLE_EQ(got.margins.back(), margin) << tail;
      EXPECT_GT(margin, 0.8) << tail;
      EXPECT_FALSE(readturbo(r, 0, 1).pilot) << tail;
      EXPECT_TRUE(readturbo(r, 0, 1).bytes.empty()) << tail;
    }
  }
}

// The image: the first stage in whole boot records and an end-of-file
// record, block 0 the loader's second part, then one block a fast-tape
// block, the first after the fast tape's 1 s; each block carries its
// number and the tape's identity, its CRC holds, and the blocks' stream is
// the plan's; at every rate.
TEST(TurboTape, ImageHoldsTheFirstStageAndTheBlocks) {
  for (const TurboRate &rate : kTurboRates) {
  SCOPED_TRACE(std::to_string(rate.bitrate) + " bit/s");
  Bytes file{0xFF, 0xFF, 0x00, 0x30};
  const std::string noise = randombytes(3000, 11);
  const Bytes data(noise.begin(), noise.end());
  file.push_back(static_cast<unsigned char>((0x3000 + data.size() - 1) & 0xFF));
  file.push_back(static_cast<unsigned char>((0x3000 + data.size() - 1) >> 8));
  file.insert(file.end(), data.begin(), data.end());
  TurboPlan plan;
  plan.rate = rate;
  ASSERT_EQ(planturbo(file, 600, false, {}, plan), "");
  std::ostringstream out;
  putheader(out, 600);
  writeturbo(out, plan);
  const std::vector<ImageChunk> c = imagechunks(out.str());
  // The first stage: the boot records, then one more record (where the
  // OS boot reads an end of file) that ends in the CRC of its bytes.
  const std::size_t records = kTurboMainOffset / 128;
  ASSERT_EQ(plan.bootrecords, records);
  ASSERT_EQ(c.size(), 2 + records + 1 + plan.fast.records());
  const Bytes image = turboimage(plan.fast);
  for (std::size_t r = 0; r < records; ++r) {
    ASSERT_EQ(c[2 + r].type, "data");
    EXPECT_EQ(c[2 + r].body[2], 0xFC);
    EXPECT_TRUE(
        std::equal(c[2 + r].body.begin() + 3, c[2 + r].body.end() - 1,
                   image.begin() + static_cast<std::ptrdiff_t>(128 * r)));
  }
  EXPECT_EQ(image[1], records - 1) << "the boot header's record count";
  EXPECT_EQ(lzcheck(image.data() + kTurboMainOffset - 128, 128), 0);
  const ImageChunk &loader = c[2 + records];
  EXPECT_EQ(loader.type, "fsk ");
  EXPECT_EQ(loader.aux, kTurboFirstGap);
  // Block 0: number 0 and the tape's identity, as the first stage's
  // words (want, tapeid) hold them, then the loader's second part.
  const std::size_t mainlen =
      image.size() - kTurboMainOffset + kFastBlockExtra;
  const Bytes main = turboreadback(lengthsof(loader.body), mainlen);
  ASSERT_EQ(main.size(), mainlen);
  EXPECT_EQ(lzcheck(main.data(), main.size()), 0);
  EXPECT_TRUE(std::equal(main.begin(), main.begin() + kFastBlockHead,
                         image.begin() + kFastWant));
  EXPECT_EQ(main[2] | main[3] << 8, plan.fast.tapeid);
  EXPECT_TRUE(std::equal(main.begin() + kFastBlockHead, main.end() - 2,
                         image.begin() + kTurboMainOffset));
  EXPECT_EQ(image[kTurboParams + kParamRecLen] |
                image[kTurboParams + kParamRecLen + 1] << 8,
            plan.fast.reclen - kFastBlockExtra);
  Bytes stream;
  for (std::size_t r = 0; r < plan.fast.records(); ++r) {
    const ImageChunk &block = c[3 + records + r];
    EXPECT_EQ(block.type, "fsk ");
    EXPECT_EQ(block.aux, plan.fast.gaps[r]);
    const std::size_t n = std::min<std::size_t>(
        plan.fast.reclen,
        plan.fast.stream.size() - stream.size() + kFastBlockExtra);
    const Bytes got = turboreadback(lengthsof(block.body), n);
    ASSERT_EQ(got.size(), n);
    EXPECT_EQ(lzcheck(got.data(), got.size()), 0) << "block " << r + 1;
    EXPECT_EQ(got[0] | got[1] << 8, r + 1) << "its number";
    EXPECT_EQ(got[2] | got[3] << 8, plan.fast.tapeid) << "block " << r + 1;
    stream.insert(stream.end(), got.begin() + kFastBlockHead, got.end() - 2);
  }
  EXPECT_EQ(stream, plan.fast.stream);
  EXPECT_EQ(plan.fast.gaps[0], 1000u);
  EXPECT_GT(plan.bitrate, 0.8 * rate.bitrate);
  EXPECT_LT(plan.bitrate, rate.bitrate);
  }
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

// A turbo tape takes what a fast tape takes: the reader's page zero,
// $30-$3F, is put back after every block, so a file may load there; the
// decoder's, $43-$49, both refuse.
TEST(TurboTape, TakesWhatAFastTapeTakes) {
  const struct {
    unsigned start, end;
    bool taken;
  } cases[] = {
      {0x3F, 0x42, true}, {0x20, 0x30, true}, {0x30, 0x3F, true},
      {0x40, 0x43, false}, {0x49, 0x60, false}, {0x4A, 0x60, true},
  };
  for (const auto &c : cases) {
    Bytes file{0xFF, 0xFF, static_cast<unsigned char>(c.start), 0x00,
               static_cast<unsigned char>(c.end), 0x00};
    file.resize(file.size() + c.end - c.start + 1, 0x11);
    TurboPlan plan;
    FastPlan fast;
    EXPECT_EQ(planturbo(file, 600, false, {}, plan).empty(), c.taken)
        << std::hex << c.start;
    EXPECT_EQ(planfast(file, 600, false, {}, fast).empty(), c.taken)
        << std::hex << c.start;
  }
}

// The loaders' room: a file that leaves one window free from $0700, as
// long as the loader with blocks of 128 bytes needs (its buffer begins
// over the code that runs only at the start), is taken there; a byte
// less, refused; and whatever the turbo loader takes, the fast one takes.
TEST(TurboTape, FitsWhereTheFileLeavesJustRoom) {
  for (const bool turbo : {true, false}) {
    const unsigned need = (turbo ? kTurboBufOffset : kFastBufOffset) + 128;
    for (const unsigned room : {need, need - 1}) {
      Bytes file{0xFF, 0xFF};
      auto seg = [&](unsigned start, unsigned end) {
        for (unsigned v : {start, end}) {
          file.push_back(static_cast<unsigned char>(v & 0xFF));
          file.push_back(static_cast<unsigned char>(v >> 8));
        }
        file.insert(file.end(), end - start + 1, 0x5A);
      };
      seg(0x0500, 0x06FF);
      seg(0x0700 + room, 0x9BFF);
      TurboPlan plan;
      FastPlan fast;
      const std::string error =
          turbo ? planturbo(file, 600, false, {}, plan)
                : planfast(file, 600, false, {}, fast);
      const FastPlan &got = turbo ? plan.fast : fast;
      if (room == need) {
        EXPECT_EQ(error, "") << turbo;
        EXPECT_EQ(got.origin, 0x0700u);
        EXPECT_EQ(got.reclen, 128u);
        EXPECT_EQ(got.areaend, 0x0700 + room);
        if (turbo) {
          EXPECT_EQ(planfast(file, 600, false, {}, fast), "");
        }
      } else {
        EXPECT_NE(error.find("No room for the fast loader: it needs " +
                             std::to_string(need) + " bytes"),
                  std::string::npos)
            << error;
      }
    }
  }
}

}  // namespace
