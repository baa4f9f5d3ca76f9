/*
 * Turns tones into sine samples and streams them out as WAV bytes. A clock converts each duration
 * to a sample count, a phase steps that many times through a table of ready-encoded frames, and a
 * fixed buffer gathers them for the stream. Clock and phase carry over between pieces, so these
 * must come in tape order, with finish() last to send what is left in the buffer.
 */
#include "wav_writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const unsigned kSineBits = 16;  // 65536 phases: errors below -80 dB
const std::size_t kSineLength = std::size_t{1} << kSineBits;
const unsigned kPhaseShift = 32 - kSineBits;
const std::size_t kBufferBytes = 1 << 16;  // a few system calls a second
const std::uint16_t kPcmFormat = 1;        // WAVE_FORMAT_PCM
const std::uint32_t kFmtLength = 16;       // the PCM "fmt " body
const double kPi = 3.14159265358979323846;

// Full scale: the largest sample that both polarities can reach.
const double kFull16 = 32767.0;
const double kFull8 = 127.0;
const int kCentre8 = 128;  // 8-bit WAV samples are unsigned

void put16(unsigned char *p, unsigned value) {
  p[0] = static_cast<unsigned char>(value & 0xFF);
  p[1] = static_cast<unsigned char>((value >> 8) & 0xFF);
}

void put32(unsigned char *p, std::uint32_t value) {
  put16(p, value & 0xFFFF);
  put16(p + 2, value >> 16);
}

// The fraction of a turn per sample, scaled by 2^32 and rounded to nearest: 5327 Hz at 44100 gives
// 518804779.72, so 518804780. The shift needs 64 bits.
std::uint32_t phasestep(unsigned hz, unsigned rate) {
  return static_cast<std::uint32_t>(
      (static_cast<std::uint64_t>(hz) << 32) / rate +
      ((((static_cast<std::uint64_t>(hz) << 32) % rate) * 2 >= rate) ? 1 : 0));
}

// Going straight to the stream buffer bypasses the stream's own error handling, so a short write
// has to be recorded by hand for the caller to see it.
void putbytes(std::ostream &out, const unsigned char *bytes, std::size_t n) {
  if (n == 0 || out.fail()) return;
  const std::streamsize want = static_cast<std::streamsize>(n);
  if (out.rdbuf()->sputn(reinterpret_cast<const char *>(bytes), want) != want)
    out.setstate(std::ios::badbit);
}

}  // namespace

std::uint64_t maxsamples(const WavFormat &format) {
  // The RIFF size counts everything after its own field: 36 header bytes,
  // the data and the pad byte.
  const std::uint64_t room = 0xFFFFFFFFull - (kWavHeaderLength - 8) - 1;
  // For 16-bit mono, 4294967258 bytes of room make 2147483629 frames.
  return room / format.framebytes();
}

// At 44100, one bit at 600 baud is 73.5 samples. The first call leaves a fraction of one half and
// returns 74; the second carries it into `whole_`, 147 in all, and returns 73.
std::uint64_t SampleClock::advance(std::uint32_t n, std::uint32_t per) {
  const std::uint64_t before = samples();
  const std::uint64_t span = n * rate_;  // in units of 1/per sample
  const std::uint64_t fraction =
      fraction_ + (((span % per) << 32) / per);  // below 2^33
  whole_ += span / per + (fraction >> 32);
  fraction_ = static_cast<std::uint32_t>(fraction);
  return samples() - before;
}

WavWriter::WavWriter(std::ostream &out, const WavFormat &format,
                     std::uint64_t samples, std::uint64_t from)
    : out_(out),
      format_(format),
      declared_(samples),
      skip_(from),
      whole_(false),
      clock_(format.rate),
      markstep_(phasestep(kMarkHz, format.rate)),
      spacestep_(phasestep(kSpaceHz, format.rate)),
      buffer_(kBufferBytes) {
  // One sample of the sine at each phase, then the frame it makes.
  const double scale = format.amplitude / 100.0 * (format.invert ? -1 : 1);
  const std::size_t frame = format.framebytes();
  frames_.resize(kSineLength * frame);
  for (std::size_t i = 0; i < kSineLength; ++i) {
    const double sine = scale * std::sin(2 * kPi * i / kSineLength);
    unsigned char sample[2], silence[2];
    if (format.bits == 16) {
      // The cast wraps negative values into two's complement: at amplitude 50 the trough is
      // -16384, stored as 0xC000.
      put16(sample,
            static_cast<std::uint16_t>(std::lround(kFull16 * sine)) & 0xFFFF);
      put16(silence, 0);
    } else {
      // At amplitude 50 the samples run from 64 to 192.
      sample[0] =
          static_cast<unsigned char>(kCentre8 + std::lround(kFull8 * sine));
      silence[0] = kCentre8;
    }
    const std::size_t width = format.bits / 8;
    unsigned char *p = frames_.data() + i * frame;
    switch (format.channels) {
      case WavFormat::Channels::kMono:
        std::copy_n(sample, width, p);
        break;
      case WavFormat::Channels::kStereo:
        std::copy_n(sample, width, p);
        std::copy_n(sample, width, p + width);
        break;
      case WavFormat::Channels::kRightOnly:
        std::copy_n(silence, width, p);
        std::copy_n(sample, width, p + width);
        break;
    }
  }
}

