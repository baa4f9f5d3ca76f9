// Tape render: tapewav's passes over an image; see tape_render.h.
#include "tape_render.h"

#include <cstdio>

#include "cas_reader.h"
#include "tape_signal.h"

namespace {

// Warnings about odd records stop after this many, then one line counts
// the rest: an image made that way would otherwise flood the terminal.
const std::uint64_t kWarningsShown = 3;

}  // namespace

std::string offsettext(std::uint64_t offset) {
  return "offset " + std::to_string(offset);
}

std::string playtime(std::uint64_t samples, unsigned rate) {
  const std::uint64_t seconds = samples / rate;
  char text[64];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                static_cast<unsigned long long>(seconds / 3600),
                static_cast<unsigned long long>(seconds / 60 % 60),
                static_cast<unsigned long long>(seconds % 60));
  return text;
}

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
    if (chunk.type == CasChunk::Type::kData && !iscassetterecord(chunk.body) &&
        ++odd <= kWarningsShown)
      say(name + ": " + offsettext(chunk.offset) +
          ": warning: 'data' chunk of " + std::to_string(chunk.body.size()) +
          " bytes is no cassette record; rendered as it stands");
    signal.play(chunk);
  }
  if (status == CasStatus::kError) {
    say(name + ": " + offsettext(fault.offset) + ": " + fault.message);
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
    if (out.fail()) return RenderStatus::kWriteFailed;
    if (progress) progress(writer.written());
  }
  if (status == CasStatus::kError) {
    say(name + ": " + offsettext(fault.offset) + ": " + fault.message);
    return RenderStatus::kImageFault;
  }
  const bool whole = writer.finish();
  if (out.fail()) return RenderStatus::kWriteFailed;
  if (!whole) {
    say(name + ": the image changed while it was rendered");
    return RenderStatus::kImageChanged;
  }
  return RenderStatus::kDone;
}
