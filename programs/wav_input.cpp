/*
 * Parses a RIFF WAVE header from a stream, then turns one channel of its interleaved samples into
 * floats, block by block. open walks the chunks up to "data", checks the format and sets the frame
 * count and sample width that read relies on, so it has to succeed before read or rewind is
 * called. read consumes whole frames and lowers left_; rewind restores the stream position and
 * left_ together. The channels share that one position, so reading the same frames for another
 * channel takes a rewind first.
 */
#include "wav_input.h"

#include <cstring>

namespace {

// Frames read at a time: 93 ms at 44100 Hz, as libsndfile's reader reads.
const std::uint64_t kBlockFrames = 4096;
const unsigned kMaxChannels = 1024;  // libsndfile's limit too
const std::uint16_t kPcm = 1;        // WAVE_FORMAT_PCM
const std::uint16_t kFloat = 3;      // WAVE_FORMAT_IEEE_FLOAT
const std::uint16_t kExtensible = 0xFFFE;
const std::size_t kFmtLength = 16;          // the plain "fmt " body
const std::size_t kExtensibleLength = 40;   // with cbSize and the sub-format
// The sub-format GUID's bytes after its first two, the format tag:
// {0000xxxx-0000-0010-8000-00AA00389B71}.
const unsigned char kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                     0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Starts from the highest byte, so the bytes 0x44 0xAC give 0xAC44, or 44100. The result holds 32
// bits, hence n is at most 4.
std::uint32_t le(const unsigned char *p, int n) {
  std::uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// What a file that is no RIFF WAVE is, by its first bytes (`n` of them).
std::string otherkind(const unsigned char *p, std::size_t n) {
  const auto starts = [&](const char *magic, std::size_t at = 0) {
    const std::size_t len = std::strlen(magic);
    // The length test comes first so that bytes the short read did not fill are not compared.
    return n >= at + len && std::memcmp(p + at, magic, len) == 0;
  };
  if (starts("fLaC")) return "FLAC audio, not WAV";
  // An MP3 frame's header: the sync bits, a version that is not the
  // reserved one, layer III, a bit rate and a sample rate that are not.
  if (starts("ID3") ||
      (n >= 3 && p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 &&
       (p[1] & 0x18) != 0x08 && (p[1] & 0x06) == 0x02 &&
       (p[2] & 0xF0) != 0xF0 && (p[2] & 0xF0) != 0 && (p[2] & 0x0C) != 0x0C))
    return "MP3 audio, not WAV";
  if (starts("OggS")) return "Ogg audio, not WAV";
  if (starts("FORM") && (starts("AIFF", 8) || starts("AIFC", 8)))
    return "AIFF audio, not WAV";
  if (starts(".snd")) return "Sun audio (AU), not WAV";
  if (starts("caff")) return "Core Audio (CAF), not WAV";
  if (starts("RIFX")) return "big-endian WAV (RIFX), not plain WAV";
  if (starts("RF64")) return "RF64 WAV, not plain WAV";
  if (starts("RIFF") && n >= 12)
    return "a RIFF file of another kind ('" +
           std::string(reinterpret_cast<const char *>(p) + 8, 4) +
           "'), not WAV";
  return "not a WAV file";
}

std::string encoding(std::uint16_t tag) {
  switch (tag) {
    case 0x0002: return "MS ADPCM";
    case 0x0006: return "A-law";
    case 0x0007: return "mu-law";
    case 0x0011: return "IMA ADPCM";
    case 0x0031: return "GSM 6.10";
    case 0x0050: return "MPEG";
    case 0x0055: return "MP3";
    default: return "";
  }
}

}  // namespace

std::string WavInput::open(std::istream &in) {
  in_ = &in;
  foreign_ = false;
  // The length, when the input can be sought (a file, not a pipe).
  const std::streampos base = in.tellg();
  std::uint64_t length = 0;
  seekable_ = false;
  // tellg gives -1 on an input that cannot be sought; seekable_ then stays false and length, still
  // 0, must not be used.
  if (base != std::streampos(-1)) {
    in.seekg(0, std::ios::end);
    const std::streampos end = in.tellg();
    in.seekg(base);
    if (in && end != std::streampos(-1) && end >= base) {
      seekable_ = true;
      length = static_cast<std::uint64_t>(end - base);
    }
    // A failed seek leaves the fail bit set, and with it the header read below would get nothing.
    in.clear();
  }
  std::uint64_t at = 0;  // bytes read so far
  const auto get = [&](unsigned char *p, std::size_t n) {
    in.read(reinterpret_cast<char *>(p), static_cast<std::streamsize>(n));
    // A short read sets the fail bit but still delivers bytes, so the count is what matters. It
    // also keeps `at` true for the truncation message.
    const auto got = static_cast<std::size_t>(in.gcount());
    at += got;
    return got;
  };
  const auto truncated = [&](const std::string &where) {
    return "truncated WAV file: it ends at byte " + std::to_string(at) +
           ", " + where;
  };

  unsigned char riff[12];
  const std::size_t got = get(riff, sizeof riff);
  // Four bytes are enough to recognise RIFF, so a file of 4 to 11 bytes that starts with it is
  // reported as cut short, with foreign_ left false.
  if (got < sizeof riff && got >= 4 && std::memcmp(riff, "RIFF", 4) == 0)
    return truncated("inside its header");
  if (got < sizeof riff || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0) {
    foreign_ = true;
    return otherkind(riff, got);
  }

  bool havefmt = false;
  std::uint16_t tag = 0;
  unsigned bits = 0;
  bool extensible = false;
  std::uint32_t datasize = 0;
  for (;;) {
    unsigned char head[8];
    if (get(head, sizeof head) < sizeof head)
      return truncated(havefmt ? "with no \"data\" chunk"
                               : "with no \"fmt \" chunk");
    const std::string id(reinterpret_cast<const char *>(head), 4);
    const std::uint32_t size = le(head + 4, 4);
    if (id == "data") {
      if (!havefmt) return "WAV file with its data before its \"fmt \" chunk";
      datasize = size;
      break;
    }
    std::uint64_t skip = size + (size & 1);  // chunks are padded to words
    // Only the first "fmt " chunk counts; a later one is skipped like any unknown chunk.
    if (id == "fmt " && !havefmt) {
      if (size < kFmtLength)
        return "WAV file with a \"fmt \" chunk of " + std::to_string(size) +
               " bytes (16 or more expected)";
      unsigned char fmt[kExtensibleLength] = {};
      // At most 40 bytes are read, and what remains stays in skip: a body of 41 bytes has a skip
      // of 42 with its pad byte, which leaves 2.
      const std::size_t want = size < kExtensibleLength ? size
                                                        : kExtensibleLength;
      if (get(fmt, want) < want) return truncated("inside its \"fmt \" chunk");
      skip -= want;
      havefmt = true;
      tag = static_cast<std::uint16_t>(le(fmt, 2));
      channels_ = le(fmt + 2, 2);
      rate_ = le(fmt + 4, 4);
      bits = le(fmt + 14, 2);
      if (tag == kExtensible) {
        extensible = true;
        if (want < kExtensibleLength)
          return "WAVE_FORMAT_EXTENSIBLE file with a \"fmt \" chunk of " +
                 std::to_string(size) + " bytes (40 expected)";
        // The extensible tag only announces a sub-format. The real tag is the first two bytes of
        // the GUID at offset 24, and it means something only if the other 14 match kGuidTail.
        tag = static_cast<std::uint16_t>(le(fmt + 24, 2));
        if (std::memcmp(fmt + 26, kGuidTail, sizeof kGuidTail) != 0) {
          foreign_ = true;
          return "WAVE_FORMAT_EXTENSIBLE file of an unknown sub-format";
        }
      }
    }
    std::uint64_t skipped = 0;
    if (seekable_) {
      // Seeking past the end of a file can succeed, so the distance is capped at what is left; the
      // shortfall then shows as truncation below.
      skipped = skip < length - at ? skip : length - at;
      in.seekg(static_cast<std::streamoff>(skipped), std::ios::cur);
    } else {
      // A pipe has to be read through to move on, and gcount tells how much was really there.
      in.ignore(static_cast<std::streamsize>(skip));
      skipped = static_cast<std::uint64_t>(in.gcount());
    }
    at += skipped;
    if (skipped < skip) return truncated("inside its \"" + id + "\" chunk");
  }

  if (tag != kPcm && tag != kFloat) {
    foreign_ = true;
    const std::string name = encoding(tag);
    return "WAV of " + (name.empty() ? "format " : name + " samples, format ") +
           std::to_string(tag) + ", not PCM or float";
  }
  if (channels_ == 0) return "WAV file with no channels";
  if (channels_ > kMaxChannels)
    return "WAV file with " + std::to_string(channels_) +
           " channels (1024 at most)";
  if (rate_ == 0 || rate_ > 0x7FFFFFFFu)
    return "WAV file with a rate of " + std::to_string(rate_) + " Hz";
  float_ = tag == kFloat;
  const std::string kind = extensible ? "WAVEX, " : "WAV, ";
  if (float_) {
    if (bits != 32 && bits != 64)
      return "WAV file of " + std::to_string(bits) +
             "-bit float samples (32 or 64 expected)";
    bytes_ = bits / 8;
    description_ = kind + (bits == 32 ? "float" : "double");
  } else {
    if (bits == 0 || bits > 32)
      return "WAV file of " + std::to_string(bits) +
             "-bit samples (1 to 32 expected)";
    // Rounds up to whole bytes: 12-bit samples sit in 2 bytes and are described as 16-bit.
    bytes_ = (bits + 7) / 8;
    description_ = kind + std::to_string(bytes_ * 8) + "-bit";
  }

  // base is added because `at` counts from where the stream stood when open was called, which need
  // not be the file's start.
  start_ = seekable_ ? static_cast<std::streamoff>(base) +
                           static_cast<std::streamoff>(at)
                     : 0;
  // Whole frames of the data chunk, up to the file's end when it claims
  // more than the file holds (a recording cut short, or a header written
  // before the length was known).
  std::uint64_t bytes = datasize;
  if (seekable_ && bytes > length - at) bytes = length - at;
  // The checks above keep the divisor from being zero. With 403 bytes left of 16-bit stereo, 4
  // bytes a frame, this gives 100 frames and the last 3 bytes are dropped. For a pipe the header's
  // claim stands until read comes up short.
  frames_ = bytes / (static_cast<std::uint64_t>(channels_) * bytes_);
  left_ = frames_;
  return "";
}

bool WavInput::read(unsigned channel, std::vector<float> &samples,
                    std::string &error) {
  const std::size_t framebytes = static_cast<std::size_t>(channels_) * bytes_;
  const std::uint64_t want = left_ < kBlockFrames ? left_ : kBlockFrames;
  samples.clear();
  // An empty block with a true result marks the end, and further calls return here without
  // touching the stream.
  if (want == 0) return true;
  buffer_.resize(static_cast<std::size_t>(want) * framebytes);
  in_->read(reinterpret_cast<char *>(buffer_.data()),
            static_cast<std::streamsize>(buffer_.size()));
  // Reaching the end early sets the eof and fail bits but not bad, so it is no error here; the
  // byte count below deals with it.
  if (in_->bad()) {
    error = "read error";
    return false;
  }
  const std::size_t got =
      static_cast<std::size_t>(in_->gcount()) / framebytes;
  // Short of what the header claims: the end of a pipe's data.
  left_ = got < want ? 0 : left_ - got;
  samples.resize(got);
  // Starts at the channel's sample in the first frame, then steps a whole frame: channel 1 of
  // 16-bit stereo begins at byte 2 and moves on by 4. `channel` must be below the channel count.
  const unsigned char *p = buffer_.data() + channel * bytes_;
  for (std::size_t i = 0; i < got; ++i, p += framebytes) {
    float v;
    if (float_ && bytes_ == 4) {
      const std::uint32_t u = le(p, 4);
      // The bits are assembled as an integer first, so the result does not depend on the host's
      // byte order; memcpy then reinterprets them without breaking the aliasing rules.
      std::memcpy(&v, &u, sizeof v);
    } else if (float_) {
      const std::uint64_t u =
          le(p, 4) | static_cast<std::uint64_t>(le(p + 4, 4)) << 32;
      double d;
      std::memcpy(&d, &u, sizeof d);
      v = static_cast<float>(d);
    } else if (bytes_ == 1) {
      // One-byte samples are unsigned with silence at 128: 0 gives -1, 128 gives 0 and 255 gives
      // 127/128.
      v = static_cast<float>(static_cast<int>(p[0]) - 128) * (1.0f / 0x80);
    } else {
      // Signed, left-aligned in 32 bits, then scaled by 2^-31: exact, as
      // libsndfile scales it.
      const std::uint32_t u = le(p, static_cast<int>(bytes_))
                              << (8 * (4 - bytes_));
      // The shift has put the sample's sign bit at bit 31, so narrower widths need no sign
      // extension: 16-bit 0x8000 becomes 0x80000000 and scales to -1, 0x4000 scales to 0.5.
      std::int32_t s;
      std::memcpy(&s, &u, sizeof s);
      v = static_cast<float>(s) * (1.0f / 2147483648.0f);
    }
    samples[i] = v;
  }
  return true;
}

bool WavInput::rewind() {
  if (!seekable_) return false;
  // A read that ran into the end leaves the fail bit set, and seekg does nothing while it is.
  in_->clear();
  in_->seekg(start_);
  left_ = frames_;
  return static_cast<bool>(*in_);
}
