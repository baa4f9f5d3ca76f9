// Tape render: tapewav's passes over an image; see tape_render.h.
#include "tape_render.h"

#include <algorithm>
#include <cstdio>

namespace {

// Warnings about odd records stop after this many, then one line counts
// the rest: an image made that way would otherwise flood the terminal.
const std::uint64_t kWarningsShown = 3;

// Taken bytes are dropped from the front of a stream's pending ones once
// there are this many: a chunk's samples at most, moved seldom.
const std::size_t kCompactBytes = std::size_t{1} << 20;

void sayfault(const std::string &name, const CasError &fault,
              const SayLine &say) {
  say(name + ": " + offsettext(fault.offset) + ": " + fault.message);
}

void saychanged(const std::string &name, const SayLine &say) {
  say(name + ": the image changed while it was rendered");
}

}  // namespace

std::string offsettext(std::uint64_t offset) {
  return "offset " + std::to_string(offset);
}

// Only whole seconds count, the division drops the rest: 5512499 samples at 44100 show as 0:02:04,
// one sample short of 0:02:05. `rate` must not be 0.
std::string playtime(std::uint64_t samples, unsigned rate) {
  const std::uint64_t seconds = samples / rate;
  char text[64];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

// Plays the image through the same TapeSignal as rendertape, but into a SampleCounter. Both sinks
// add up durations with a SampleClock, so the count matches what the writer will produce from the
// same chunks. `samples` is left alone when the image breaks, but is already set when the tape
// turns out too long.
bool measuretape(std::istream &in, const std::string &name,
                 const WavFormat &format, std::uint64_t &samples,
                 const SayLine &say) {
  SampleCounter counter(format.rate);
  CasReader reader(in);
  TapeSignal signal(counter);
  CasChunk chunk;
  CasError fault;
  CasStatus status;
  std::uint64_t odd = 0;  // "data" chunks that are no cassette record
  while ((status = reader.next(chunk, fault)) == CasStatus::kChunk) {
    // The && order matters: `odd` goes up only for a "data" chunk that fails the record test, and
    // goes on counting past the limit. Five such chunks give three warnings and then "2 more".
    if (chunk.type == CasChunk::Type::kData && !iscassetterecord(chunk.body) &&
        ++odd <= kWarningsShown)
      say(name + ": " + offsettext(chunk.offset) +
          ": warning: 'data' chunk of " + std::to_string(chunk.body.size()) +
          " bytes is no cassette record; rendered as it stands");
    signal.play(chunk);
  }
  if (status == CasStatus::kError) {
    sayfault(name, fault, say);
    return false;
  }
  if (odd > kWarningsShown)
    say(name + ": warning: " + std::to_string(odd - kWarningsShown) +
        " more 'data' chunks that are no cassette record");
  samples = counter.samples();
  if (samples > maxsamples(format)) {
    say(name + ": the tape plays for " + playtime(samples, format.rate) +
        ", too long for one WAV file at these settings");
    return false;
  }
  return true;
}

// Reads `in` from where it stands, so the caller has to put it back at the image's start after the
// first pass. The header is built from `samples` before any chunk is read, which is why the length
// can only be checked at the end.
RenderStatus rendertape(std::istream &in, const std::string &name,
                        const WavFormat &format, std::uint64_t samples,
                        std::ostream &out, const SayLine &say,
                        const std::function<void(std::uint64_t)> &progress) {
  WavWriter writer(out, format, samples);
  CasReader reader(in);
  TapeSignal signal(writer);
  CasChunk chunk;
  CasError fault;
  CasStatus status;
  while ((status = reader.next(chunk, fault)) == CasStatus::kChunk) {
    signal.play(chunk);
    // The writer drops its bytes without a word once `out` has failed, so without this test the
    // rest of the tape would be synthesized for nothing.
    if (out.fail()) return RenderStatus::kWriteFailed;
    // Frames synthesized so far; the last of them may still sit in the writer's buffer.
    if (progress) progress(writer.written());
  }
  if (status == CasStatus::kError) {
    sayfault(name, fault, say);
    return RenderStatus::kImageFault;
  }
  // The last flush happens in here and can fail too, so `out` is looked at before `whole`: a write
  // failure takes precedence over a changed image.
  const bool whole = writer.finish();
  if (out.fail()) return RenderStatus::kWriteFailed;
  if (!whole) {
    saychanged(name, say);
    return RenderStatus::kImageChanged;
  }
  return RenderStatus::kDone;
}

// There is no put area, so single characters arrive here. The return value must differ from eof,
// which would mean failure, even when `c` is eof itself and nothing is stored.
TapeStream::Pending::int_type TapeStream::Pending::overflow(int_type c) {
  if (c != traits_type::eof()) bytes.push_back(static_cast<unsigned char>(c));
  return traits_type::not_eof(c);
}

// Takes all `n` bytes; a smaller return would make the writer mark the stream bad.
std::streamsize TapeStream::Pending::xsputn(const char *s, std::streamsize n) {
  bytes.insert(bytes.end(), s, s + n);
  return n;
}

TapeStream::TapeStream(std::istream &in, const WavFormat &format,
                       std::uint64_t samples)
    : in_(in), format_(format), samples_(samples) {
  seek(0);
}

// Starts the whole chain afresh, as reader, clock and phase only run forwards. The writer is told
// `position_` and skips the frames before it while the chunks are played again from the first.
void TapeStream::seek(std::uint64_t from) {
  // Keeps `position_` within `samples_`, so that the subtraction in read() can't wrap round.
  position_ = std::min(from, samples_);
  // Reading to the image's end leaves failure bits set, and seekg does nothing on a failed stream,
  // so they are cleared first.
  in_.clear();
  in_.seekg(0);
  pending_.bytes.clear();
  taken_ = 0;
  ended_ = false;
  // The signal holds a reference to the writer, so it goes before the writer is replaced.
  signal_.reset();
  reader_.reset(new CasReader(in_));
  writer_.reset(new WavWriter(out_, format_, samples_, position_));
  signal_.reset(new TapeSignal(*writer_));
}

RenderStatus TapeStream::read(std::uint64_t frames,
                              std::vector<unsigned char> &out,
                              const std::string &name, const SayLine &say) {
  const std::uint64_t n = std::min(frames, samples_ - position_);
  const std::size_t want = static_cast<std::size_t>(n * format_.framebytes());
  std::vector<unsigned char> &bytes = pending_.bytes;
  // Plays whole chunks until enough bytes are pending. A chunk may add none, because it is silent,
  // lies before the seek point or still fits in the writer's buffer.
  while (bytes.size() - taken_ < want && !ended_) {
    CasChunk chunk;
    CasError fault;
    const CasStatus status = reader_->next(chunk, fault);
    if (status == CasStatus::kChunk) {
      signal_->play(chunk);
      continue;
    }
    // Set for a fault as well as for a clean end, since the reader must not be called again after
    // an error. A later read can then only use what is pending.
    ended_ = true;
    if (status == CasStatus::kError) {
      sayfault(name, fault, say);
      return RenderStatus::kImageFault;
    }
    if (!writer_->finish()) {  // writes what it still holds
      saychanged(name, say);
      return RenderStatus::kImageChanged;
    }
  }
  if (bytes.size() - taken_ < want) {
    saychanged(name, say);
    return RenderStatus::kImageChanged;
  }
  out.insert(out.end(), bytes.begin() + taken_, bytes.begin() + taken_ + want);
  taken_ += want;
  position_ += n;
  // Dropping everything moves no bytes; otherwise the move waits for 1 MiB of taken bytes, about
  // 12 seconds of 16-bit mono at 44100.
  if (taken_ >= kCompactBytes || taken_ == bytes.size()) {
    bytes.erase(bytes.begin(), bytes.begin() + taken_);
    taken_ = 0;
  }
  return RenderStatus::kDone;
}
