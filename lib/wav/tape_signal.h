// Tape signal: what a cassette recorder plays for each chunk of a CAS image.
//
// The Atari's cassette signal is two tones (FSK): mark for a 1 bit and for
// the carrier between records, space for a 0 bit.  Each chunk becomes a run
// of (tone, duration) pieces handed to a ToneSink:
//
//   "data"  aux ms of mark, then every body byte as 10 bits at the current
//           rate: a start bit (space), 8 data bits low bit first, a stop bit
//           (mark)
//   "fsk "  aux ms of mark, then the body's 16-bit little-endian lengths in
//           units of 0.1 ms, alternating space and mark, starting with space
//   "baud"  no sound; sets the bit rate of the "data" chunks after it
//   "FUJI"  no sound
//
// A duration is given as n / per seconds, exactly, so that whoever turns the
// pieces into samples does all the rounding in one place.  Nothing here
// prints or writes.
#ifndef TAPEFAB_TAPE_SIGNAL_H_
#define TAPEFAB_TAPE_SIGNAL_H_

#include <cstdint>

#include "cas_reader.h"

// The recorder's bit rate before any "baud" chunk: the Atari OS's 600 baud.
const unsigned kDefaultBaud = 600;

enum class Tone { kMark, kSpace };

class ToneSink {
 public:
  virtual ~ToneSink() = default;
  // `tone` for n / per seconds; per is never 0.
  virtual void play(Tone tone, std::uint32_t n, std::uint32_t per) = 0;
};

class TapeSignal {
 public:
  explicit TapeSignal(ToneSink &sink) : sink_(sink) {}

  // Plays one chunk, in tape order.
  void play(const CasChunk &chunk);

  unsigned baud() const { return baud_; }

 private:
  void gap(unsigned ms);

  ToneSink &sink_;
  unsigned baud_ = kDefaultBaud;
};

#endif  // TAPEFAB_TAPE_SIGNAL_H_
