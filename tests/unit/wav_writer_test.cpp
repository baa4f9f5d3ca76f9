#include "wav_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

const double kPi = 3.14159265358979323846;

struct Piece {
  Tone tone;
  std::uint32_t n, per;
};

// A bit of everything: a gap, bytes at two rates, "fsk " lengths; durations
// that end between samples at every rate used below.
std::vector<Piece> testsignal() {
  std::vector<Piece> pieces = {{Tone::kMark, 12, 1000}};
  unsigned char byte = 0x3A;
  for (int i = 0; i < 60;
       ++i, byte = static_cast<unsigned char>(byte * 5 + 1)) {
    const std::uint32_t baud = i < 30 ? 600 : 720;
    pieces.push_back({Tone::kSpace, 1, baud});
    for (int b = 0; b < 8; ++b)
      pieces.push_back({(byte >> b) & 1 ? Tone::kMark : Tone::kSpace, 1, baud});
    pieces.push_back({Tone::kMark, 1, baud});
  }
  for (std::uint32_t units : {7u, 3u, 11u, 1u, 23u})
    pieces.push_back({units % 2 ? Tone::kSpace : Tone::kMark, units, 10000});
  return pieces;
}

std::uint64_t countsamples(const std::vector<Piece> &pieces, unsigned rate) {
  SampleCounter counter(rate);
  for (const Piece &p : pieces) counter.play(p.tone, p.n, p.per);
  return counter.samples();
}

std::string render(const std::vector<Piece> &pieces, const WavFormat &format) {
  std::ostringstream out;
  WavWriter writer(out, format, countsamples(pieces, format.rate));
  for (const Piece &p : pieces) writer.play(p.tone, p.n, p.per);
  EXPECT_TRUE(writer.finish());
  return out.str();
}

// Sample `i` of channel `channel` as a signed value around 0.
int sampleat(const std::string &wav, const WavFormat &f, size_t i,
             unsigned channel) {
  const size_t at = 44 + i * f.framebytes() + channel * f.bits / 8;
  if (f.bits == 8) return static_cast<int>(le(wav, at, 1)) - 128;
  return static_cast<std::int16_t>(le(wav, at, 2));
}

TEST(SampleClock, CountsBitsAndGapsWithoutDrift) {
  // 73.5 samples a bit at 600 baud: 74, 73, 74, ... and no sample lost.
  SampleClock clock(44100);
  EXPECT_EQ(clock.advance(1, 600), 74u);
  EXPECT_EQ(clock.advance(1, 600), 73u);
  for (int i = 2; i < 600; ++i) clock.advance(1, 600);
  EXPECT_EQ(clock.samples(), 44100u);
  EXPECT_EQ(clock.advance(250, 1000), 11025u);
  EXPECT_EQ(clock.advance(1, 10000), 5u);  // 4.41 samples of "fsk " unit
  EXPECT_EQ(clock.advance(99, 10000), 436u);
  EXPECT_EQ(clock.samples(), 44100u + 11025u + 441u);

  // Seven million sevenths of a second at 48000 Hz, whose length in
  // samples is no binary fraction: exactly 48e9 samples, past 32 bits.
  SampleClock sevenths(48000);
  for (int i = 0; i < 7000000; ++i) sevenths.advance(1, 7);
  EXPECT_EQ(sevenths.samples(), 48000000000u);
  // The largest pieces a chunk can hold.
  SampleClock big(192000);
  EXPECT_EQ(big.advance(65535, 1000), 12582720u);
  EXPECT_EQ(big.advance(65535, 1), 12582720000u);
}

TEST(WavWriter, HeaderDescribesTheSamplesWritten) {
  struct Case {
    WavFormat format;
    std::string fmt;  // channels, rate, bytes a second, frame, bits
  };
  WavFormat mono16, stereo8, right16, mono8;
  stereo8.rate = 48000;
  stereo8.bits = 8;
  stereo8.channels = WavFormat::Channels::kStereo;
  right16.channels = WavFormat::Channels::kRightOnly;
  mono8.bits = 8;
  const std::vector<Case> cases = {
      {mono16, "1 44100 88200 2 16"},
      {stereo8, "2 48000 96000 2 8"},
      {right16, "2 44100 176400 4 16"},
      {mono8, "1 44100 44100 1 8"},
  };
  const std::vector<Piece> pieces = testsignal();
  for (const Case &c : cases) {
    const std::string wav = render(pieces, c.format);
    const std::uint64_t samples = countsamples(pieces, c.format.rate);
    const std::uint64_t data = samples * c.format.framebytes();
    ASSERT_GE(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(wav, 16, 4), 16u);
    EXPECT_EQ(le(wav, 20, 2), 1u);
    const std::string fmt =
        std::to_string(le(wav, 22, 2)) + " " + std::to_string(le(wav, 24, 4)) +
        " " + std::to_string(le(wav, 28, 4)) + " " +
        std::to_string(le(wav, 32, 2)) + " " + std::to_string(le(wav, 34, 2));
    EXPECT_EQ(fmt, c.fmt);
    EXPECT_EQ(wav.substr(36, 4), "data");
    EXPECT_EQ(le(wav, 40, 4), data) << c.fmt;
    // An odd data chunk is padded to an even length, and RIFF counts it.
    EXPECT_EQ(wav.size(), 44 + data + data % 2) << c.fmt;
    EXPECT_EQ(le(wav, 4, 4), wav.size() - 8) << c.fmt;
  }
  // The 8-bit mono case above must have shown the pad byte.
  EXPECT_EQ(countsamples(pieces, 44100) % 2, 1u);
}

