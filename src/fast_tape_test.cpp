// The fast tape: where the loader goes, and whether the image, read back as
// the loader reads it, puts every segment's bytes where the file does.
#include "fast_tape.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "fast_loader_image.h"
#include "lz.h"
#include "tape_writer.h"
#include "test_util.h"

namespace {

using Bytes = std::vector<unsigned char>;

void word(Bytes &b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v & 0xFF));
  b.push_back(static_cast<unsigned char>(v >> 8));
}

// A segment of `data` (random bytes of `n` when empty) at `start`.
void seg(Bytes &file, unsigned start, std::string data) {
  word(file, start);
  word(file, start + static_cast<unsigned>(data.size()) - 1);
  file.insert(file.end(), data.begin(), data.end());
}

Bytes xex() { return Bytes{0xFF, 0xFF}; }

unsigned le16(const Bytes &b, std::size_t at) { return b[at] | b[at + 1] << 8; }

// Memory as a file loads it, segment after segment.
std::vector<int> loaded(const Bytes &file) {
  std::vector<int> memory(65536, -1);
  std::size_t at = 2;
  while (at + 4 <= file.size()) {
    const unsigned start = le16(file, at), end = le16(file, at + 2);
    if (start == 0xFFFF) {
      at += 2;
      continue;
    }
    for (unsigned a = start; a <= end; ++a)
      memory[a] = file[at + 4 + a - start];
    at += 4 + end - start + 1;
  }
  return memory;
}

struct ReadBack {
  Bytes boot;  // the boot file's bytes
  std::vector<unsigned> gaps;
  std::vector<int> memory = std::vector<int>(65536, -1);
  std::string fault;  // "" when every check held
};

// Reads an image as the OS boot and the loader do: the boot file, then the
// program's records, each with its CRC, then the stream, each segment with
// its check value.
ReadBack readback(const std::string &image) {
  ReadBack r;
  std::size_t at = 45;
  Bytes stream;
  bool boot = true;
  while (at < image.size()) {
    const Bytes chunk(
        image.begin() + static_cast<std::ptrdiff_t>(at),
        image.begin() + static_cast<std::ptrdiff_t>(
                            at + 8 +
                            (static_cast<unsigned char>(image[at + 4]) |
                             static_cast<unsigned char>(image[at + 5]) << 8)));
    at += chunk.size();
    const unsigned gap = le16(chunk, 6);
    const Bytes data(chunk.begin() + 11, chunk.end() - 1);
    if (boot) {
      if (chunk[10] == 0xFE) {
        boot = false;
        continue;
      }
      EXPECT_EQ(chunk[10], 0xFC) << "every boot record is a full one";
      r.boot.insert(r.boot.end(), data.begin(), data.end());
      continue;
    }
    r.gaps.push_back(gap);
    // The record's CRC, high byte first, makes the CRC of it all 0.
    if (lzcheck(data.data(), data.size()) != 0) r.fault = "record CRC";
    stream.insert(stream.end(), data.begin(), data.end() - 2);
  }
  std::size_t s = 0;
  while (s + 2 <= stream.size()) {
    const unsigned start = le16(stream, s);
    if (start == 0xFFFF) {
      if (s + 2 != stream.size()) r.fault = "bytes after the end";
      return r;
    }
    const unsigned end = le16(stream, s + 2);
    const std::size_t length = end - start + 1;
    s += 4;
    const LzDecoded d = lzunpack(stream.data() + s, stream.size() - s, length);
    if (d.status != LzStatus::ok) r.fault = "segment check";
    s += d.used;
    for (std::size_t i = 0; i < d.out.size(); ++i)
      r.memory[start + i] = d.out[i];
  }
  r.fault = "no end";
  return r;
}

std::string write(const FastPlan &plan) {
  std::ostringstream out;
  putheader(out, 600);
  writefast(out, plan);
  return out.str();
}

