// AudioInput through libsndfile: any file it reads.
#include <sndfile.h>

#include "audio_input.h"

// The interleaved buffer lives beside the handle so that its storage is reused from block to
// block. Replacing or destroying the Source closes the file; the null test covers a Source whose
// sf_open failed.
struct AudioInput::Source {
  SNDFILE *file = nullptr;
  std::vector<float> frames;
  ~Source() {
    if (file != nullptr) sf_close(file);
  }
};

namespace {

// Frames read at a time: 93 ms at 44100 Hz.
const sf_count_t kBlockFrames = 4096;

std::string describe(int format) {
  SF_FORMAT_INFO info;
  info.format = format & SF_FORMAT_TYPEMASK;
  // SFC_GET_FORMAT_INFO needs no open file, hence the null handle, and returns 0 on success.
  std::string text =
      sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0
          ? info.name
          : "audio";
  // Keeps the name up to its first space: "WAV (Microsoft)" gives "WAV". Without a space, find()
  // returns npos and the whole name stays.
  const std::string major = text.substr(0, text.find(' '));
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return major + ", 8-bit";
    case SF_FORMAT_PCM_16:
      return major + ", 16-bit";
    case SF_FORMAT_PCM_24:
      return major + ", 24-bit";
    case SF_FORMAT_PCM_32:
      return major + ", 32-bit";
    case SF_FORMAT_FLOAT:
      return major + ", float";
    case SF_FORMAT_DOUBLE:
      return major + ", double";
    default:
      return major;
  }
}

}  // namespace

AudioInput::AudioInput() = default;
AudioInput::~AudioInput() = default;

const char *AudioInput::formats() { return "WAV, FLAC, MP3, ..."; }
const char *AudioInput::limits() { return ""; }

std::string AudioInput::open(const std::string &path) {
  SF_INFO info{};
  source_.reset(new Source);
  source_->file = sf_open(path.c_str(), SFM_READ, &info);
  // With no handle to ask, the null argument fetches the error of the failed open. The format
  // fields are set only after this point.
  if (source_->file == nullptr) return sf_strerror(nullptr);
  rate_ = static_cast<unsigned>(info.samplerate);
  channels_ = static_cast<unsigned>(info.channels);
  frames_ = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
  seekable_ = info.seekable != 0;
  description_ = describe(info.format);
  // Integer samples scaled to [-1, 1) whatever their width.
  sf_command(source_->file, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  return "";
}

bool AudioInput::read(unsigned channel, std::vector<float> &samples,
                      std::string &error) {
  std::vector<float> &frames = source_->frames;
  // One frame holds a sample for each channel, so a stereo block takes 4096 * 2 = 8192 floats.
  frames.resize(static_cast<std::size_t>(kBlockFrames) * channels_);
  // This moves the file on for all channels at once, so reading another channel from the start
  // needs rewind() first.
  const sf_count_t got =
      sf_readf_float(source_->file, frames.data(), kBlockFrames);
  samples.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  // Picks one channel out of the interleaved frames: with two channels, frame 3 of channel 1 is
  // frames[3 * 2 + 1], or frames[7]. `channel` must be below channels_.
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = frames[i * channels_ + channel];
  // A short block is normal at the end of the file, so it counts as a failure only when libsndfile
  // also reports an error.
  if (got < kBlockFrames && sf_error(source_->file) != SF_ERR_NO_ERROR) {
    error = sf_strerror(source_->file);
    return false;
  }
  return true;
}

bool AudioInput::rewind() {
  // sf_seek returns the new position, 0 here, or -1 on failure. Testing seekable_ first also keeps
  // source_ from being used before any open.
  return seekable_ && sf_seek(source_->file, 0, SEEK_SET) == 0;
}
