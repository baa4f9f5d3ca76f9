// Fuzz target: the recorder model (tapescan --recorder) over any samples.
//
// The first byte picks the sample rate and the set of the model (nominal
// or a corner), the rest are 8-bit samples, fed in pieces whose sizes the
// input's own bytes choose.  Whatever the audio, the model must end, and
// what it reports must describe the recording (the model plays 50 ms of
// blank tape after it, so pieces may end that much later):
//
//   - every piece (record or other signal) starts no earlier than the one
//     before ended, and inside the recording;
//   - a record holds bytes, at most kMaxBytes of them, with a positive rate
//     and a margin from 0 to 1; a good record starts with $55 $55;
//   - a piece of other signal has an even number of tone changes, in order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "recorder_model.h"

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "recorder_fuzz: %s\n", what);
  std::abort();
}

const std::size_t kMaxBytes = 65535;
const double kSlackSeconds = 0.1;

class Checker : public ScanSink {
 public:
  explicit Checker(double length) : length_(length) {}

  void record(const ScanRecord &r) override {
    if (ended_) fail("a record after the end");
    if (r.bytes.empty() || r.bytes.size() > kMaxBytes)
      fail("a record's length");
    if (!(r.baud > 0) || !std::isfinite(r.baud)) fail("a record's rate");
    if (!(r.margin >= 0 && r.margin <= 1)) fail("a record's margin");
    if (r.status == ScanRecord::Status::kGood &&
        (r.bytes.size() < 2 || r.bytes[0] != 0x55 || r.bytes[1] != 0x55))
      fail("a good record without its speed bytes");
    if (!(r.gap_seconds >= -kSlackSeconds)) fail("a negative gap");
    piece(r.start_seconds, r.end_seconds);
  }

  void signal(double gap, const std::vector<double> &edges) override {
    if (ended_) fail("signal after the end");
    if (!(gap >= -kSlackSeconds)) fail("a negative gap before signal");
    if (edges.size() % 2 != 0) fail("an odd number of tone changes");
    for (std::size_t i = 1; i < edges.size(); ++i)
      if (edges[i] < edges[i - 1]) fail("tone changes out of order");
    if (!edges.empty()) piece(edges.front(), edges.back());
  }

  void end(double gap) override {
    if (ended_) fail("two ends");
    if (!(gap >= -kSlackSeconds)) fail("a negative gap at the end");
    ended_ = true;
  }

  bool ended() const { return ended_; }

 private:
  void piece(double from, double to) {
    if (!std::isfinite(from) || !std::isfinite(to) || to < from)
      fail("a piece's times");
    if (from < last_ - kSlackSeconds) fail("pieces out of order");
    if (from < -kSlackSeconds || to > length_ + kSlackSeconds)
      fail("a piece outside the recording");
    last_ = to;
  }

  double length_;
  double last_ = 0;
  bool ended_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const unsigned kRates[] = {22050, 44100, 48000, 96000};
  const unsigned rate = kRates[data[0] % 4];
  RecorderParams params = recordernominal();
  const std::vector<RecorderParams> corners = recordercorners();
  if (data[0] / 4 % 17 != 0) params = corners[data[0] / 4 % 17 - 1];
  std::vector<float> samples;
  samples.reserve(size - 1);
  for (std::size_t i = 1; i < size; ++i)
    samples.push_back((static_cast<float>(data[i]) - 128) / 128);

  Checker checker(static_cast<double>(samples.size()) / rate);
  RecorderDemodulator demod(rate, params, checker);
  std::size_t at = 0, piece = 1;
  while (at < samples.size()) {
    const std::size_t n = std::min(piece, samples.size() - at);
    demod.feed(samples.data() + at, n);
    at += n;
    piece = 1 + (samples[at - 1] > 0 ? 4093 : 17) * (at % 7);
  }
  demod.finish();
  if (!checker.ended()) fail("no end");
  return 0;
}
