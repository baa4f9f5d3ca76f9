// AudioInput without libsndfile: WAV files through our own reader.
#include <cerrno>
#include <cstring>
#include <fstream>

#include "audio_input.h"
#include "wav_input.h"

// `wav` reads on from `file` after its open, so the two are kept together; `file` is declared
// first and therefore outlives it.
struct AudioInput::Source {
  std::ifstream file;
  WavInput wav;
};

namespace {

// For --help and --version, as lines; one line in an error.
const char kLimits[] =
    "Built without libsndfile, this tapescan reads WAV files only; FLAC, MP3\n"
    "and other formats need libsndfile.\n";

// Rewords kLimits to stand in brackets after an error. It relies on that text starting with a
// capital B and ending in a full stop and a newline; the newline inside it becomes a space.
std::string limitsinline() {
  std::string text = kLimits;
  text[0] = 'b';
  text.pop_back();  // the newline
  text.pop_back();  // the full stop
  for (char &c : text)
    if (c == '\n') c = ' ';
  return text;
}

}  // namespace

AudioInput::AudioInput() = default;
AudioInput::~AudioInput() = default;

const char *AudioInput::formats() { return "WAV"; }
const char *AudioInput::limits() { return kLimits; }

std::string AudioInput::open(const std::string &path) {
  source_.reset(new Source);
  source_->file.open(path, std::ios::binary);
  if (!source_->file) return std::strerror(errno);
  const std::string problem = source_->wav.open(source_->file);
  // Only a problem for which foreign() holds gets the note about libsndfile; others are returned
  // as they are.
  if (!problem.empty())
    return source_->wav.foreign()
               ? problem + " (" + limitsinline() + ")"
               : problem;
  // Copies just the AudioFormat part of the reader, so rate_hz() and the rest answer for this
  // file. A failed open returns before this.
  AudioFormat::operator=(source_->wav);
  return "";
}

bool AudioInput::read(unsigned channel, std::vector<float> &samples,
                      std::string &error) {
  return source_->wav.read(channel, samples, error);
}

// source_ is used unchecked here and in read(), so open() must come first.
bool AudioInput::rewind() { return source_->wav.rewind(); }
