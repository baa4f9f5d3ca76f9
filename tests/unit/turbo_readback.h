// A turbo block's lengths read back as the turbo loader reads them
// (readturboblock), for the tests of the tapes that carry turbo blocks.
#ifndef TAPEFAB_TURBO_READBACK_H_
#define TAPEFAB_TURBO_READBACK_H_

#include <cstddef>
#include <vector>

#include "turbo_tape.h"

// `scale` stretches every length (a tape played slow or fast) and `bias`
// lengthens the marks and shortens the spaces (a decoder's delays).
inline std::vector<unsigned char> turboreadback(
    const std::vector<unsigned short> &lengths, std::size_t count,
    double scale = 1, double bias = 0) {
  std::vector<double> runs;
  for (std::size_t i = 0; i < lengths.size(); ++i)
    runs.push_back(lengths[i] * scale + (i % 2 ? bias : -bias));
  return readturboblock(runs, count);
}

#endif  // TAPEFAB_TURBO_READBACK_H_