// A program of text (compresses), noise (does not), a hardware-register
// segment and an init in between; the image reads back to the same memory.
TEST(FastTape, ImageReadsBackToTheFilesMemory) {
  std::string text;
  for (int i = 0; i < 400; ++i)
    text += "LOAD \"C:\" AND RUN, LINE " + std::to_string(i) + "\n";
  Bytes file = xex();
  seg(file, 0x2000, text);
  seg(file, 0x02E2, std::string("\x00\x20", 2));
  seg(file, 0x6000, randombytes(5000, 3));
  seg(file, 0xD01A, std::string("\x44", 1));
  seg(file, 0x0080, std::string(40, '\0'));
  seg(file, 0x02E0, std::string("\x00\x20", 2));
  FastPlan plan;
  ASSERT_EQ(planfast(file, 600, false, {}, plan), "");
  ASSERT_EQ(plan.segments.size(), 6u);
  EXPECT_TRUE(plan.segments[0].compressed);
  EXPECT_GE(plan.segments[2].packed, 5000u) << "noise does not shrink";
  EXPECT_FALSE(plan.segments[3].compressed) << "registers are stored";
  EXPECT_FALSE(plan.segments[4].compressed) << "the OS's pages are stored";
  EXPECT_EQ(plan.origin, 0x0700u);
  EXPECT_EQ(plan.reclen, 1024u);

  const ReadBack r = readback(write(plan));
  EXPECT_EQ(r.fault, "");
  EXPECT_TRUE(r.memory == loaded(file));

  // The boot file: the loader at its place, told about the tape.
  ASSERT_EQ(r.boot.size() % 128, 0u);
  ASSERT_GE(r.boot.size(), fastloadersize);
  EXPECT_EQ(r.boot[1], r.boot.size() / 128) << "records to boot";
  EXPECT_EQ(le16(r.boot, 2), plan.origin) << "load address";
  EXPECT_EQ(le16(r.boot, 4), plan.origin +
                                 le16(Bytes(fastloader, fastloader + 6), 4) -
                                 kFastLinkOrigin)
      << "init address";
  EXPECT_EQ(le16(r.boot, kFastRecLen), 1024u);
  EXPECT_EQ(le16(r.boot, kFastRecords), r.gaps.size());
  EXPECT_EQ(le16(r.boot, kFastAreaEnd), plan.areaend);
  EXPECT_EQ(le16(r.boot, kFastRunAt), 0x2000u) << "the first segment's start";
  EXPECT_EQ(plan.areaend, plan.origin + kFastBufOffset + 1024);

  // Gaps: the short leader, none shorter than the OS's, and a restart's
  // worth after the record that ends the init segment (the first).
  ASSERT_EQ(r.gaps.size(), plan.records());
  EXPECT_EQ(r.gaps[0], 1000u);
  for (unsigned g : r.gaps) EXPECT_GE(g, 250u);
  EXPECT_GE(r.gaps[1], 1000u);
}

TEST(FastTape, InitGapsAreTenSecondsWithSlashI) {
  Bytes file = xex();
  seg(file, 0x3000, randombytes(3000, 1));
  seg(file, 0x02E2, std::string("\x00\x30", 2));  // ends in the third record
  seg(file, 0x4000, randombytes(100, 2));
  FastPlan plan;
  ASSERT_EQ(planfast(file, 600, true, {}, plan), "");
  const ReadBack r = readback(write(plan));
  ASSERT_EQ(r.gaps.size(), 4u);
  EXPECT_LT(r.gaps[1], 10000u);
  EXPECT_LT(r.gaps[2], 10000u);
  EXPECT_EQ(r.gaps[3], 10000u);
  EXPECT_TRUE(r.memory == loaded(file));
}

// Where the loader goes: the lowest room from $0700 that the file leaves,
// a shorter record when room is scarce, and a clear refusal.
TEST(FastTape, PlacesTheLoaderWhereTheFileLeavesRoom) {
  struct Case {
    std::vector<std::pair<unsigned, unsigned>> segments;  // start, length
    unsigned origin, reclen;
    std::string error;
  };
  const std::vector<Case> cases = {
      {{{0x2000, 100}}, 0x0700, 1024, ""},
      {{{0x0700, 0x900}}, 0x1000, 1024, ""},
      {{{0x0600, 1}, {0x0A00, 1}}, 0x0B00, 1024, ""},
      // Room for a 256-byte buffer only, between $0700 and $1000.
      {{{0x0700 + kFastBufOffset + 256,
         0x9C00 - 0x0700 - kFastBufOffset - 256}},
       0x0700,
       256,
       ""},
      {{{0x0700, 0x9500}},
       0,
       0,
       "No room for the fast loader: it needs " +
           std::to_string(kFastBufOffset + 128) +
           " bytes from a page boundary that the file leaves free between "
           "$0500 and $9BFF: convert without /z"},
      {{{0x0040, 16}},
       0,
       0,
       "Segment $0040-$004F (at offset 2) loads over $43-$49, page zero "
       "the fast loader needs: convert without /z"},
  };
  for (const Case &c : cases) {
    Bytes file = xex();
    for (const auto &s : c.segments)
      seg(file, s.first, std::string(s.second, 'x'));
    FastPlan plan;
    EXPECT_EQ(planfast(file, 600, false, {}, plan), c.error);
    if (!c.error.empty()) continue;
    EXPECT_EQ(plan.origin, c.origin) << std::hex << c.segments[0].first;
    EXPECT_EQ(plan.reclen, c.reclen) << std::hex << c.segments[0].first;
    const ReadBack r = readback(write(plan));
    EXPECT_EQ(r.fault, "");
    EXPECT_TRUE(r.memory == loaded(file));
    for (unsigned a = plan.origin; a < plan.areaend; ++a)
      ASSERT_EQ(r.memory[a], -1) << "the loader's area is the file's at " << a;
  }
}

}  // namespace
