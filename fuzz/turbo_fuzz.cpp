// Fuzz target: any bytes (up to a turbo block's), laid out as a turbo
// block at any of the rates offered (the second byte) and read back as the
// loader reads them, on a tape played up to 4 % slow or fast through a
// decoder that shifts one level against the other by up to a fifth of a
// bit (both from the first byte), give the same bytes; the block is a
// pilot of the rate's one-bit runs, a pause, and runs of at most
// kTurboRunMax bits (the last, the mark that ends it, aside), every one a
// whole number of the rate's bits.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "turbo_tape.h"

const char kTarget[] = "turbo_fuzz";

#include "fuzz_fail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size > 2 + 1024) return 0;
  const TurboRate &rate =
      kTurboRates[data[1] % (sizeof kTurboRates / sizeof kTurboRates[0])];
  const std::vector<unsigned char> bytes(data + 2, data + size);
  const std::vector<unsigned short> lengths = turboblock(bytes, rate);
  if (lengths.size() < rate.pilot) fail("no pilot");
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    if (lengths[i] == 0 || lengths[i] % rate.bit != 0)
      fail("a run of no whole number of bits");
    const unsigned bits = lengths[i] / rate.bit;
    if (i + 1 < rate.pilot && bits != 1) fail("a pilot run not one bit");
    if (i + 1 == rate.pilot && bits != kTurboPauseBits + 1)
      fail("no pause after the pilot");
    if (i >= rate.pilot && i + 1 < lengths.size() && bits > kTurboRunMax)
      fail("a run longer than kTurboRunMax bits");
  }
  // The first byte: the speed (-4 % to +4 %) and the bias (a fifth of a
  // bit either way).
  const double scale = 0.96 + 0.08 * (data[0] & 15) / 15;
  const double bias = rate.bit * 0.2 * ((data[0] >> 4) - 7.5) / 7.5;
  std::vector<double> runs;
  for (std::size_t i = 0; i < lengths.size(); ++i)
    runs.push_back(lengths[i] * scale + (i % 2 ? bias : -bias));
  if (readturboblock(runs, bytes.size()) != bytes)
    fail("the block does not read back");
  return 0;
}
