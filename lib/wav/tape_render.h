// Tape render: tapewav's two passes over a CAS image, whatever holds the
// image and the audio.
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
#include <ostream>
#include <string>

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

#endif  // TAPEFAB_TAPE_RENDER_H_
