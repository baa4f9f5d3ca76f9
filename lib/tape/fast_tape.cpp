#include "fast_tape.h"

#include <algorithm>
#include <cmath>

#include "fast_loader_image.h"
#include "lz.h"
#include "placement.h"
#include "tape_writer.h"
#include "turbo_loader_image.h"

namespace {

// Before the program's first record: the tape runs on from the boot file,
// or starts again after the cartridge notice; a recorder is up to speed
// within a fraction of a second, and SIO ignores the first 0.16 s anyway.
const unsigned kFastLeader = 1000;
// After a record that ends an init segment the loader stops the tape for
// the init routine; the recorder needs a moment to come up to speed again.
const unsigned kRestartGap = 1000;
// What SIO ignores of the tape when a read starts, and a margin after the
// loader's work.
const unsigned kSioWait = 160;
const unsigned kMargin = 60;
// The shortest gap before a turbo block: the turbo reader starts reading at
// once, and finds the pilot however late in the gap it starts.
const unsigned kTurboMinGap = 100;

// Cycles the 6502 has for us in a millisecond: 1.77 MHz (PAL) or 1.79
// (NTSC), less what the display's DMA takes in the OS's text screen (about
// a third); and a quarter more on every estimate.
const double kCyclesPerMs = 1100;
const double kSafety = 1.25;

// The loader's cycles for each stream byte outside the decoder: lzin, and
// (the fast loader, once the block is in; the turbo reader folds each byte
// as it comes) folding it into its block's CRC; for a header byte, the
// segment's bookkeeping besides.
const double kInCycles = 45;
const double kFoldCycles = 105;
const double kHeaderCycles = 120;

// Record lengths tried, longest first, while the loader finds no room: a
// longer record has less tape between its bytes, but a bigger buffer.
const unsigned kRecordLengths[] = {1024, 512, 256, 128};
struct Collector : XexListener {
  std::vector<FastSegment> segments;
  void segment(const Segment &s) override {
    FastSegment f;
    f.segment = s;
    segments.push_back(f);
  }
  void segmentdone(const Segment &, long init) override {
    segments.back().init = init;
  }
};

void putword(std::vector<unsigned char> &out, unsigned v) {
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

// Why a segment must be stored as it is, or nullptr when it may be
// compressed.  The decoder reads back what it wrote for every match, so it
// needs memory that keeps what it is given, untouched meanwhile: not the
// hardware registers (where each byte must also be written once, in
// order), not the OS's own pages, which interrupts change under it, and not
// the OS ROM, which keeps its own bytes (a disk loader's writes go nowhere
// there, and so do those of a literal run, whose check value is that of the
// bytes it was given).
const char *storereason(const Segment &s) {
  if (s.covers(0xD000, 0xD7FF)) return "hardware registers";
  if (s.covers(0xC000, 0xCFFF) || s.covers(0xD800, 0xFFFF))
    return "under the OS ROM";
  if (s.start < 0x0400) return "below $0400, the OS's pages";
  return nullptr;
}

// Which end of the free memory the loader moves while the file loads: the
// top (MEMTOP) when it sits above the program (placement.h's rule), else
// the bottom (MEMLO), past its buffer.
void setmemory(FastPlan &plan, const MemoryMap &used) {
  if (sitsabove(used, plan.origin, plan.areaend)) {
    plan.memvec = kFastMemTop;
    plan.memval = plan.origin - 1;
  } else {
    plan.memvec = kFastMemLo;
    plan.memval = plan.areaend;
  }
}

unsigned roundup10(double ms) {
  return static_cast<unsigned>(std::ceil(ms / 10) * 10);
}

}  // namespace

std::string fastsizeerror(std::uint64_t size) {
  if (size <= kFastMaxInput) return "";
  return "The file is " + std::to_string(size) +
         " bytes: a fast tape of it would play for hours (/z takes files of "
         "up to " +
         std::to_string(kFastMaxInput / (1024 * 1024)) +
         " MiB): convert without /z";
}

std::string planfast(const std::vector<unsigned char> &file, int baud,
                     bool initgaps, const PlaceRequest &where, FastPlan &plan,
                     bool turbo) {
  const unsigned bufoffset = turbo ? kTurboBufOffset : kFastBufOffset;
  const std::string big = fastsizeerror(file.size());
  if (!big.empty()) return big;
  Collector collector;
  XexParser parser(&collector);
  parser.feed(file.data(), file.size());
  parser.finish();
  plan.segments = collector.segments;
  plan.run = parser.run();
  plan.runset = parser.runset();

  MemoryMap used;
  for (const FastSegment &f : plan.segments) {
    const Segment &s = f.segment;
    static_assert(kFastZeroLow == 0x43 && kFastZeroHigh == 0x49, "message");
    if (s.covers(kFastZeroLow, kFastZeroHigh))
      return "Segment " + hexrange(s) + " (at offset " +
             std::to_string(s.offset) +
             ") loads over $43-$49, page zero the fast loader needs: "
             "convert without /z";
    used.mark(s.start, s.end);
  }

  // The loader's place, by the rule of placement.h: with the longest
  // records that leave it room.
  std::vector<unsigned> sizes;
  for (unsigned reclen : kRecordLengths) sizes.push_back(bufoffset + reclen);
  const Placement place = placeloader(used, sizes, where);
  if (!place.origin) {
    if (where.rule == PlaceRule::kAt)
      return "No room for the fast loader at " + hexaddress(where.at) +
             ": it needs " + std::to_string(sizes.back()) +
             " bytes there, ending by " + hexaddress(kPlaceEndNamed - 1) +
             ", that the file leaves free";
    return "No room for the fast loader: it needs " +
           std::to_string(sizes.back()) +
           " bytes from a page boundary that the file leaves free between " +
           hexaddress(kPlaceLowest) + " and " + hexaddress(kPlaceEnd - 1) +
           ": convert without /z";
  }
  plan.origin = place.origin;
  plan.reclen = kRecordLengths[place.choice];
  plan.bufstart = plan.origin + bufoffset;
  plan.areaend = plan.bufstart + plan.reclen;
  setmemory(plan, used);

  // The stream, and the loader's work on each record's bytes: lzin and the
  // record's CRC for every byte, the segment's bookkeeping for a header
  // byte, and the decoder's cycles spread over the input bytes by the
  // output each of them produces (a byte with none still costs one).
  std::vector<unsigned char> &stream = plan.stream;
  const std::size_t perrecord = plan.reclen - kFastBlockExtra;
  std::vector<double> work;  // cycles, per record
  auto cost = [&](std::size_t at, double cycles) {
    if (at / perrecord >= work.size()) work.resize(at / perrecord + 1, 0);
    work[at / perrecord] += cycles;
  };
  auto header = [&](unsigned v) {
    for (int i = 0; i < 2; ++i) cost(stream.size() + i, kHeaderCycles);
    putword(stream, v);
  };
  stream.clear();
  for (FastSegment &f : plan.segments) {
    const Segment &s = f.segment;
    const unsigned char *data = file.data() + s.dataoffset();
    const std::size_t length = static_cast<std::size_t>(s.length());
    f.stream = stream.size();
    header(s.start);
    header(s.end);
    std::vector<uint8_t> packed;
    f.storedwhy = storereason(s);
    if (!f.storedwhy) packed = lzpack(data, length);
    const std::vector<uint8_t> stored = lzstore(data, length);
    f.compressed = !packed.empty() && packed.size() < stored.size();
    if (!f.compressed) packed = stored;
    const LzDecoded d = lzunpack(packed.data(), packed.size(), length, true);
    std::vector<double> weight(packed.size(), 1);
    for (uint32_t consumed : d.consumed)
      if (consumed > 0) weight[consumed - 1] += 1;
    const double each = static_cast<double>(d.cycles) /
                        static_cast<double>(length + packed.size());
    for (std::size_t i = 0; i < packed.size(); ++i)
      cost(stream.size() + i,
           kInCycles + (turbo ? 0 : kFoldCycles) + weight[i] * each);
    stream.insert(stream.end(), packed.begin(), packed.end());
    f.packed = packed.size();
  }
  header(0xFFFF);
  plan.tapeid = tapeidentity(plan);

  // Records and their gaps.  Each gap must hold what the loader does with
  // the record before it, SIO's wait, and a restart after an init.
  const std::size_t records = (stream.size() + perrecord - 1) / perrecord;
  if (records > kFastMaxRecords)
    return "The fast tape would need " + std::to_string(records) +
           " records, more than its loader counts (" +
           std::to_string(kFastMaxRecords) + "): convert without /z";
  std::vector<bool> initafter(records, false);
  for (const FastSegment &f : plan.segments)
    if (f.init >= 0)
      initafter[(f.stream + 4 + f.packed - 1) / perrecord] = true;
  plan.gaps.assign(1, kFastLeader);
  // No gap shorter than the ordinary one, the OS's own (or "/g"'s), which
  // holds SIO's 0.16 s wait and the loader's work on small records.
  const unsigned mingap =
      turbo ? kTurboMinGap : static_cast<unsigned>(recordgap());
  for (std::size_t r = 0; r + 1 < records; ++r) {
    const double ms =
        (turbo ? 0 : kSioWait) + work[r] * kSafety / kCyclesPerMs + kMargin;
    // A CAS chunk holds a gap of up to 65535 ms; only a file made to
    // decompress hugely (hundreds of KB from a record) needs more.
    if (ms > kFastMaxGap)
      return "Record " + std::to_string(r + 1) +
             " of the fast tape decompresses for " +
             std::to_string(static_cast<unsigned long>(ms / 1000)) +
             " s, longer than a tape's gap can hold (" +
             std::to_string(kFastMaxGap / 1000) + " s): convert without /z";
    unsigned gap = std::min(roundup10(ms), kFastMaxGap);
    gap = std::max(gap, mingap);
    if (initafter[r])
      gap = std::max(gap,
                     initgaps ? static_cast<unsigned>(kInitGap) : kRestartGap);
    plan.gaps.push_back(gap);
  }

  // Play times: the boot file as any tape file, the program's records.
  plan.bootseconds = playtime((fastloadersize + 127) / 128 * 128, baud);
  double ms = 0;
  for (unsigned g : plan.gaps) ms += g;
  const std::size_t lastlen =
      stream.size() - (records - 1) * perrecord + kFastBlockExtra;
  const double bytes =
      static_cast<double>((records - 1) * (plan.reclen + 4) + lastlen + 4);
  plan.programseconds = ms / 1000 + bytes * 10 / baud;
  return "";
}

unsigned tapeidentity(const FastPlan &plan) {
  std::vector<unsigned char> bytes = plan.stream;
  putword(bytes, plan.origin);
  putword(bytes, plan.reclen);
  return lzcheck(bytes.data(), bytes.size());
}

std::vector<unsigned char> fastblock(unsigned number, unsigned tapeid,
                                     const unsigned char *stream,
                                     std::size_t size) {
  std::vector<unsigned char> block;
  putword(block, number);
  putword(block, tapeid);
  block.insert(block.end(), stream, stream + size);
  const uint16_t crc = lzcheck(block.data(), block.size());
  block.push_back(static_cast<unsigned char>(crc >> 8));
  block.push_back(static_cast<unsigned char>(crc & 0xFF));
  return block;
}

std::vector<std::vector<unsigned char>> fastblocks(const FastPlan &plan) {
  std::vector<std::vector<unsigned char>> out;
  const std::size_t perrecord = plan.reclen - kFastBlockExtra;
  for (std::size_t r = 0; r < plan.records(); ++r) {
    const std::size_t from = r * perrecord;
    const std::size_t n = std::min(perrecord, plan.stream.size() - from);
    out.push_back(fastblock(static_cast<unsigned>(r + 1), plan.tapeid,
                            plan.stream.data() + from, n));
  }
  return out;
}

std::vector<unsigned char> fastloaderimage(const FastPlan &plan,
                                           const unsigned char *loader,
                                           std::size_t size,
                                           const unsigned short *relocs,
                                           unsigned relocsize,
                                           unsigned params) {
  std::vector<unsigned char> image(loader, loader + size);
  const int pages = static_cast<int>(plan.origin / 256) -
                    static_cast<int>(kFastLinkOrigin / 256);
  for (unsigned i = 0; i < relocsize; ++i)
    image[relocs[i]] = static_cast<unsigned char>(image[relocs[i]] + pages);
  const std::size_t perrecord = plan.reclen - kFastBlockExtra;
  const std::size_t records = plan.records();
  const std::size_t laststream = plan.stream.size() - (records - 1) * perrecord;
  auto setword = [&](unsigned at, std::size_t v) {
    image[at] = static_cast<unsigned char>(v & 0xFF);
    image[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
  };
  setword(kFastTapeId, plan.tapeid);
  setword(params + kParamRecLen, perrecord);
  setword(params + kParamLastLen, laststream);
  setword(params + kParamRecords, records);
  setword(params + kParamAreaEnd, plan.areaend);
  setword(params + kParamRunAt,
          plan.segments.empty() ? 0 : plan.segments[0].segment.start);
  setword(params + kParamMemVal, plan.memval);
  image[params + kParamMemVec] = static_cast<unsigned char>(plan.memvec);
  return image;
}

void writefast(std::ostream &casfile, const FastPlan &plan) {
  // The loader, moved to its place and told about the tape, in whole
  // records: the OS boot wants every boot record full.
  std::vector<unsigned char> image =
      fastloaderimage(plan, fastloader, fastloadersize, fastrelocs,
                      fastrelocsize, kFastParams);
  image.resize((image.size() + 127) / 128 * 128, 0);
  start = true;
  for (unsigned char byte : image) copy(casfile, byte);
  puteof(casfile);

  // The program: each block its number, the identity, its stream bytes
  // and their CRC, high byte first, so that the CRC of the whole block is
  // 0.
  const std::vector<std::vector<unsigned char>> blocks = fastblocks(plan);
  for (std::size_t r = 0; r < blocks.size(); ++r)
    putrecord(casfile, plan.gaps[r], blocks[r].data(), blocks[r].size());
}
