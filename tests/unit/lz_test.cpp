#include "lz.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytes(const std::string &s) { return Bytes(s.begin(), s.end()); }
Bytes random(size_t n, unsigned seed) { return bytes(randombytes(n, seed)); }
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
Bytes repeat(const Bytes &unit, size_t n) {
  Bytes all;
  while (all.size() < n) all.push_back(unit[all.size() % unit.size()]);
  return all;
}

uint64_t bound(size_t out, size_t in) {
  return uint64_t{lzcyclesout} * out + uint64_t{lzcyclesin} * in +
         lzcyclesfixed;
}

// A stream written token by token as doc/lz-format.md lays it out,
// independently of lzpack: for streams lzpack would never write.
class StreamBuilder {
 public:
  Bytes stream, data;  // the stream, and the bytes it decodes to

  StreamBuilder &literal(const Bytes &b) {
    if (!data.empty()) bit(0);
    gamma(static_cast<uint32_t>(b.size()));
    for (uint8_t x : b) stream.push_back(x);
    data.insert(data.end(), b.begin(), b.end());
    return *this;
  }
  StreamBuilder &rep(uint32_t len) {  // after a literal run only
    bit(0);
    gamma(len);
    copy(last_, len);
    return *this;
  }
  StreamBuilder &match(uint32_t offset, uint32_t len) {
    const uint32_t v = (offset + 127) / 128;
    bit(1);
    gamma(v);
    stream.push_back(
        static_cast<uint8_t>((v * 128 - offset) << 1 | (len == 2)));
    gamma(len - 1, true);
    last_ = offset;
    copy(offset, len);
    return *this;
  }
  Bytes end() {
    Bytes s = stream;
    const uint16_t c = lzcheck(data.data(), data.size());
    s.push_back(c & 0xFF);
    s.push_back(c >> 8);
    return s;
  }

 private:
  void bit(unsigned b) {
    if (used_ == 8) {
      at_ = stream.size();
      stream.push_back(0);
      used_ = 0;
    }
    if (b) stream[at_] |= 0x80 >> used_;
    used_++;
  }
  void gamma(uint32_t v, bool skipfirst = false) {
    int top = 31;
    while (!(v >> top)) top--;
    for (int i = top - 1; i >= 0; i--) {
      if (!skipfirst) bit(0);
      skipfirst = false;
      bit(v >> i & 1);
    }
    if (!skipfirst) bit(1);
  }
  void copy(uint32_t offset, uint32_t len) {
    for (uint32_t k = 0; k < len; k++)
      data.push_back(offset <= data.size() ? data[data.size() - offset] : 0);
  }
  size_t at_ = 0;
  unsigned used_ = 8;
  uint32_t last_ = 1;
};

// A bit-by-bit CRC, straight from the polynomial: the reference for the
// byte-wise form.
uint16_t crcbits(const Bytes &b) {
  uint16_t crc = 0xFFFF;
  for (uint8_t x : b) {
    crc ^= static_cast<uint16_t>(x << 8);
    for (int i = 0; i < 8; i++)
      crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
  }
  return crc;
}

TEST(LzCheck, IsTheCcittCrc) {
  EXPECT_EQ(lzcheck(nullptr, 0), 0xFFFF);
  const Bytes nine = bytes("123456789");
  EXPECT_EQ(lzcheck(nine.data(), nine.size()), 0x29B1);
  for (unsigned seed = 1; seed <= 20; seed++) {
    const Bytes b = random(seed * 37, seed);
    EXPECT_EQ(lzcheck(b.data(), b.size()), crcbits(b)) << "seed " << seed;
  }
}

// Two errors that cancel in a byte sum, at any distance, change the check.
TEST(LzCheck, SeesTwoCancellingErrors) {
  const Bytes base = random(4096, 7);
  const uint16_t good = lzcheck(base.data(), base.size());
  for (size_t i : {0u, 1u, 100u, 2000u}) {
    for (size_t dist : {1u, 2u, 128u, 255u, 256u, 257u, 1024u, 2047u}) {
      for (int delta : {1, 0x80}) {
        Bytes b = base;
        b[i] = static_cast<uint8_t>(b[i] + delta);
        b[i + dist] = static_cast<uint8_t>(b[i + dist] - delta);
        EXPECT_NE(lzcheck(b.data(), b.size()), good)
            << "at " << i << " and " << i + dist << ", +-" << delta;
      }
    }
  }
}

