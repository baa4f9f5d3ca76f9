// What an audio input holds, as it says once it is open: its rate, its
// channels, its length and its kind.  WavInput and AudioInput both say it.
#ifndef TAPEFAB_AUDIO_FORMAT_H_
#define TAPEFAB_AUDIO_FORMAT_H_

#include <cstdint>
#include <string>

class AudioFormat {
 public:
  unsigned rate_hz() const { return rate_; }
  unsigned channels() const { return channels_; }
  std::uint64_t frames() const { return frames_; }
  bool seekable() const { return seekable_; }
  // The file's kind in libsndfile's words, e.g. "WAV, 16-bit" or
  // "WAVEX, 24-bit".
  std::string description() const { return description_; }

 protected:
  unsigned rate_ = 0;
  unsigned channels_ = 0;
  std::uint64_t frames_ = 0;
  bool seekable_ = false;
  std::string description_;
};

#endif  // TAPEFAB_AUDIO_FORMAT_H_
