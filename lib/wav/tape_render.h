// Tape render: tapewav's two passes over a CAS image, whatever holds the
// image and the audio, and the same render a piece at a time.
//
// The first pass (measuretape) checks every chunk, warns about "data"
// chunks that are no cassette record and counts the samples the tape
// takes, before any output exists: a bad image leaves nothing behind and
// the WAV header can carry its true sizes.  The second pass (rendertape)
// plays the chunks into a WavWriter.  Both say their messages through
// `say`, without the program's name in front; the caller prints them.
#ifndef TAPEFAB_TAPE_RENDER_H_
#define TAPEFAB_TAPE_RENDER_H_

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "cas_reader.h"
#include "tape_signal.h"
#include "wav_writer.h"

using SayLine = std::function<void(const std::string &)>;

// "offset 45": where in the image a message points.
std::string offsettext(std::uint64_t offset);

// "0:02:05": a play time of `samples` at `rate`.
std::string playtime(std::uint64_t samples, unsigned rate);

// The first pass over the image `in` (named `name` in the messages):
// counts into `samples` the frames the tape takes at `format`.  False
// after a message, when the image is broken or too long for one WAV file.
bool measuretape(std::istream &in, const std::string &name,
                 const WavFormat &format, std::uint64_t &samples,
                 const SayLine &say);

enum class RenderStatus {
  kDone,          // every sample written (write errors show in `out`)
  kImageFault,    // the image broke: said
  kImageChanged,  // it played to another length than measured: said
  kWriteFailed,   // `out` failed; the caller says why
};

// The second pass: the WAV file of `samples` frames (measuretape's count)
// on `out`.  `progress` is told the frames written after each chunk.
RenderStatus rendertape(std::istream &in, const std::string &name,
                        const WavFormat &format, std::uint64_t samples,
                        std::ostream &out, const SayLine &say,
                        const std::function<void(std::uint64_t)> &progress);

// The render's samples in pieces, from any frame on: what a player renders
// as it plays, holding a few seconds of audio instead of the whole tape.
// The pieces read from frame F on are the bytes of rendertape's WAV file
// from its data's frame F on, exactly.  `in` is an image measuretape has
// passed at `format`, counting `samples`; each seek reads it again from its
// start (skipping through the signal before the frame costs no samples),
// so it must stay as it is while the stream lives.
class TapeStream {
 public:
  TapeStream(std::istream &in, const WavFormat &format, std::uint64_t samples);

  // The next read starts at frame `from` (the tape's length at most).
  void seek(std::uint64_t from);

  // The frame the next read starts at.
  std::uint64_t position() const { return position_; }

  // Appends the next `frames` frames (fewer where the tape ends) to `out`,
  // as the WAV file's data holds them.  kDone, or a fault said through
  // `say` (kImageFault, kImageChanged); `name` is the image's in it.
  RenderStatus read(std::uint64_t frames, std::vector<unsigned char> &out,
                    const std::string &name, const SayLine &say);

 private:
  // What the writer has written and the reads have not taken yet.
  class Pending : public std::streambuf {
   public:
    std::vector<unsigned char> bytes;

   protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char *s, std::streamsize n) override;
  };

  std::istream &in_;
  WavFormat format_;
  std::uint64_t samples_;
  std::uint64_t position_ = 0;
  Pending pending_;
  std::size_t taken_ = 0;  // bytes of pending_ the reads have taken
  std::ostream out_{&pending_};
  std::unique_ptr<CasReader> reader_;
  std::unique_ptr<WavWriter> writer_;
  std::unique_ptr<TapeSignal> signal_;
  bool ended_ = false;  // the image's chunks all played
};

#endif  // TAPEFAB_TAPE_RENDER_H_
