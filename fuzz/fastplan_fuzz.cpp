// Fuzz target: the fast-tape planner on any binary-load file.  A file the
// check accepts is either refused by planfast with one clear line, or its
// tape, read back as the loader reads it, loads exactly what a plain
// application of the file's segments loads:
//
//   - the image: FUJI, baud; the boot file in whole standard records with
//     their checksums, the loader's parameters in its first bytes (MEMTOP
//     below the loader or MEMLO past it while the file loads); then
//     exactly `records` program blocks, `reclen` stream bytes each (the
//     last `lastlen`) after their number and the tape's identity, each
//     with its checksum and a CRC that folds to zero;
//   - every gap the plan asks for is the one the image holds (a chunk's aux
//     is 16 bits), and the record count fits the loader's count word;
//   - the records' stream: for each segment its addresses and an lz stream
//     that decodes (check value included) to the segment's bytes; no
//     segment over the loader's area or its page-zero cells; $FF $FF at
//     the end and nothing after;
//   - memory after the load (RUNAD preset to `runat`) is memory after the
//     file's segments with RUNAD preset to the first start, and the run
//     address the plan lists is where the loader jumps.
//
// Input: one byte of options (bit 0: 720 baud, bit 1: /i, bit 2: the rest
// is run-length coded, so that short inputs make long files: A5 n m v is
// m * 256 + n + 1 bytes v, A5 00 00 A5 one A5; bits 3-4: the loader's
// place, the lowest free, the highest free, or at the page bits 5-7 name,
// from $0700 in steps of $1000), then the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cas_reader.h"
#include "fast_loader_image.h"
#include "fast_tape.h"
#include "lz.h"
#include "placement.h"
#include "tape_writer.h"
#include "xex_format.h"

const char kTarget[] = "fastplan_fuzz";

#include "fuzz_fail.h"

namespace {

// Files made by the run-length code stop growing here.
const size_t kMaxFile = 1 << 20;

std::vector<unsigned char> expand(const uint8_t *data, size_t size) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i < size && out.size() < kMaxFile;) {
    if (data[i] == 0xA5 && i + 3 < size) {
      const size_t n = (data[i + 1] | data[i + 2] << 8) + 1;
      out.insert(out.end(), std::min(n, kMaxFile - out.size()), data[i + 3]);
      i += 4;
    } else {
      out.push_back(data[i++]);
    }
  }
  return out;
}

unsigned word(const std::vector<unsigned char> &b, size_t at) {
  return b[at] | b[at + 1] << 8;
}

