// Fuzz target: any bytes (up to a whole segment), compressed and stored,
// decode with the decoder model to the same bytes and check value, reading
// the whole stream and no more, within the decoder's cycle bound.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "lz.h"

const char kTarget[] = "lzround_fuzz";

#include "fuzz_fail.h"

namespace {

void roundtrip(const std::vector<uint8_t> &stream, const uint8_t *data,
               size_t size) {
  const LzDecoded d = lzunpack(stream.data(), stream.size(), size);
  if (d.status != LzStatus::ok) fail("stream does not decode");
  if (d.out.size() != size || !std::equal(d.out.begin(), d.out.end(), data))
    fail("decoded bytes differ");
  if (d.used != stream.size()) fail("stream not read to its end");
  const uint16_t check = lzcheck(data, size);
  if (stream.size() < 2 || stream[stream.size() - 2] != (check & 0xFF) ||
      stream[stream.size() - 1] != check >> 8)
    fail("check value missing");
  const uint64_t bound = uint64_t{lzcyclesout} * size +
                         uint64_t{lzcyclesin} * stream.size() + lzcyclesfixed;
  if (d.cycles > bound) fail("cycles over the bound");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > lzmaxinput) return 0;
  roundtrip(lzpack(data, size), data, size);
  const std::vector<uint8_t> stored = lzstore(data, size);
  roundtrip(stored, data, size);
  // A stored stream is the bytes, their length code and check value: at
  // most 2 * 16 + 1 bits of code.
  if (stored.size() > size + 2 + 5) fail("stored stream too long");
  return 0;
}
