// Fuzz target: any bytes (up to a turbo block's), laid out as a turbo
// block and read back as the loader reads them, on a tape played up to 4 %
// slow or fast through a decoder that shifts one level against the other
// by up to a fifth of a bit (both from the first byte), give the same
// bytes; the block is a pilot of one-bit runs, a pause, and runs of at most
// kTurboRunMax bits (the last, the mark that ends it, aside), every one a
// whole number of bits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "turbo_tape.h"

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "turbo_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 1 + 1024) return 0;
  const std::vector<unsigned char> bytes(data + 1, data + size);
  const std::vector<unsigned short> lengths = turboblock(bytes);
  if (lengths.size() < kTurboPilotBits) fail("no pilot");
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] == 0 || lengths[i] % kTurboBit != 0)
      fail("a run of no whole number of bits");
    const unsigned bits = lengths[i] / kTurboBit;
    if (i + 1 < kTurboPilotBits && bits != 1) fail("a pilot run not one bit");
    if (i + 1 == kTurboPilotBits && bits != kTurboPauseBits + 1)
      fail("no pause after the pilot");
    if (i >= kTurboPilotBits && i + 1 < lengths.size() && bits > kTurboRunMax)
      fail("a run longer than kTurboRunMax bits");
  }
  // The first byte: the speed (-4 % to +4 %) and the bias (a fifth of a
  // bit either way).
  const double scale = 0.96 + 0.08 * (data[0] & 15) / 15;
  const double bias = kTurboBit * 0.2 * ((data[0] >> 4) - 7.5) / 7.5;
  std::vector<double> runs;
  for (std::size_t i = 0; i < lengths.size(); ++i)
    runs.push_back(lengths[i] * scale + (i % 2 ? bias : -bias));
  if (readturboblock(runs, bytes.size()) != bytes)
    fail("the block does not read back");
  return 0;
}
