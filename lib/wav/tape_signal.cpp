/*
 * Turns each chunk into tone pieces for the sink. The bit rate is the one thing carried from chunk
 * to chunk, so chunks must come in tape order.
 */
#include "tape_signal.h"

#include <cstddef>

namespace {

const std::uint32_t kMsPerSecond = 1000;         // "data" and "fsk " gaps
const std::uint32_t kFskUnitsPerSecond = 10000;  // "fsk " lengths: 0.1 ms

}  // namespace

void TapeSignal::gap(unsigned ms) {
  if (ms != 0) sink_.play(Tone::kMark, ms, kMsPerSecond);
}

void TapeSignal::play(const CasChunk &chunk) {
  switch (chunk.type) {
    case CasChunk::Type::kFuji:
      break;
    case CasChunk::Type::kBaud:
      baud_ = chunk.aux;
      break;
    case CasChunk::Type::kData:
      gap(chunk.aux);
      for (unsigned char byte : chunk.body) {
        sink_.play(Tone::kSpace, 1, baud_);  // start bit
        for (int bit = 0; bit < 8; ++bit)
          sink_.play((byte >> bit) & 1 ? Tone::kMark : Tone::kSpace, 1, baud_);
        sink_.play(Tone::kMark, 1, baud_);  // stop bit
      }
      break;
    case CasChunk::Type::kFsk:
      gap(chunk.aux);
      for (std::size_t i = 0; i + 1 < chunk.body.size(); i += 2) {
        const std::uint32_t units =
            chunk.body[i] | static_cast<std::uint32_t>(chunk.body[i + 1]) << 8;
        // The tone follows from the position, so a zero length plays nothing but still uses up its
        // turn: 5, 0, 7 gives 0.5 ms of space and then 0.7 ms more of space.
        const Tone tone = (i / 2) % 2 == 0 ? Tone::kSpace : Tone::kMark;
        if (units != 0) sink_.play(tone, units, kFskUnitsPerSecond);
      }
      break;
  }
}
