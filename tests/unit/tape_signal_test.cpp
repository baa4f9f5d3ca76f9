/*
 * Checks that tape chunks played through a TapeSignal reach its ToneSink as the right series of
 * mark and space pieces. Each test hands chunks to the signal, and a Recorder in the sink's place
 * turns every piece into text, so one string comparison covers order, tone and length. The signal
 * keeps its baud rate from one chunk to the next, so the order of the chunks matters.
 */
#include "tape_signal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes the pieces as text: "M1/600" is mark for 1/600 s, "S20/10000"
// space for 2 ms.
class Recorder : public ToneSink {
 public:
  void play(Tone tone, std::uint32_t n, std::uint32_t per) override {
    if (!text.empty()) text += ' ';
    text += (tone == Tone::kMark ? "M" : "S") + std::to_string(n) + "/" +
            std::to_string(per);
  }
  std::string text;
};

CasChunk makechunk(CasChunk::Type type, unsigned aux,
                   const std::vector<unsigned char> &body = {}) {
  CasChunk c;
  c.type = type;
  c.aux = aux;
  c.body = body;
  return c;
}

// The ten bits of a byte at `baud` as the recorder sends them.
std::string frame(unsigned char byte, unsigned baud) {
  const std::string bit = "/" + std::to_string(baud);
  std::string text = "S1" + bit;
  // Shifting by i sends bit 0 first: 0x01 gives M1 and then seven S1.
  for (int i = 0; i < 8; ++i) text += ((byte >> i) & 1 ? " M1" : " S1") + bit;
  return text + " M1" + bit;
}

TEST(TapeSignal, DataChunkIsGapThenFramedBytesLowBitFirst) {
  Recorder rec;
  TapeSignal signal(rec);
  signal.play(makechunk(CasChunk::Type::kData, 250, {0x01, 0xC4}));
  EXPECT_EQ(rec.text,
            "M250/1000 "
            "S1/600 M1/600 S1/600 S1/600 S1/600 S1/600 S1/600 S1/600 S1/600 "
            "M1/600 "
            "S1/600 S1/600 S1/600 M1/600 S1/600 S1/600 S1/600 M1/600 M1/600 "
            "M1/600");
}

TEST(TapeSignal, RateComesFromTheLatestBaudChunkAndOnlyDataUsesIt) {
  Recorder rec;
  TapeSignal signal(rec);
  EXPECT_EQ(signal.baud(), 600u);
  signal.play(makechunk(CasChunk::Type::kFuji, 0, {'x'}));
  signal.play(makechunk(CasChunk::Type::kBaud, 720));
  signal.play(makechunk(CasChunk::Type::kFuji, 0));
  signal.play(makechunk(CasChunk::Type::kData, 0, {0x55}));
  signal.play(makechunk(CasChunk::Type::kBaud, 300));
  signal.play(makechunk(CasChunk::Type::kFsk, 0, {10, 0}));
  signal.play(makechunk(CasChunk::Type::kData, 1, {0xFF}));
  // The Fuji and baud chunks leave no text, and neither does a gap of 0, so the string opens with
  // the frame at 720.
  EXPECT_EQ(rec.text,
            frame(0x55, 720) + " S10/10000 M1/1000 " + frame(0xFF, 300));
}

TEST(TapeSignal, FskChunkAlternatesFromSpaceAndSkipsEmptyPieces) {
  Recorder rec;
  TapeSignal signal(rec);
  // 0x1234 units of space, none of mark, 5 of space, 65535 of mark; the
  // gap of 0 plays nothing.
  signal.play(
      makechunk(CasChunk::Type::kFsk, 0, {0x34, 0x12, 0, 0, 5, 0, 0xFF, 0xFF}));
  EXPECT_EQ(rec.text, "S4660/10000 S5/10000 M65535/10000");
  rec.text.clear();
  // The chunk before ended on mark, yet this one starts on space: the alternation does not carry
  // over.
  signal.play(makechunk(CasChunk::Type::kFsk, 65535, {1, 0}));
  signal.play(makechunk(CasChunk::Type::kData, 7));
  EXPECT_EQ(rec.text, "M65535/1000 S1/10000 M7/1000");
}

}  // namespace
