// Fuzz target: tapescan's demodulator over any samples.
//
// The first byte picks the sample rate (one of six, 11025 to 96000 Hz),
// the rest are 8-bit samples (so that a seed of a few records stays
// small), fed in pieces whose sizes the input's own bytes choose.
// Whatever the audio, the demodulator must end, and what it reports must
// describe the recording:
//
//   - every piece (record or other signal) starts no earlier than the one
//     before ended, and inside the recording;
//   - a record holds bytes, at most kMaxBytes of them, with a positive rate
//     and a margin from 0 to 1; a good record starts with $55 $55;
//   - a piece of other signal has an even number of tone changes, in order.
#include <cstddef>
#include <cstdint>

#include "fsk_demod.h"

const char kTarget[] = "scan_fuzz";

#include "scan_checker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  // The low rates go through the demodulator's upsampler.
  static const unsigned kRates[] = {22050, 44100, 48000, 96000, 11025, 16000};
  const unsigned rate = kRates[data[0] % 6];
  // Pieces may end 50 ms after the audio (the demodulator flushes).
  checkdemodulator<FskDemodulator>(data + 1, size - 1, rate, 0.05);
  return 0;
}