// Every sample against the ideal signal: one sine whose frequency follows
// the pieces and whose phase never jumps, at the amplitude and polarity
// asked for, on the channels asked for.
TEST(WavWriter, SamplesFollowOnePhaseContinuousSine) {
  struct Case {
    unsigned rate, bits;
    WavFormat::Channels channels;
    unsigned amplitude;
    bool invert;
  };
  using C = WavFormat::Channels;
  const std::vector<Case> cases = {
      {44100, 16, C::kMono, 50, false},
      {48000, 16, C::kStereo, 100, false},
      {44100, 8, C::kStereo, 100, true},
      {48000, 8, C::kMono, 30, false},
      {44100, 16, C::kRightOnly, 25, true},
      {22050, 8, C::kRightOnly, 100, false},
  };
  const std::vector<Piece> pieces = testsignal();
  // Piece boundaries in exact time: every `per` divides 90000.
  const std::uint64_t kDenominator = 90000;
  for (const Case &c : cases) {
    WavFormat f;
    f.rate = c.rate;
    f.bits = c.bits;
    f.channels = c.channels;
    f.amplitude = c.amplitude;
    f.invert = c.invert;
    const std::string wav = render(pieces, f);
    const std::string label = std::to_string(c.rate) + "/" +
                              std::to_string(c.bits) + "/" +
                              std::to_string(c.amplitude);
    const double full = c.bits == 16 ? 32767 : 127;
    const double peak = full * c.amplitude / 100 * (c.invert ? -1 : 1);
    // Table and rounding errors: a few steps at 16 bits, one at 8.
    const double tolerance = c.bits == 16 ? 4 : 1;

    double phase = 0;        // in turns
    std::uint64_t time = 0;  // in 1/90000 s
    std::uint64_t sample = 0;
    double worst = 0;
    for (const Piece &p : pieces) {
      time += p.n * (kDenominator / p.per);
      const std::uint64_t end =
          (time * c.rate + kDenominator - 1) / kDenominator;
      const double hz = p.tone == Tone::kMark ? 5327 : 3995;
      for (; sample < end; ++sample) {
        const double ideal = peak * std::sin(2 * kPi * phase);
        for (unsigned ch = 0; ch < f.channelcount(); ++ch) {
          const int got = sampleat(wav, f, sample, ch);
          if (c.channels == C::kRightOnly && ch == 0) {
            ASSERT_EQ(got, 0) << label << " sample " << sample;
          } else {
            worst = std::max(worst, std::fabs(got - ideal));
          }
        }
        phase += hz / c.rate;
        phase -= std::floor(phase);
      }
    }
    EXPECT_EQ(sample * f.framebytes(), le(wav, 40, 4)) << label;
    EXPECT_LE(worst, tolerance) << label;
    // Not trivially true: the peak was reached.
    int top = 0;
    for (std::uint64_t i = 0; i < sample; ++i)
      top = std::max(top, std::abs(sampleat(wav, f, i, f.channelcount() - 1)));
    EXPECT_GE(top, std::fabs(peak) * 0.99) << label;
  }
}

TEST(WavWriter, FinishReportsASignalThatDoesNotFillTheHeader) {
  const std::vector<Piece> pieces = testsignal();
  WavFormat f;
  const std::uint64_t samples = countsamples(pieces, f.rate);
  for (std::uint64_t declared : {samples - 1, samples + 1}) {
    std::ostringstream out;
    WavWriter writer(out, f, declared);
    for (const Piece &p : pieces) writer.play(p.tone, p.n, p.per);
    EXPECT_FALSE(writer.finish()) << declared;
    EXPECT_EQ(writer.written(), samples);
  }
}

// Takes `room` bytes, then fails every write.
class FullBuf : public std::streambuf {
 public:
  explicit FullBuf(size_t room) : room_(room) {}
  size_t taken = 0;

 protected:
  std::streamsize xsputn(const char *, std::streamsize n) override {
    const size_t take = std::min<size_t>(room_ - taken, n);
    taken += take;
    return static_cast<std::streamsize>(take);
  }
  int_type overflow(int_type) override { return traits_type::eof(); }

 private:
  size_t room_;
};

TEST(WavWriter, WriteFailureShowsInTheStreamAndStopsWriting) {
  const std::vector<Piece> pieces(1000, Piece{Tone::kMark, 1, 600});
  WavFormat f;
  FullBuf buf(100000);
  std::ostream out(&buf);
  WavWriter writer(out, f, countsamples(pieces, f.rate));
  for (const Piece &p : pieces) writer.play(p.tone, p.n, p.per);
  writer.finish();
  EXPECT_TRUE(out.bad());
  EXPECT_EQ(buf.taken, 100000u);
}

TEST(WavWriter, LongestTapeFitsTheSizeFields) {
  WavFormat mono16, stereo16, mono8;
  stereo16.channels = WavFormat::Channels::kStereo;
  mono8.bits = 8;
  for (const WavFormat &f : {mono16, stereo16, mono8}) {
    const std::uint64_t most = maxsamples(f);
    const std::uint64_t data = most * f.framebytes();
    EXPECT_LE(36 + data + data % 2, 0xFFFFFFFFu);
    const std::uint64_t more = (most + 1) * f.framebytes();
    EXPECT_GT(36 + more + more % 2, 0xFFFFFFFFu);
  }
}

}  // namespace
