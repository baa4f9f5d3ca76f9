// Fuzz target: the LZ decoder model over any stream.  It always ends, never
// writes more than the segment's length, never reads past the stream, and
// says ok only for a stream that decodes the whole segment and carries its
// check value; the bookkeeping the planner relies on (which input byte
// produced each output byte, the cycle count and its bound) holds.
//
// Input: two bytes of the segment's length (low byte first; 0 means 65536
// when the third byte is odd, else 0), then the stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "lz.h"

const char kTarget[] = "lzdecode_fuzz";

#include "fuzz_fail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 3) return 0;
  size_t outlen = data[0] | data[1] << 8;
  if (outlen == 0 && (data[2] & 1)) outlen = 65536;
  const uint8_t *stream = data + 3;
  const size_t n = size - 3;

  const LzDecoded d = lzunpack(stream, n, outlen, true);
  if (d.out.size() > outlen) fail("wrote past the segment");
  if (d.used > n) fail("read past the stream");
  if (d.consumed.size() != d.out.size()) fail("consumed not kept per byte");
  for (size_t k = 0; k < d.consumed.size(); ++k) {
    if (d.consumed[k] > d.used) fail("consumed past what was read");
    if (k > 0 && d.consumed[k] < d.consumed[k - 1]) fail("consumed goes back");
  }
  // Without the bookkeeping, the same result.
  const LzDecoded plain = lzunpack(stream, n, outlen);
  if (plain.status != d.status || plain.out != d.out || plain.used != d.used ||
      plain.cycles != d.cycles)
    fail("result depends on the bookkeeping");

  if (d.status == LzStatus::ok) {
    if (d.out.size() != outlen) fail("ok before the segment's end");
    const uint16_t check = lzcheck(d.out.data(), d.out.size());
    if (d.used < 2 || stream[d.used - 2] != (check & 0xFF) ||
        stream[d.used - 1] != check >> 8)
      fail("ok without the check value");
    const uint64_t bound = uint64_t{lzcyclesout} * outlen +
                           uint64_t{lzcyclesin} * d.used + lzcyclesfixed;
    if (d.cycles > bound) fail("cycles over the bound");
  } else if (d.status == LzStatus::truncated) {
    if (d.used != n) fail("truncated before the stream's end");
  }
  return 0;
}
