// What a demodulator over any samples must report, for the fuzz targets
// that feed one (scan_fuzz, recorder_fuzz): every piece (record or other
// signal) starts no earlier than the one before ended, and inside the
// recording; a record holds bytes, at most kMaxBytes of them, with a
// positive rate and a margin from 0 to 1; a good record starts with $55
// $55; a piece of other signal has an even number of tone changes, in
// order; a turbo block (the demodulator feeds a TurboFinder in front of
// the checker) the same, with a positive rate and a margin from 0 to 1; one
// end, after everything.  A target defines kTarget (its name, for the
// report) before including this, and runs its demodulator through
// checkdemodulator.
#ifndef TAPEFAB_FUZZ_SCAN_CHECKER_H_
#define TAPEFAB_FUZZ_SCAN_CHECKER_H_

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fsk_demod.h"
#include "fuzz_fail.h"
#include "turbo_scan.h"

namespace {

const std::size_t kMaxBytes = 65535;

class Checker : public ScanSink {
 public:
  Checker(double length, double slack) : length_(length), slack_(slack) {}

  void record(const ScanRecord &r) override {
    if (ended_) fail("a record after the end");
    if (r.bytes.empty() || r.bytes.size() > kMaxBytes)
      fail("a record's length");
    if (!(r.baud > 0) || !std::isfinite(r.baud)) fail("a record's rate");
    if (!(r.margin >= 0 && r.margin <= 1)) fail("a record's margin");
    if (r.status == ScanRecord::Status::kGood &&
        (r.bytes.size() < 2 || r.bytes[0] != 0x55 || r.bytes[1] != 0x55))
      fail("a good record without its speed bytes");
    if (!(r.gap_seconds >= -slack_)) fail("a negative gap");
    piece(r.start_seconds, r.end_seconds);
  }

  void signal(double gap, const std::vector<double> &edges) override {
    if (ended_) fail("signal after the end");
    if (!(gap >= -slack_)) fail("a negative gap before signal");
    if (edges.size() % 2 != 0) fail("an odd number of tone changes");
    for (std::size_t i = 1; i < edges.size(); ++i)
      if (edges[i] < edges[i - 1]) fail("tone changes out of order");
    if (!edges.empty()) piece(edges.front(), edges.back());
  }

  void turbo(const TurboBlock &b) override {
    if (ended_) fail("a turbo block after the end");
    if (!(b.gap_seconds >= -slack_)) fail("a negative gap before a block");
    if (!(b.bits > 0) || !std::isfinite(b.bits)) fail("a block's rate");
    if (b.margins.size() != b.bytes.size()) fail("a block's margins");
    for (double m : b.margins)
      if (!(m >= 0 && m <= 1)) fail("a block's margin");
    if (b.edges_seconds.size() % 2 != 0 || b.edges_seconds.empty())
      fail("a block's tone changes");
    for (std::size_t i = 1; i < b.edges_seconds.size(); ++i)
      if (b.edges_seconds[i] < b.edges_seconds[i - 1])
        fail("a block's tone changes out of order");
    if (b.edges_seconds.front() != b.start_seconds ||
        b.edges_seconds.back() != b.end_seconds)
      fail("a block's ends");
    piece(b.start_seconds, b.end_seconds);
  }

  void end(double gap) override {
    if (ended_) fail("two ends");
    if (!(gap >= -slack_)) fail("a negative gap at the end");
    ended_ = true;
  }

  bool ended() const { return ended_; }

 private:
  void piece(double from, double to) {
    if (!std::isfinite(from) || !std::isfinite(to) || to < from)
      fail("a piece's times");
    if (from < last_ - slack_) fail("pieces out of order");
    if (from < -slack_ || to > length_ + slack_)
      fail("a piece outside the recording");
    last_ = to;
  }

  double length_;
  double slack_;  // how much later than the audio a piece may end
  double last_ = 0;
  bool ended_ = false;
};

// The `n` bytes as 8-bit samples at `rate`, fed to a Demodulator(rate,
// args..., sink) with a TurboFinder in front of a Checker (pieces may end
// `slack` seconds after the audio: the demodulator flushes), in pieces
// whose sizes the samples choose; fails unless all it reports holds and it
// ends.
template <class Demodulator, class... Args>
void checkdemodulator(const std::uint8_t *bytes, std::size_t n, unsigned rate,
                      double slack, const Args &...args) {
  std::vector<float> samples;
  samples.reserve(n);
  for (std::size_t i = 0; i < n; ++i)
    samples.push_back((static_cast<float>(bytes[i]) - 128) / 128);

  Checker checker(static_cast<double>(samples.size()) / rate, slack);
  TurboFinder turbo(checker);
  Demodulator demod(rate, args..., turbo);
  std::size_t at = 0, piece = 1;
  while (at < samples.size()) {
    const std::size_t m = std::min(piece, samples.size() - at);
    demod.feed(samples.data() + at, m);
    at += m;
    piece = 1 + (samples[at - 1] > 0 ? 4093 : 17) * (at % 7);
  }
  demod.finish();
  if (!checker.ended()) fail("no end");
}

}  // namespace

#endif  // TAPEFAB_FUZZ_SCAN_CHECKER_H_
