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
  const std::vector<ImageChunk> chunks = imagechunks(image);
  Bytes stream;
  bool boot = true;
  for (std::size_t k = 2; k < chunks.size(); ++k) {  // after FUJI and baud
    const Bytes &record = chunks[k].body;
    const unsigned gap = chunks[k].aux;
    const Bytes data(record.begin() + 3, record.end() - 1);
    if (boot) {
      if (record[2] == 0xFE) {
        boot = false;
        continue;
      }
      EXPECT_EQ(record[2], 0xFC) << "every boot record is a full one";
      r.boot.insert(r.boot.end(), data.begin(), data.end());
      continue;
    }
    r.gaps.push_back(gap);
    // The block's CRC, high byte first, makes the CRC of it all 0; before
    // its stream bytes, its number (from 1) and the tape's identity.
    if (lzcheck(data.data(), data.size()) != 0) r.fault = "record CRC";
    if (data.size() < kFastBlockExtra || le16(data, 0) != r.gaps.size() ||
        le16(data, 2) != le16(r.boot, kFastTapeId))
      r.fault = "block header";
    stream.insert(stream.end(), data.begin() + kFastBlockHead, data.end() - 2);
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
  EXPECT_EQ(le16(r.boot, kFastRecLen), 1024u - kFastBlockExtra)
      << "stream bytes of a full block";
  EXPECT_EQ(le16(r.boot, kFastTapeId), plan.tapeid);
  EXPECT_EQ(le16(r.boot, kFastRecords), r.gaps.size());
  EXPECT_EQ(le16(r.boot, kFastAreaEnd), plan.areaend);
  EXPECT_EQ(le16(r.boot, kFastRunAt), 0x2000u) << "the first segment's start";
  EXPECT_EQ(plan.areaend, plan.origin + kFastBufOffset + 1024);
  EXPECT_EQ(r.boot[kFastMemVec], kFastMemLo) << "MEMLO past the loader";
  EXPECT_EQ(le16(r.boot, kFastMemVal), plan.areaend);

  // Gaps: the short leader, none shorter than the OS's, and a restart's
  // worth after the record that ends the init segment (the first).
  ASSERT_EQ(r.gaps.size(), plan.records());
  EXPECT_EQ(r.gaps[0], 1000u);
  for (unsigned g : r.gaps) EXPECT_GE(g, 250u);
  EXPECT_GE(r.gaps[1], 1000u);
}

// The decoder reads back what it wrote: a segment over memory that does
// not keep it (ROM, registers) or that interrupts change is stored, and
// the listing says why; the rest, however compressible, is compressed.
TEST(FastTape, StoresWhatTheDecoderCannotReadBack) {
  struct Case {
    unsigned start, length;
    const char *why;  // nullptr: compressed
  };
  const std::vector<Case> cases = {
      {0xBF00, 0x100, nullptr},
      {0xBF00, 0x101, "under the OS ROM"},
      {0xC000, 0x100, "under the OS ROM"},
      {0xCF00, 0x100, "under the OS ROM"},
      {0xD000, 0x100, "hardware registers"},
      {0xD7FF, 2, "hardware registers"},
      {0xD800, 0x100, "under the OS ROM"},
      {0xE000, 0x400, "under the OS ROM"},
      {0xFF00, 0x100, "under the OS ROM"},
      {0x0300, 0x100, "below $0400, the OS's pages"},
      {0x0400, 0x100, nullptr},
  };
  for (const Case &c : cases) {
    Bytes file = xex();
    seg(file, 0x2000, std::string(300, 'a'));
    seg(file, c.start, std::string(c.length, 'b'));
    FastPlan plan;
    ASSERT_EQ(planfast(file, 600, false, {}, plan), "");
    ASSERT_EQ(plan.segments.size(), 2u);
    const FastSegment &f = plan.segments[1];
    EXPECT_EQ(f.compressed, c.why == nullptr) << std::hex << c.start;
    EXPECT_STREQ(f.storedwhy, c.why) << std::hex << c.start;
    const ReadBack r = readback(write(plan));
    EXPECT_EQ(r.fault, "");
    EXPECT_TRUE(r.memory == loaded(file));
  }
}

