// Audio input: a recording read one channel at a time, in blocks, for
// tapescan.
//
// Built with libsndfile (audio_input_sndfile.cpp, whenever its headers are
// there at build time), it reads any file libsndfile reads (WAV of 8, 16, 24
// or 32 bits or float, FLAC, MP3, AIFF, ...); built without it
// (audio_input_wav.cpp), WAV files alone, through our own reader
// (wav_input.h), the same samples for the same file.  Mono or with several
// channels; samples come back as floats in [-1, 1].  Memory is one block
// whatever the recording's length.  Nothing here prints: failures come back
// as text for the caller to report.
#ifndef TAPEFAB_AUDIO_INPUT_H_
#define TAPEFAB_AUDIO_INPUT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "audio_format.h"

class AudioInput : public AudioFormat {
 public:
  AudioInput();
  ~AudioInput();
  AudioInput(const AudioInput &) = delete;
  AudioInput &operator=(const AudioInput &) = delete;

  // The kinds of file this build reads, in words for --help: "WAV, FLAC,
  // ..." or "WAV".
  static const char *formats();
  // "" with libsndfile; without it, lines (each ending in a newline)
  // saying what that leaves out.
  static const char *limits();

  // Opens `path`; "" or what went wrong.
  std::string open(const std::string &path);

  // rate_hz(), channels(), frames(), seekable(), description(): what
  // the file holds, once it is open (AudioFormat).

  // Reads the next block of channel `channel` (0 = the first) into
  // `samples`; an empty block at the end.  False on a read error, with
  // `error` set.
  bool read(unsigned channel, std::vector<float> &samples, std::string &error);

  // Back to the first frame; false when the input cannot be sought.
  bool rewind();

 private:
  struct Source;  // the open file, as the build reads it
  std::unique_ptr<Source> source_;
};

#endif  // TAPEFAB_AUDIO_INPUT_H_
