// Fuzz target: our own WAV reader (programs/wav_input), what tapescan reads
// audio through when built without libsndfile, over any bytes.
//
//   - it opens the bytes or says why not, in words;
//   - opened, its shape is sane (1 to 1024 channels, a rate, a description)
//     and every channel reads back exactly the frames it announced, never
//     more than the bytes hold, PCM samples in [-1, 1] (a 32-bit sample
//     near full scale rounds to 1 as a float, as libsndfile's does);
//   - after a rewind the first block reads again the same.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "wav_input.h"

const char kTarget[] = "wav_fuzz";

#include "fuzz_fail.h"

namespace {

// All of channel `channel` from where the reader stands; the first block in
// `first`.
std::uint64_t readall(WavInput &wav, unsigned channel, bool pcm,
                      std::vector<float> &first) {
  std::vector<float> block;
  std::string error;
  std::uint64_t frames = 0;
  for (bool start = true;; start = false) {
    if (!wav.read(channel, block, error)) fail("a read error from memory");
    if (start) first = block;
    if (block.empty()) return frames;
    for (float v : block)
      if (pcm && !(v >= -1.0f && v <= 1.0f)) fail("a PCM sample outside [-1, 1]");
    frames += block.size();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
  WavInput wav;
  const std::string problem = wav.open(in);
  if (!problem.empty()) return 0;
  if (wav.channels() < 1 || wav.channels() > 1024) fail("channels");
  if (wav.rate_hz() == 0) fail("a rate of 0");
  if (wav.description().empty()) fail("no description");
  if (!wav.seekable()) fail("memory is not seekable");
  if (wav.frames() * wav.channels() > size) fail("more frames than bytes");
  const std::string &kind = wav.description();
  const bool pcm = kind.find("float") == std::string::npos &&
                   kind.find("double") == std::string::npos;
  std::vector<float> first, again;
  const unsigned last = wav.channels() - 1;
  if (readall(wav, last, pcm, first) != wav.frames())
    fail("the last channel's frames are not the frames announced");
  if (!wav.rewind()) fail("no rewind");
  std::vector<float> zero;
  if (readall(wav, 0, pcm, zero) != wav.frames())
    fail("the first channel's frames are not the frames announced");
  if (!wav.rewind()) fail("no second rewind");
  readall(wav, last, pcm, again);
  if (again.size() != first.size() ||
      !std::equal(again.begin(), again.end(), first.begin(),
                  [](float a, float b) {
                    return a == b || (std::isnan(a) && std::isnan(b));
                  }))
    fail("the first block differs after a rewind");
  return 0;
}
