// Fuzz target: the recorder model (tapescan --recorder) over any samples.
//
// The first byte picks the sample rate and the set of the model (nominal,
// a corner, or a decoder of its own whose values, each anywhere in the
// model's range, the next six bytes choose), the rest are 8-bit samples,
// fed in pieces whose sizes the input's own bytes choose.  Whatever the audio, the model must end, and
// what it reports must describe the recording (the model plays 50 ms of
// blank tape after it, so pieces may end that much later):
//
//   - every piece (record or other signal) starts no earlier than the one
//     before ended, and inside the recording;
//   - a record holds bytes, at most kMaxBytes of them, with a positive rate
//     and a margin from 0 to 1; a good record starts with $55 $55;
//   - a piece of other signal has an even number of tone changes, in order.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "recorder_model.h"

const char kTarget[] = "recorder_fuzz";

#include "scan_checker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static const unsigned kRates[] = {22050, 44100, 48000, 96000};
  const unsigned rate = kRates[data[0] % 4];
  RecorderParams params = recordernominal();
  const std::vector<RecorderParams> corners = recordercorners();
  const std::size_t pick = data[0] / 4 % (corners.size() + 2);
  std::size_t from = 1;
  if (pick > 0 && pick <= corners.size()) {
    params = corners[pick - 1];
  } else if (pick > corners.size() && size >= 7) {
    // Each value from its byte, over the range doc/recorder.md gives.
    auto within = [&](double lo, double hi) {
      return lo + (hi - lo) * data[from++] / 255.0;
    };
    params.mark_q = within(2, 8);
    params.space_q = within(2, 8);
    params.decay_ms = within(0.3, 1.5);
    params.attack_ms = params.decay_ms / 16;
    params.lowpass_ms = within(0.05, 0.3);
    params.threshold = within(0.35, 0.65);
    params.hysteresis = within(0.05, 0.2);
  }
  // Pieces may end 100 ms after the audio (the blank tape after it, and
  // the demodulator flushes).
  checkdemodulator<RecorderDemodulator>(data + from, size - from, rate, 0.1,
                                        params);
  return 0;
}
