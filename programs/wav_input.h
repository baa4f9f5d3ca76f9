// WAV input of our own: a WAV file read from a stream, one channel of it at
// a time, in blocks, with no library.  What tapescan reads through when it
// is built without libsndfile; its samples are libsndfile's, bit for bit
// (tests/unit/wav_input_test.cpp holds it to that).
//
// It reads RIFF WAVE files of PCM samples of up to 8 bits (unsigned) or 9
// to 32 bits (signed, in containers of 2, 3 or 4 bytes), or of 32- or 64-bit
// float, with any number of channels up to 1024, the format given plainly
// or as WAVE_FORMAT_EXTENSIBLE; any other chunk is skipped.  PCM samples are
// scaled to [-1, 1) by their container's width, float ones passed as they
// are.  A data chunk that claims more than the file holds is read up to the
// file's end, whole frames only.  Memory is one block whatever the file's
// length.  Nothing here prints: failures come back as text.
#ifndef TAPEFAB_WAV_INPUT_H_
#define TAPEFAB_WAV_INPUT_H_

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "audio_format.h"

class WavInput : public AudioFormat {
 public:
  // Reads the header from `in`, which must outlive this reader, and leaves
  // it at the first sample.  "" or what is wrong; foreign() then tells
  // whether the file is audio of another kind (another format, or a WAV of
  // another encoding) rather than a broken or truncated WAV.
  std::string open(std::istream &in);
  bool foreign() const { return foreign_; }

  // rate_hz(), channels(), frames(), seekable(), description(): what
  // the file holds, once it is open (AudioFormat).

  // Reads the next block of channel `channel` (0 = the first) into
  // `samples`; an empty block at the end.  False on a read error, with
  // `error` set.
  bool read(unsigned channel, std::vector<float> &samples, std::string &error);

  // Back to the first frame; false when the input cannot be sought.
  bool rewind();

 private:
  std::istream *in_ = nullptr;
  bool foreign_ = false;
  bool float_ = false;     // IEEE float samples, else PCM
  unsigned bytes_ = 0;     // a sample's container
  std::streamoff start_ = 0;  // of the first sample
  std::uint64_t left_ = 0;    // frames still to read
  std::vector<unsigned char> buffer_;
};

#endif  // TAPEFAB_WAV_INPUT_H_