// What a fast tape cannot hold is refused whole, never cut to fit: a gap
// longer than a CAS chunk's 16 bits of milliseconds (a record of many
// hugely compressible segments), and an input so large that its tape
// would play for hours (and its records outgrow the loader's 16-bit
// count); the largest input taken still plans.
TEST(FastTape, RefusesWhatATapeCannotHold) {
  // Sixteen 44 KB segments of zeros in the first record: about 75 s of
  // decoding before the second record, which random bytes fill.
  Bytes file = xex();
  for (int i = 0; i < 16; ++i) seg(file, 0x1000, std::string(0xB000, '\0'));
  seg(file, 0x1000, randombytes(3000, 5));
  FastPlan plan;
  const std::string error = planfast(file, 600, false, {}, plan);
  EXPECT_EQ(error.substr(0, 42), "Record 1 of the fast tape decompresses for")
      << error;
  EXPECT_NE(error.find("longer than a tape's gap can hold (65 s): convert "
                       "without /z"),
            std::string::npos)
      << error;
  // Twelve still fit, with the gap they need.
  file = xex();
  for (int i = 0; i < 12; ++i) seg(file, 0x1000, std::string(0xB000, '\0'));
  seg(file, 0x1000, randombytes(3000, 5));
  ASSERT_EQ(planfast(file, 600, false, {}, plan), "");
  ASSERT_GE(plan.gaps.size(), 2u);
  EXPECT_GT(plan.gaps[1], 50000u);
  EXPECT_LE(plan.gaps[1], 65535u);
  EXPECT_EQ(readback(write(plan)).gaps, plan.gaps) << "the image holds them";

  // The largest input taken: 8 KB segments under the OS ROM (stored, so
  // planning is quick), and a last one that ends the file on the limit.
  file = xex();
  while (file.size() + 4 + 8192 + 5 <= kFastMaxInput)
    seg(file, 0xE000, randombytes(8192, static_cast<unsigned>(file.size())));
  seg(file, 0x2000,
      std::string(static_cast<std::size_t>(kFastMaxInput) - file.size() - 4,
                  'x'));
  ASSERT_EQ(file.size(), kFastMaxInput);
  ASSERT_EQ(planfast(file, 600, false, {}, plan), "");
  EXPECT_LE(plan.records(), kFastMaxRecords);
  EXPECT_GT(plan.programseconds, 3 * 3600) << "hours of tape";
  file.push_back(0);
  EXPECT_EQ(planfast(file, 600, false, {}, plan),
            "The file is 2097153 bytes: a fast tape of it would play for hours "
            "(/z takes files of up to 2 MiB): "
            "convert without /z");
}

// The identity every block carries tells tapes apart: the same file and
// layout give the same, another file, or the same file with its loader
// elsewhere (so another block 0 and other parameters), another.
TEST(FastTape, TheIdentityTellsTapesApart) {
  Bytes a = xex();
  seg(a, 0x2000, randombytes(3000, 1));
  Bytes b = xex();
  seg(b, 0x2000, randombytes(3000, 2));
  PlaceRequest high;
  high.rule = PlaceRule::kHigh;
  FastPlan pa, again, pb, ph;
  ASSERT_EQ(planfast(a, 600, false, {}, pa), "");
  ASSERT_EQ(planfast(a, 600, true, {}, again), "");
  ASSERT_EQ(planfast(b, 600, false, {}, pb), "");
  ASSERT_EQ(planfast(a, 600, false, high, ph), "");
  EXPECT_EQ(pa.tapeid, again.tapeid) << "/i changes gaps, not blocks";
  EXPECT_NE(pa.tapeid, pb.tapeid);
  ASSERT_NE(pa.origin, ph.origin);
  EXPECT_NE(pa.tapeid, ph.tapeid);
  EXPECT_EQ(tapeidentity(pa), pa.tapeid);
  EXPECT_EQ(readback(write(pb)).fault, "");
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
    unsigned memvec = kFastMemLo;  // MEMTOP when the loader is above it all
  };
  const std::vector<Case> cases = {
      {{{0x2000, 100}}, 0x0700, 1024, ""},
      {{{0x0700, 0x900}}, 0x1000, 1024, "", kFastMemTop},
      {{{0x0600, 1}, {0x0A00, 1}}, 0x0B00, 1024, "", kFastMemTop},
      // Program below and above the loader: MEMLO moves past it.
      {{{0x0700, 0x900}, {0x2000, 1}}, 0x1000, 1024, ""},
      // Above it only from $C000: that is no program memory.
      {{{0x0700, 0x900}, {0xC000, 1}}, 0x1000, 1024, "", kFastMemTop},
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
    EXPECT_EQ(plan.memvec, c.memvec) << std::hex << c.segments[0].first;
    EXPECT_EQ(plan.memval,
              c.memvec == kFastMemLo ? plan.areaend : plan.origin - 1);
    const ReadBack r = readback(write(plan));
    EXPECT_EQ(r.fault, "");
    EXPECT_TRUE(r.memory == loaded(file));
    for (unsigned a = plan.origin; a < plan.areaend; ++a)
      ASSERT_EQ(r.memory[a], -1) << "the loader's area is the file's at " << a;
  }
}

}  // namespace