struct Case {
  const char *name;
  Bytes data;
};

std::vector<Case> hostile() {
  const Bytes r64 = random(65536, 3);
  return {
      {"empty", {}},
      {"one byte", {0x42}},
      {"two bytes", {0x00, 0x00}},
      {"zeros 300", Bytes(300, 0)},
      {"zeros 64 KiB", Bytes(65536, 0)},
      {"ones 65535", Bytes(65535, 0xFF)},
      {"random 1 KiB", random(1024, 1)},
      {"random 64 KiB", r64},
      {"runs",
       concat({Bytes(1000, 1), Bytes(1, 2), Bytes(257, 3), Bytes(256, 4),
               Bytes(255, 5), Bytes(70000 - 65536, 6), Bytes(3, 7)})},
      {"period 2", repeat({1, 2}, 5000)},
      {"period 3", repeat({1, 2, 3}, 5000)},
      {"period 127", repeat(random(127, 4), 3000)},
      {"period 128", repeat(random(128, 5), 3000)},
      {"period 129", repeat(random(129, 6), 3000)},
      {"period 256", repeat(random(256, 7), 5000)},
      {"period 257", repeat(random(257, 8), 5000)},
      {"period 4000", repeat(random(4000, 9), 20000)},
      {"period 32768", repeat(random(32768, 10), 65536)},
      // The farthest offsets: the first 64 bytes again at the end.
      {"offset 65472", concat({Bytes(r64.begin(), r64.begin() + 65472),
                               Bytes(r64.begin(), r64.begin() + 64)})},
      {"offset 65409", concat({Bytes(r64.begin(), r64.begin() + 65409),
                               Bytes(r64.begin(), r64.begin() + 127)})},
      {"mix",
       concat({bytes("PRINT \"HELLO\"; "), random(300, 11), Bytes(500, 0xEA),
               repeat(bytes("LDA #$00 STA $D01A "), 2000), random(1000, 12),
               repeat(bytes("LDA #$00 STA $D01A "), 300), Bytes(1, 0)})},
  };
}

// Both encoders: lzpack, and lzstore's single literal run, which costs
// the data, its length code and the check value.
TEST(Lz, RoundTripsHostileInputs) {
  for (const Case &c : hostile()) {
    for (bool stored : {false, true}) {
      if (stored && c.data.empty()) continue;  // a segment holds a byte
      SCOPED_TRACE(std::string(c.name) + (stored ? ", stored" : ""));
      const Bytes s = stored ? lzstore(c.data.data(), c.data.size())
                             : lzpack(c.data.data(), c.data.size());
      const LzDecoded d = lzunpack(s.data(), s.size(), c.data.size());
      ASSERT_EQ(d.status, LzStatus::ok);
      EXPECT_TRUE(d.out == c.data);
      EXPECT_EQ(d.used, s.size());
      // The stream ends with the check value, low byte first.
      const uint16_t check = lzcheck(c.data.data(), c.data.size());
      ASSERT_GE(s.size(), 2u);
      EXPECT_EQ(s[s.size() - 2] | s[s.size() - 1] << 8, check);
      EXPECT_LE(d.cycles, bound(d.out.size(), s.size()));
      if (stored) {
        EXPECT_LE(s.size(), c.data.size() + 2 + 5);
      }
    }
  }
}

// What compresses, and what is only a little longer.
TEST(Lz, SizesThatShowTheParse) {
  const std::vector<std::pair<Case, size_t>> cases = {
      {{"zeros 64 KiB", Bytes(65536, 0)}, 8},
      {{"random 4 KiB", random(4096, 2)}, 4096 + 8},
      {{"period 3", repeat({1, 2, 3}, 5000)}, 12},
      {{"a 4 KiB block twice, 60000 apart",
        concat({random(4096, 20), random(60000 - 4096, 21), random(4096, 20)})},
       60000 + 30},
  };
  for (const auto &[c, most] : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LE(lzpack(c.data.data(), c.data.size()).size(), most);
  }
}

