// xexprobe: the compatibility benchmark's helper (bench/compat.sh; built,
// not installed).  It reads a binary-load file by the loader's rules
// (xex_format) and
//
//   xexprobe plan XEX [PAGE]
//       prints "PAGE CUT OTHER" (hex, decimal, hex): the page where the
//       memory probe goes (bench/compat-probe.s), how many bytes of XEX to
//       keep in front of the probe's segments (all of it, less any bytes after
//       the last complete segment, which every loader ignores but which would
//       swallow the $FF $FF of an appended segment), and a page to try when the
//       probe does not run from the first ("-" when there is none).  PAGE (hex)
//       names the page instead; it must be one the file does not load
//       into.
//
//       The page: one no segment of the file touches, from $0A00 up to
//       $BB00.  The probe is the last thing loaded, after every init
//       routine, so only the loaders, interrupt handlers and the memory
//       map the init routines leave may spoil it before it runs.  A tape
//       made from the probed file places its loader around the probe, as
//       around any segment, and sets MEMLO or MEMTOP by where the loader
//       lies against the segments: so the probe goes where it changes
//       neither, just above the file's highest page below $A000 (from
//       $1000 up, clear of the loaders' low memory: the default loader's
//       $0700-$097F, the fast loader's lowest free pages from $0700).
//       Below $A000, since an init routine may switch BASIC on (a demo
//       does, to call it), which makes $A000-$BFFF ROM.  When the file
//       reaches $9F00, the highest free page below $A000; else, and as the
//       other page, the highest free one from $A000 to $BB00, below the
//       OS's own screen ($BC20-$BF5F on a 48K machine), which the cassette
//       boot leaves in place.
//
//   xexprobe compare XEX REF DUMP
//       compares two dumps of $0000-$BFFF (49152 bytes each) at every
//       address a segment of XEX loads, in page zero from $80 and in
//       $0400-$BFFF.  Prints "identical (N bytes)" or "differs at N of M
//       bytes: $ADDR $REF/$DUMP ..." (the first eight) and exits 0 when
//       identical, 1 when not.
//
// Errors (an unreadable or refused file, no free page, a dump of the wrong
// size) print "xexprobe: ..." on standard error, status 2.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "xex_format.h"

namespace {

// The dump the probe writes: $0000-$BFFF.
const unsigned kDumpSize = 0xC000;
// Pages the probe may use: above the loaders' low memory, below the OS's
// screen and display list.
const unsigned kLowestPage = 0x0A;
const unsigned kAboveFloor = 0x10;
const unsigned kCartridgePage = 0xA0;
const unsigned kHighestPage = 0xBB;

int fail(const std::string &what) {
  std::fprintf(stderr, "xexprobe: %s\n", what.c_str());
  return 2;
}

bool readall(const std::string &path, std::vector<unsigned char> &data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

class Collect : public XexListener {
 public:
  void segment(const Segment &s) override { segments.push_back(s); }
  std::vector<Segment> segments;
};

const char *faultname(XexFault f) {
  switch (f) {
    case XexFault::kNone:
      return "none";
    case XexFault::kNoMarker:
      return "does not start with $FF $FF";
    case XexFault::kNoSegment:
      return "no complete segment";
    case XexFault::kEndBelowStart:
      return "a segment ends below its start";
    case XexFault::kTruncated:
      return "the file ends inside a segment";
    case XexFault::kOverReserved:
      break;
  }
  return "refused";
}

// Reads XEX through `p`; "" or the reason it is no binary-load file.
std::string load(const std::string &path, XexParser &p) {
  std::vector<unsigned char> bytes;
  if (!readall(path, bytes)) return "cannot read " + path;
  p.feed(bytes.data(), bytes.size());
  p.finish();
  if (p.fault() != XexFault::kNone)
    return path + ": not a binary-load file: " + faultname(p.fault());
  return "";
}

int plan(const std::string &path, const char *page) {
  Collect c;
  XexParser p(&c);
  const std::string error = load(path, p);
  if (!error.empty()) return fail(error);
  std::vector<bool> used(256, false);
  for (const Segment &s : c.segments)
    for (unsigned pg = s.start >> 8; pg <= s.end >> 8; ++pg) used[pg] = true;
  // The highest free page in [lo, hi], or -1.
  auto highest = [&used](unsigned lo, unsigned hi) {
    for (unsigned pg = hi; pg >= lo; --pg)
      if (!used[pg]) return static_cast<long>(pg);
    return -1L;
  };
  // The page after the file's highest below $A000.
  unsigned above = kAboveFloor;
  for (unsigned pg = kCartridgePage; pg-- > kAboveFloor;)
    if (used[pg]) {
      above = pg + 1;
      break;
    }
  long chosen = above < kCartridgePage
                    ? static_cast<long>(above)
                    : highest(kLowestPage, kCartridgePage - 1);
  long other = highest(kCartridgePage, kHighestPage);
  if (chosen < 0) std::swap(chosen, other);
  if (page) {
    chosen = std::strtol(page, nullptr, 16);
    other = -1;
    if (chosen < 0 || chosen > 0xFF || used[chosen])
      return fail(std::string("page ") + page + " is loaded by " + path);
  }
  if (chosen < 0) return fail(path + " leaves no page free for the probe");
  const std::uint64_t cut = p.stray() ? p.strayoffset() : p.size();
  char alt[8] = "-";
  if (other >= 0) std::snprintf(alt, sizeof alt, "%02lX", other);
  std::printf("%02lX %llu %s\n", chosen, static_cast<unsigned long long>(cut),
              alt);
  return 0;
}

int compare(const std::string &path, const std::string &refpath,
            const std::string &dumppath) {
  Collect c;
  XexParser p(&c);
  const std::string error = load(path, p);
  if (!error.empty()) return fail(error);
  std::vector<unsigned char> ref, dump;
  if (!readall(refpath, ref)) return fail("cannot read " + refpath);
  if (!readall(dumppath, dump)) return fail("cannot read " + dumppath);
  if (ref.size() != kDumpSize || dump.size() != kDumpSize)
    return fail("a dump is not 49152 bytes");
  std::vector<bool> loaded(kDumpSize, false);
  for (const Segment &s : c.segments)
    for (unsigned a = s.start; a <= s.end && a < kDumpSize; ++a)
      if ((a >= 0x80 && a < 0x100) || a >= 0x400) loaded[a] = true;
  unsigned compared = 0, differ = 0;
  std::string first;
  for (unsigned a = 0; a < kDumpSize; ++a) {
    if (!loaded[a]) continue;
    ++compared;
    if (ref[a] == dump[a]) continue;
    if (++differ <= 8) {
      char item[24];
      std::snprintf(item, sizeof item, " $%04X $%02X/$%02X", a, ref[a],
                    dump[a]);
      first += item;
    }
  }
  if (differ == 0) {
    std::printf("identical (%u bytes)\n", compared);
    return 0;
  }
  std::printf("differs at %u of %u bytes:%s%s\n", differ, compared,
              first.c_str(), differ > 8 ? " ..." : "");
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  const std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "plan" && (argc == 3 || argc == 4))
    return plan(argv[2], argc == 4 ? argv[3] : nullptr);
  if (cmd == "compare" && argc == 5) return compare(argv[2], argv[3], argv[4]);
  return fail(
      "usage: xexprobe plan XEX [PAGE] | xexprobe compare XEX REF DUMP");
}