struct Segments : XexListener {
  std::vector<Segment> list;
  void segment(const Segment &s) override { list.push_back(s); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const int baud = data[0] & 1 ? 720 : 600;
  const bool initgaps = data[0] & 2;
  const std::vector<unsigned char> file =
      data[0] & 4 ? expand(data + 1, size - 1)
                  : std::vector<unsigned char>(data + 1, data + size);

  // tapefab's check for /z: the loader's rules, nothing reserved.
  XexCheck check(1, 0);
  check.parser().feed(file.data(), file.size());
  check.parser().finish();
  if (!check.error().empty()) return 0;
  Segments segments;
  XexParser parser(&segments);
  parser.feed(file.data(), file.size());
  parser.finish();

  PlaceRequest where;
  const unsigned rule = data[0] >> 3 & 3;
  where.rule = rule == 1   ? PlaceRule::kHigh
               : rule >= 2 ? PlaceRule::kAt
                           : PlaceRule::kLow;
  where.at = 0x0700 + (data[0] >> 5) * 0x1000u;
  FastPlan plan;
  const std::string refusal = planfast(file, baud, initgaps, where, plan);
  if (!refusal.empty()) {
    if (refusal.find('\n') != std::string::npos) fail("refusal not one line");
    return 0;
  }

  // What the image's 16-bit fields must hold.
  for (unsigned gap : plan.gaps)
    if (gap > 0xFFFF) fail("a gap over 65535 ms");
  if (plan.records() > 0xFFFF) fail("records over the loader's count word");

  std::ostringstream out;
  putheader(out, baud);
  writefast(out, plan);
  std::istringstream in(out.str());
  CasReader reader(in);
  CasChunk chunk;
  CasError error;
  auto next = [&]() {
    const CasStatus status = reader.next(chunk, error);
    if (status != CasStatus::kChunk) fail("image ends or is bad");
  };
  next();
  if (chunk.type != CasChunk::Type::kFuji) fail("no FUJI chunk");
  next();
  if (chunk.type != CasChunk::Type::kBaud || chunk.aux != unsigned(baud))
    fail("no baud chunk");

  // The boot file: whole records, then the end-of-file record.
  std::vector<unsigned char> image;
  size_t bootrecords = 0;
  for (;;) {
    next();
    if (chunk.type != CasChunk::Type::kData || chunk.body.size() != 132 ||
        !iscassetterecord(chunk.body))
      fail("boot record is no standard record");
    if (chunk.body[2] == 0xFE) break;
    if (chunk.body[2] != 0xFC) fail("boot record not full");
    image.insert(image.end(), chunk.body.begin() + 3, chunk.body.end() - 1);
    bootrecords++;
  }
  if (image.size() < kFastMemVec + 1 || image[1] != bootrecords)
    fail("boot header's record count");
  const unsigned origin = word(image, 2);
  const unsigned reclen = word(image, kFastRecLen);
  const unsigned lastlen = word(image, kFastLastLen);
  const unsigned records = word(image, kFastRecords);
  const unsigned areaend = word(image, kFastAreaEnd);
  const unsigned runat = word(image, kFastRunAt);
  const unsigned tapeid = word(image, kFastTapeId);
  if (origin != plan.origin || reclen + kFastBlockExtra != plan.reclen ||
      areaend != plan.areaend || tapeid != plan.tapeid)
    fail("loader parameters differ from the plan");
  if (records != plan.records()) fail("record count cut");
  // While the file loads, MEMTOP below the loader or MEMLO past it.
  const unsigned memval = word(image, kFastMemVal);
  const unsigned memvec = image[kFastMemVec];
  if (memval != plan.memval || memvec != plan.memvec)
    fail("MEMTOP/MEMLO parameters differ from the plan");
  if (memvec == kFastMemTop ? memval >= origin
                            : memvec != kFastMemLo || memval < areaend)
    fail("MEMTOP/MEMLO leaves the loader's memory open");
  if (lastlen > reclen || lastlen < 1) fail("last record's length");

  // The program's blocks, as the loader checks them: each its number, the
  // tape's identity, its stream bytes and a CRC that folds to zero.
  std::vector<unsigned char> stream;
  for (unsigned r = 0; r < records; ++r) {
    next();
    const size_t len = (r + 1 == records ? lastlen : reclen) + kFastBlockExtra;
    if (chunk.type != CasChunk::Type::kData || chunk.body.size() != len + 4 ||
        !iscassetterecord(chunk.body) || chunk.body[2] != 0xFC)
      fail("program record malformed");
    if (chunk.aux != plan.gaps[r]) fail("gap in the image is not the plan's");
    const unsigned char *d = chunk.body.data() + 3;
    if (lzcheck(d, len) != 0) fail("record CRC does not fold to zero");
    if (word(chunk.body, 3) != r + 1 || word(chunk.body, 5) != tapeid)
      fail("block's number or identity");
    stream.insert(stream.end(), d + kFastBlockHead, d + len - 2);
  }
  if (reader.next(chunk, error) != CasStatus::kEnd) fail("chunks after");

  // The stream, decoded as the loader does, against the file's segments.
  std::vector<unsigned char> loaded(65536, 0), plain(65536, 0);
  loaded[kRunad] = runat & 0xFF;
  loaded[kRunad + 1] = runat >> 8;
  if (!segments.list.empty()) {
    plain[kRunad] = segments.list[0].start & 0xFF;
    plain[kRunad + 1] = segments.list[0].start >> 8;
  }
  size_t at = 0, index = 0;
  for (;;) {
    if (at + 2 > stream.size()) fail("stream ends without $FF $FF");
    const unsigned start = word(stream, at);
    if (start == 0xFFFF) {
      if (at + 2 != stream.size()) fail("bytes after $FF $FF");
      break;
    }
    if (at + 4 > stream.size()) fail("segment header cut");
    const unsigned end = word(stream, at + 2);
    at += 4;
    if (index >= segments.list.size() || segments.list[index].start != start ||
        segments.list[index].end != end)
      fail("segments differ from the file's");
    const Segment &s = segments.list[index++];
    if (s.covers(origin, areaend - 1)) fail("segment over the loader");
    if (s.covers(kFastZeroLow, kFastZeroHigh)) fail("segment over $43-$49");
    const size_t length = end - start + 1;
    const LzDecoded d =
        lzunpack(stream.data() + at, stream.size() - at, length);
    if (d.status != LzStatus::ok) fail("segment does not decode");
    at += d.used;
    for (size_t k = 0; k < length; ++k) loaded[start + k] = d.out[k];
    const unsigned char *bytes = file.data() + s.dataoffset();
    for (size_t k = 0; k < length; ++k) plain[start + k] = bytes[k];
  }
  if (index != segments.list.size()) fail("segments missing");
  // INITAD is the loader's to clear before each segment: not compared.
  loaded[kInitad] = plain[kInitad] = 0;
  loaded[kInitad + 1] = plain[kInitad + 1] = 0;
  if (loaded != plain) fail("memory after the load differs");
  const long runs = loaded[kRunad] | loaded[kRunad + 1] << 8;
  if (plan.run != runs) fail("the listed run address is not the loader's");
  return 0;
}
