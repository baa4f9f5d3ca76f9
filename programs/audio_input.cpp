/*
 * Opens a recording with libsndfile and hands out one channel of it in blocks. open() must succeed
 * before read() or rewind(), as both use its handle; read() takes whole frames of all channels
 * into a shared buffer and picks one sample from each.
 */
#include "audio_input.h"

#include <sndfile.h>

namespace {

// Frames read at a time: 93 ms at 44100 Hz.
const sf_count_t kBlockFrames = 4096;

std::string describe(int format) {
  SF_FORMAT_INFO info;
  info.format = format & SF_FORMAT_TYPEMASK;
  std::string text =
      sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0
          ? info.name
          : "audio";
  // Keeps the first word of libsndfile's name for the container, "WAV" from "WAV (Microsoft)"; a
  // name without a space stays whole.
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

AudioInput::~AudioInput() {
  if (file_ != nullptr) sf_close(file_);
}

std::string AudioInput::open(const std::string &path) {
  SF_INFO info{};
  file_ = sf_open(path.c_str(), SFM_READ, &info);
  // A failed open leaves no handle to ask, and libsndfile gives its error for a null one.
  if (file_ == nullptr) return sf_strerror(nullptr);
  rate_ = static_cast<unsigned>(info.samplerate);
  channels_ = static_cast<unsigned>(info.channels);
  frames_ = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
  seekable_ = info.seekable != 0;
  description_ = describe(info.format);
  // Integer samples scaled to [-1, 1) whatever their width.
  sf_command(file_, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
  return "";
}

bool AudioInput::read(unsigned channel, std::vector<float> &samples,
                      std::string &error) {
  frames_buffer_.resize(static_cast<std::size_t>(kBlockFrames) * channels_);
  const sf_count_t got =
      sf_readf_float(file_, frames_buffer_.data(), kBlockFrames);
  samples.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  // Samples are interleaved: in stereo, frame 2 of channel 1 is at 2 * 2 + 1 = 5. `channel` must
  // be below channels_.
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = frames_buffer_[i * channels_ + channel];
  // A short block is normal at the end, so only sf_error() tells a failure from it.
  if (got < kBlockFrames && sf_error(file_) != SF_ERR_NO_ERROR) {
    error = sf_strerror(file_);
    return false;
  }
  return true;
}

bool AudioInput::rewind() {
  return seekable_ && sf_seek(file_, 0, SEEK_SET) == 0;
}
