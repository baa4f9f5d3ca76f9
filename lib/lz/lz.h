// lz: the compressed stream of one binary-load segment, as the fast tape
// mode carries it, and the 16-bit check value over a segment's bytes.
//
// doc/lz-format.md defines the stream; loader/unlz.s is the 6502 decoder.
// In short: an LZ77 stream of literal runs, matches with a new offset and
// matches that repeat the last offset, lengths and offset high parts in
// interlaced Elias-gamma codes read from bit bytes (most significant bit
// first) that stand in the stream where the decoder first needs them, an
// then the check value of the decoded bytes (low byte first).  The stream
// has no end marker: the decoder is given the segment's length.
// A stream refers only to bytes it has itself produced, so every segment
// (at most 65536 bytes) is a stream of its own.
//
// lzpack picks its tokens by a shortest-path parse over the exact bit
// costs.  lzunpack is a model of the 6502 decoder: it reads the stream in
// the order the decoder does, checks what the decoder trusts, and counts
// the decoder's cycles.  Nothing here prints.
#ifndef TAPEFAB_LZ_H_
#define TAPEFAB_LZ_H_

#include <cstddef>
#include <cstdint>
#include <vector>

// The longest input one stream holds: a segment of the whole address space.
constexpr size_t lzmaxinput = 65536;

// The stream of `size` bytes at `data`.  Throws std::length_error when
// size > lzmaxinput.
std::vector<uint8_t> lzpack(const uint8_t *data, size_t size);

// The same bytes as one literal run: the stream of a segment that must not
// be compressed (the decoder writes each byte once, in order, and never
// reads one back) or does not shrink.  Throws as lzpack does.
std::vector<uint8_t> lzstore(const uint8_t *data, size_t size);

// Why lzunpack stopped.
enum class LzStatus {
  ok,           // all bytes written, the check value matches
  truncated,    // the input ended before the last token and check value
  beforestart,  // a match reaches before the first byte of the output
  overrun,      // a token passes the end of the output
  badcheck,     // the check value after the last token does not match
};

// A bound on the 6502 decoder's time for one stream, lzin's own time left
// out:  cycles <= lzcyclesout * output bytes + lzcyclesin * input bytes
//                 + lzcyclesfixed
// (input bytes: the whole stream, its check value included).  From the
// cycle counts of loader/unlz.s (doc/lz-format.md, "Decoding time"): a
// byte written costs at most 90 cycles, copied or literal, plus 8 when Y
// wraps and 8 when a count's low byte runs out, each at most once a 256
// bytes; each token's fixed work and each bit it reads, at most 30 cycles
// a bit and 12 more a bit byte, is charged to the input its bits take;
// the worst token for that is a one-byte repeat match (2 bits, 264 cycles
// with its byte).  Entry and end: 46 + 64.
constexpr unsigned lzcyclesout = 91;
constexpr unsigned lzcyclesin = 704;
constexpr unsigned lzcyclesfixed = 110;

struct LzDecoded {
  LzStatus status = LzStatus::truncated;
  std::vector<uint8_t> out;  // the bytes written, up to the fault if any
  // consumed[k]: the input bytes the decoder had read when it wrote out[k]
  // (filled when asked for).
  std::vector<uint32_t> consumed;
  size_t used = 0;  // input bytes read
  // The 6502 decoder's cycles outside lzin, each step at its slower case
  // (a taken branch at 4 cycles).
  uint64_t cycles = 0;
};

// Decodes the stream of `size` bytes at `stream` into `outlen` bytes (the
// segment's length, which the stream does not hold) as loader/unlz.s does.
LzDecoded lzunpack(const uint8_t *stream, size_t size, size_t outlen,
                   bool withconsumed = false);

// The check value: CRC-16 with polynomial $1021, initial value $FFFF, bits
// most significant first, no final inversion (the "CCITT-FALSE" CRC; the
// nine bytes "123456789" give $29B1).
constexpr uint16_t lzcheckinit = 0xFFFF;
uint16_t lzcheckbyte(uint16_t check, uint8_t byte);
uint16_t lzcheck(const uint8_t *data, size_t size,
                 uint16_t check = lzcheckinit);

#endif  // TAPEFAB_LZ_H_
