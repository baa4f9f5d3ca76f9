// Fuzz target: the binary-load model (XexParser, XexCheck) fed a file in
// pieces of random size must tell exactly what it tells when fed the file
// whole: the same segments and init calls, the same fault, run address,
// stray bytes, error line and warnings.
//
// Input: one byte that seeds the piece sizes, then the file.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "xex_format.h"

const char kTarget[] = "xex_fuzz";

#include "fuzz_fail.h"

namespace {

// What a listener is told, as text, in order.
struct Recorder : XexListener {
  std::string events;
  void segment(const Segment &s) override {
    events += "seg " + std::to_string(s.start) + " " + std::to_string(s.end) +
              " " + std::to_string(s.offset) + "\n";
  }
  void segmentdone(const Segment &s, long init) override {
    events +=
        "done " + std::to_string(s.start) + " " + std::to_string(init) + "\n";
  }
};

// Everything the parser says after finish().
std::string state(const XexParser &p) {
  const Segment &f = p.faultsegment();
  return std::to_string(static_cast<int>(p.fault())) + " " +
         std::to_string(f.start) + "-" + std::to_string(f.end) + "@" +
         std::to_string(f.offset) + " " + std::to_string(p.faultoffset()) +
         " " + std::to_string(p.missing()) + " " +
         std::to_string(p.segments()) + " " + std::to_string(p.firststart()) +
         " " + std::to_string(p.run()) + " " + std::to_string(p.runset()) +
         " " + std::to_string(p.stray()) + " " +
         std::to_string(p.strayoffset()) + " " + std::to_string(p.size());
}

std::string checkstate(XexCheck &c) {
  std::string s = state(c.parser()) + "\n" + c.error() + "\n" +
                  std::to_string(c.initrecords()) + "\n";
  for (const std::string &w : c.warnings()) s += w + "\n";
  return s;
}

// Feeds `file` in pieces whose sizes come from `seed` (0: whole).
template <typename Feed>
void feedpieces(const uint8_t *file, size_t size, uint8_t seed, Feed feed) {
  uint32_t x = seed * 2654435761u + 1;
  size_t at = 0;
  while (at < size) {
    size_t n = size - at;
    if (seed != 0) {
      x ^= x << 13;
      x ^= x >> 17;
      x ^= x << 5;
      // Mostly short pieces (the header's edges), now and then long ones,
      // and now and then an empty one.
      const uint32_t kind = x % 8;
      const size_t piece = kind < 5 ? x / 8 % 6 : x / 8 % 700;
      if (piece < n) n = piece;
    }
    feed(file + at, n);
    at += n;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint8_t seed = data[0];
  const uint8_t *file = data + 1;
  const size_t n = size - 1;

  // The plain parser, with the loader's memory reserved as tapefab's check
  // has it, and without.
  for (int reserved = 0; reserved < 2; ++reserved) {
    const unsigned lo = reserved ? 0x0700 : 1, hi = reserved ? 0x097F : 0;
    Recorder wholelog, piecelog;
    XexParser whole(&wholelog, lo, hi), pieces(&piecelog, lo, hi);
    whole.feed(file, n);
    whole.finish();
    feedpieces(file, n, seed, [&](const uint8_t *b, size_t k) {
      const bool going = pieces.fault() == XexFault::kNone;
      const bool accepted = pieces.feed(b, k);
      // Once refused, the file stays refused.
      if (!going && accepted) fail("feed after a fault");
    });
    pieces.finish();
    if (state(whole) != state(pieces)) fail("parser state differs");
    if (wholelog.events != piecelog.events) fail("segments differ");
    if (whole.size() != n && whole.fault() == XexFault::kNone)
      fail("bytes lost");
    if (whole.fault() == XexFault::kNone && whole.segments() == 0)
      fail("a file without segments accepted");
  }

  XexCheck whole(0x0700, 0x097F), pieces(0x0700, 0x097F);
  whole.parser().feed(file, n);
  whole.parser().finish();
  feedpieces(file, n, seed,
             [&](const uint8_t *b, size_t k) { pieces.parser().feed(b, k); });
  pieces.parser().finish();
  if (checkstate(whole) != checkstate(pieces)) fail("check differs");
  // An error exactly when the loader refuses the file.
  if (whole.error().empty() != (whole.parser().fault() == XexFault::kNone))
    fail("error line and fault disagree");
  return 0;
}