// The worked example of doc/lz-format.md, byte for byte: every token kind.
TEST(Lz, DecodesTheDocumentedExample) {
  const Bytes stream = {0x7E, 0x41, 0x42, 0x43, 0xFA, 0xB9,
                        0x58, 0xEE, 0x80, 0x1D, 0xA9};
  const LzDecoded d = lzunpack(stream.data(), stream.size(), 15, true);
  ASSERT_EQ(d.status, LzStatus::ok);
  EXPECT_TRUE(d.out == bytes("ABCABCAXCABCABC"));
  // A..C need the first bit byte and their own bytes; the first match,
  // the low byte FA; the X, the second bit byte and itself; the last
  // match's final byte, the third bit byte.
  EXPECT_EQ(d.consumed, (std::vector<uint32_t>{2, 3, 4, 5, 5, 5, 5, 7, 7, 9, 9,
                                               9, 9, 9, 9}));
  const Bytes again = bytes("ABCABCAXCABCABC");
  EXPECT_TRUE(lzpack(again.data(), again.size()) == stream);
}

// The compressor keeps its hash-chain heads between segments (so that a
// file of thousands of short segments does not pay for 65536 of them each
// time): a segment's stream must not depend on the segments before it,
// nor on a compression that ended by an exception.
TEST(Lz, StreamDoesNotDependOnEarlierSegments) {
  const std::vector<Case> cases = hostile();
  std::vector<Bytes> fresh;
  for (const Case &c : cases)
    fresh.push_back(lzpack(c.data.data(), c.data.size()));
  const Bytes big(lzmaxinput + 1, 0);
  // In another order, each after others and after a refusal; every one
  // round trips and is the stream it was.
  for (size_t k = cases.size(); k-- > 0;) {
    SCOPED_TRACE(cases[k].name);
    EXPECT_THROW(lzpack(big.data(), big.size()), std::length_error);
    const Bytes &data = cases[k].data;
    const Bytes s = lzpack(data.data(), data.size());
    EXPECT_TRUE(s == fresh[k]);
    const LzDecoded d = lzunpack(s.data(), s.size(), data.size());
    EXPECT_EQ(d.status, LzStatus::ok);
    EXPECT_TRUE(d.out == data);
  }
  // Short segments after a long one, byte by byte.
  const Bytes mix = cases.back().data;
  for (size_t at = 0; at + 3 <= 600; at += 3) {
    const Bytes s = lzpack(mix.data() + at, 3);
    const LzDecoded d = lzunpack(s.data(), s.size(), 3);
    ASSERT_EQ(d.status, LzStatus::ok);
    EXPECT_TRUE(Bytes(mix.begin() + at, mix.begin() + at + 3) == d.out);
  }
}

TEST(Lz, RefusesMoreThan64KiB) {
  const Bytes big(lzmaxinput + 1, 0);
  EXPECT_THROW(lzpack(big.data(), big.size()), std::length_error);
}

// consumed[k] is the input the decoder had read when it wrote byte k: a
// stream cut after p bytes still yields exactly the bytes with
// consumed <= p.
TEST(Lz, ConsumedTellsWhichInputYieldsWhichOutput) {
  const Bytes data = concat({random(700, 30), Bytes(2000, 9), random(300, 31),
                             repeat(random(50, 32), 1500)});
  const Bytes s = lzpack(data.data(), data.size());
  const LzDecoded whole = lzunpack(s.data(), s.size(), data.size(), true);
  ASSERT_EQ(whole.status, LzStatus::ok);
  ASSERT_EQ(whole.consumed.size(), data.size());
  for (size_t k = 1; k < data.size(); k++)
    ASSERT_LE(whole.consumed[k - 1], whole.consumed[k]);
  for (size_t p = 0; p < s.size(); p++) {
    const LzDecoded cut = lzunpack(s.data(), p, data.size());
    ASSERT_EQ(cut.status, LzStatus::truncated) << "cut at " << p;
    size_t ready = 0;
    while (ready < data.size() && whole.consumed[ready] <= p) ready++;
    ASSERT_EQ(cut.out.size(), ready) << "cut at " << p;
    ASSERT_TRUE(std::equal(cut.out.begin(), cut.out.end(), data.begin()));
  }
}