void wavheader(const WavFormat &format, std::uint64_t samples,
               unsigned char *header) {
  const std::uint64_t data = samples * format.framebytes();
  const std::uint32_t pad = data % 2;
  std::copy_n("RIFF", 4, header);
  // Three 8-bit mono frames give 36 + 3 + 1 = 40 here, while the "data" size below stays 3,
  // without the pad byte. The casts lose nothing as long as `samples` is within maxsamples().
  put32(header + 4,
        static_cast<std::uint32_t>(kWavHeaderLength - 8 + data + pad));
  std::copy_n("WAVEfmt ", 8, header + 8);
  put32(header + 16, kFmtLength);
  put16(header + 20, kPcmFormat);
  put16(header + 22, format.channelcount());
  put32(header + 24, format.rate);
  put32(header + 28, format.rate * format.framebytes());
  put16(header + 32, format.framebytes());
  put16(header + 34, format.bits);
  std::copy_n("data", 4, header + 36);
  put32(header + 40, static_cast<std::uint32_t>(data));
}

WavWriter::WavWriter(std::ostream &out, const WavFormat &format,
                     std::uint64_t samples)
    : WavWriter(out, format, samples, 0) {
  // The header only goes into the buffer here and leaves with the first flush.
  whole_ = true;
  wavheader(format, samples, buffer_.data());
  used_ = kWavHeaderLength;
}

void WavWriter::play(Tone tone, std::uint32_t n, std::uint32_t per) {
  synthesize(tone == Tone::kMark ? markstep_ : spacestep_,
             clock_.advance(n, per));
}

// Empties the buffer even if the write failed, so synthesize() always finds room and can't loop
// forever.
void WavWriter::flush() {
  putbytes(out_, buffer_.data(), used_);
  used_ = 0;
}

namespace {

// Copies the frame of each phase, `width` bytes, into `out`: the loop that
// runs for every sample, so the width is fixed at compile time.
template <std::size_t width>
void fill(unsigned char *out, const unsigned char *frames, std::uint32_t &phase,
          std::uint32_t step, std::size_t n) {
  // The top 16 bits pick the table entry, and overflow at 2^32 is simply the start of the next
  // turn.
  std::uint32_t at = phase;
  for (std::size_t i = 0; i < n; ++i, out += width, at += step)
    std::memcpy(out, frames + (at >> kPhaseShift) * width, width);
  phase = at;
}

}  // namespace

void WavWriter::synthesize(std::uint32_t step, std::uint64_t count) {
  // Skipped frames count as well, so finish() compares the length of the whole tape wherever
  // writing began.
  written_ += count;
  if (skip_ > 0) {  // counted, not written: the phase moves on as in fill
    const std::uint64_t n = std::min(skip_, count);
    // Cutting the product to 32 bits drops whole turns only, so the phase ends where `n` single
    // steps would have taken it.
    phase_ += static_cast<std::uint32_t>(step * n);
    skip_ -= n;
    count -= n;
  }
  const std::size_t frame = format_.framebytes();
  while (count > 0) {
    // Makes room for at least one frame, so `n` below is never 0 and the loop moves on.
    if (used_ + frame > buffer_.size()) flush();
    const std::size_t n = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, (buffer_.size() - used_) / frame));
    unsigned char *p = buffer_.data() + used_;
    // Two bytes are either 16-bit mono or 8-bit stereo; the copy is the same for both.
    switch (frame) {
      case 1:
        fill<1>(p, frames_.data(), phase_, step, n);
        break;
      case 2:
        fill<2>(p, frames_.data(), phase_, step, n);
        break;
      default:
        fill<4>(p, frames_.data(), phase_, step, n);
        break;
    }
    used_ += n * frame;
    count -= n;
  }
}

bool WavWriter::finish() {
  if (whole_ && (declared_ * format_.framebytes()) % 2 != 0) {
    // The samples may have filled the buffer exactly, leaving no room for the pad byte.
    if (used_ == buffer_.size()) flush();
    buffer_[used_++] = 0;
  }
  flush();
  return written_ == declared_;
}
