// WAV writer: turns a tape signal into PCM audio in a WAV file.
//
// The file is a 44-byte header followed by the samples:
//
//   "RIFF" size "WAVE"
//   "fmt " 16  format 1 (PCM), channels, rate, bytes a second, bytes a
//              frame, bits a sample
//   "data" size  samples, low byte first; 8-bit samples are unsigned
//              around 128, 16-bit ones signed around 0; a pad byte follows
//              an odd-sized data chunk
//
// every number little-endian.  The sizes go into the header first, so the
// caller counts the samples beforehand (a SampleCounter fed the same signal)
// and the writer streams straight through: nothing is ever sought back to,
// and the output can be a pipe.
//
// Each tone is a sine at its frequency whose phase runs on across every tone
// change, so there is no click at a bit edge.  Durations are summed exactly
// enough (a 32-bit binary fraction of a sample) that a long tape neither
// drifts nor loses a bit: a piece covers the samples from the one at or after
// its start time up to the one before its end time.
//
// Memory is fixed: a sine table and an output buffer.  Write failures show
// in the stream's state, which the caller checks; nothing here prints.
#ifndef TAPEFAB_WAV_WRITER_H_
#define TAPEFAB_WAV_WRITER_H_

#include <cstdint>
#include <ostream>
#include <vector>

#include "tape_signal.h"

// The tones of POKEY's two-tone mode as the OS sets it up (AUDF1 = 5 for
// mark, AUDF2 = 7 for space, NTSC clock).
const unsigned kMarkHz = 5327;
const unsigned kSpaceHz = 3995;

const std::uint64_t kWavHeaderLength = 44;

struct WavFormat {
  enum class Channels {
    kMono,
    kStereo,     // the signal on both channels
    kRightOnly,  // the signal on the right channel, the left one silent
  };
  unsigned rate = 44100;  // samples a second
  unsigned bits = 16;     // 8 or 16
  Channels channels = Channels::kMono;
  unsigned amplitude = 50;  // peak, in percent of full scale (1 to 100)
  bool invert = false;      // negative half-wave first

  unsigned channelcount() const { return channels == Channels::kMono ? 1 : 2; }
  unsigned framebytes() const { return channelcount() * bits / 8; }
};

// The file's 44-byte header for `samples` frames at `format`, into
// `header`; the RIFF size counts the pad byte an odd-sized data chunk
// takes after the samples.
void wavheader(const WavFormat &format, std::uint64_t samples,
               unsigned char *header);

// The most samples a WAV file of `format` can hold: its size fields are 32
// bits wide.
std::uint64_t maxsamples(const WavFormat &format);

// Sums durations into whole samples.  The time is kept as whole samples and
// a 32-bit fraction of one, and a duration's fraction is cut to that
// precision, so a tape of millions of pieces is off by far less than one
// sample; what matters more is that every clock given the same pieces
// counts the same samples.
class SampleClock {
 public:
  explicit SampleClock(unsigned rate) : rate_(rate) {}

  // Moves on by n / per seconds; returns the samples that fall in that span.
  std::uint64_t advance(std::uint32_t n, std::uint32_t per);

  // The samples so far: those before the current time.
  std::uint64_t samples() const { return whole_ + (fraction_ != 0 ? 1 : 0); }

 private:
  std::uint64_t rate_;
  std::uint64_t whole_ = 0;
  std::uint32_t fraction_ = 0;
};

// A sink that only counts the samples a signal takes.
class SampleCounter : public ToneSink {
 public:
  explicit SampleCounter(unsigned rate) : clock_(rate) {}
  void play(Tone, std::uint32_t n, std::uint32_t per) override {
    clock_.advance(n, per);
  }
  std::uint64_t samples() const { return clock_.samples(); }

 private:
  SampleClock clock_;
};

class WavWriter : public ToneSink {
 public:
  // Writes the header of a file of `samples` sample frames to `out`.
  // `format` must be valid and `samples` at most maxsamples(format).
  WavWriter(std::ostream &out, const WavFormat &format, std::uint64_t samples);

  // The samples alone, from frame `from` on: no header and no pad byte, the
  // bytes of the file's data after its first `from` frames.  The frames
  // before `from` are counted and the sine's phase runs on through them,
  // so what is written is exactly the whole file's from there: a player
  // that starts anywhere in the tape gets the tape's own samples.
  WavWriter(std::ostream &out, const WavFormat &format, std::uint64_t samples,
            std::uint64_t from);

  void play(Tone tone, std::uint32_t n, std::uint32_t per) override;

  // Writes what is still buffered, and the pad byte if any (a whole file's).
  // False when the signal played did not take exactly the samples the header
  // declares (the file would lie about its length); write errors show in the
  // stream.
  bool finish();

  std::uint64_t written() const { return written_; }

 private:
  void synthesize(std::uint32_t increment, std::uint64_t count);
  void flush();

  std::ostream &out_;
  WavFormat format_;
  std::uint64_t declared_;
  std::uint64_t written_ = 0;
  std::uint64_t skip_;  // frames still to count without writing them
  bool whole_;          // the whole file: header and pad byte
  SampleClock clock_;
  std::uint32_t phase_ = 0;  // of the sine, in 1/2^32 turns
  std::uint32_t markstep_;   // phase increments a sample
  std::uint32_t spacestep_;
  // The frame to write at each phase, as its bytes in the file: every
  // channel's sample, already scaled, inverted and encoded.
  std::vector<unsigned char> frames_;
  std::vector<unsigned char> buffer_;
  std::size_t used_ = 0;
};

#endif  // TAPEFAB_WAV_WRITER_H_