// Streams lzpack never writes, built by hand: the model follows the
// format, stops at what the decoder would do wrong, and keeps within the
// cycle bound on the cheapest tokens.
TEST(Lz, HandBuiltStreams) {
  {
    SCOPED_TRACE("every token kind, shortest");
    StreamBuilder b;
    b.literal({1, 2, 3}).match(2, 2).literal({4}).rep(1).match(5, 3);
    b.literal({5}).match(1, 300).literal({6});
    const Bytes s = b.end();
    const LzDecoded d = lzunpack(s.data(), s.size(), b.data.size());
    ASSERT_EQ(d.status, LzStatus::ok);
    EXPECT_TRUE(d.out == b.data);
    EXPECT_TRUE(
        d.out ==
        concat({{1, 2, 3, 2, 3, 4, 3}, {3, 2, 3, 5}, Bytes(300, 5), {6}}));
  }
  {
    SCOPED_TRACE("one-byte literals and repeats: the bound's worst case");
    StreamBuilder b;
    for (int k = 0; k < 3000; k++) b.literal({static_cast<uint8_t>(k)}).rep(1);
    const Bytes s = b.end();
    const LzDecoded d = lzunpack(s.data(), s.size(), b.data.size());
    ASSERT_EQ(d.status, LzStatus::ok);
    EXPECT_LE(d.cycles, bound(d.out.size(), s.size()));
  }
  {
    SCOPED_TRACE("two-byte matches after matches");
    StreamBuilder b;
    b.literal({7, 8});
    for (int k = 0; k < 3000; k++) b.match(k % 2 + 1, 2);
    const Bytes s = b.end();
    const LzDecoded d = lzunpack(s.data(), s.size(), b.data.size());
    ASSERT_EQ(d.status, LzStatus::ok);
    EXPECT_LE(d.cycles, bound(d.out.size(), s.size()));
  }
  {
    SCOPED_TRACE("a repeat before any match: offset 1");
    StreamBuilder b;
    b.literal({9}).rep(4);
    const Bytes s = b.end();
    const LzDecoded d = lzunpack(s.data(), s.size(), 5);
    ASSERT_EQ(d.status, LzStatus::ok);
    EXPECT_TRUE(d.out == Bytes(5, 9));
  }
  {
    SCOPED_TRACE("the largest offset a match can have: 65534");
    StreamBuilder b;
    b.literal(random(65534, 50)).match(65534, 2);
    const Bytes s = b.end();
    const LzDecoded d = lzunpack(s.data(), s.size(), 65536);
    ASSERT_EQ(d.status, LzStatus::ok);
    EXPECT_TRUE(d.out == b.data);
    EXPECT_EQ(d.out[65534], d.out[0]);
    EXPECT_EQ(d.out[65535], d.out[1]);
  }
  struct Bad {
    const char *name;
    StreamBuilder b;
    size_t outlen;
    LzStatus status;
  };
  std::vector<Bad> bad;
  bad.push_back({"a match before the start",
                 StreamBuilder().literal({1}).match(2, 2), 3,
                 LzStatus::beforestart});
  bad.push_back({"a literal run past the end",
                 StreamBuilder().literal({1, 2, 3}), 2, LzStatus::overrun});
  bad.push_back({"a match past the end",
                 StreamBuilder().literal({1}).match(1, 9), 5,
                 LzStatus::overrun});
  for (Bad &c : bad) {
    SCOPED_TRACE(c.name);
    const Bytes s = c.b.end();
    EXPECT_EQ(lzunpack(s.data(), s.size(), c.outlen).status, c.status);
  }
}

TEST(Lz, CorruptStreamsAreCaught) {
  const Bytes data =
      concat({random(200, 40), repeat(bytes("ABCDEFG"), 500), random(100, 41)});
  const Bytes s = lzpack(data.data(), data.size());
  // Each single byte changed: the model never reads or writes out of
  // bounds, and a change either leaves the output as it was (a padding
  // bit) or is reported.
  for (size_t i = 0; i < s.size(); i++) {
    for (uint8_t flip : {0x01, 0x80}) {
      Bytes bad = s;
      bad[i] ^= flip;
      const LzDecoded d = lzunpack(bad.data(), bad.size(), data.size());
      EXPECT_LE(d.out.size(), data.size());
      if (d.status == LzStatus::ok) {
        EXPECT_TRUE(d.out == data) << "byte " << i << " ^ " << int(flip);
      }
    }
  }
}

}  // namespace
