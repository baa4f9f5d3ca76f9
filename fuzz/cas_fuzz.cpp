// Fuzz target: the CAS reader and tapewav's image check over any bytes.
//
// tapewav's first pass, as it runs it: every chunk read, each "data" chunk
// tested for being a cassette record, the signal's samples counted.  Then:
//
//   - the reader walks the image exactly: each chunk starts where the one
//     before ended, an error names an offset inside the image, and the
//     image ends cleanly only after its last byte;
//   - the counted samples are the tape's play time at the rate (its gaps,
//     10 bits a byte at the baud of the latest "baud" chunk, the "fsk "
//     lengths), to within a sample;
//   - a short tape rendered to a WAV stream takes exactly the samples the
//     first pass counted, and its data size is what the header says;
//   - the same tape read in pieces (TapeStream, as the page plays it) from
//     a frame inside it gives the WAV's data from that frame on, exactly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cas_reader.h"
#include "tape_render.h"
#include "tape_signal.h"
#include "wav_writer.h"

const char kTarget[] = "cas_fuzz";

#include "fuzz_fail.h"

namespace {

// Renders at most this many samples (a fraction of a second of work).
const std::uint64_t kRenderLimit = 200000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string image(reinterpret_cast<const char *>(data), size);
  const unsigned rate = 22050;
  std::istringstream in(image);
  CasReader reader(in);
  SampleCounter counter(rate);
  TapeSignal signal(counter);
  CasChunk chunk;
  CasError error;
  CasStatus status;
  std::uint64_t expect = 0;  // the next chunk's offset
  std::uint64_t chunks = 0;
  long double seconds = 0;  // the play time, summed apart
  unsigned baud = kDefaultBaud;
  while ((status = reader.next(chunk, error)) == CasStatus::kChunk) {
    if (chunk.offset != expect) fail("chunk not where the last one ended");
    expect += 8 + chunk.body.size();
    if (expect > size) fail("chunk past the end of the image");
    if (chunks++ == 0 && chunk.type != CasChunk::Type::kFuji)
      fail("first chunk not FUJI");
    // tapewav warns about the data chunks that are no record.
    if (chunk.type == CasChunk::Type::kData) (void)iscassetterecord(chunk.body);
    switch (chunk.type) {
      case CasChunk::Type::kFuji:
        break;
      case CasChunk::Type::kBaud:
        if (chunk.aux == 0) fail("baud 0 accepted");
        baud = chunk.aux;
        break;
      case CasChunk::Type::kData:
        seconds += chunk.aux / 1000.0L + chunk.body.size() * 10.0L / baud;
        break;
      case CasChunk::Type::kFsk:
        if (chunk.body.size() % 2 != 0) fail("odd fsk chunk accepted");
        seconds += chunk.aux / 1000.0L;
        for (size_t i = 0; i + 1 < chunk.body.size(); i += 2)
          seconds += (chunk.body[i] | chunk.body[i + 1] << 8) / 10000.0L;
        break;
    }
    signal.play(chunk);
    if (signal.baud() != baud) fail("baud differs");
  }
  if (status == CasStatus::kEnd && expect != size)
    fail("clean end before the last byte");
  if (status == CasStatus::kError &&
      (error.offset != expect || error.offset > size || error.message.empty()))
    fail("error at the wrong offset or without a message");
  if (status != CasStatus::kError) {
    const long double exact = seconds * rate;
    const long double counted = static_cast<long double>(counter.samples());
    if (counted < exact - 1 || counted > exact + 1)
      fail("samples counted are not the play time");
  }

  // The second pass, for a tape short enough.
  if (status != CasStatus::kEnd || counter.samples() > kRenderLimit) return 0;
  std::istringstream again(image);
  std::ostringstream wav;
  WavFormat format;
  format.rate = rate;
  format.bits = data[size - 1] & 1 ? 8 : 16;
  WavWriter writer(wav, format, counter.samples());
  CasReader replay(again);
  TapeSignal play(writer);
  while (replay.next(chunk, error) == CasStatus::kChunk) play.play(chunk);
  if (!writer.finish()) fail("rendered samples differ from the count");
  if (writer.written() != counter.samples()) fail("written differs");
  const std::uint64_t databytes = counter.samples() * format.framebytes();
  if (wav.str().size() != kWavHeaderLength + databytes + (databytes & 1))
    fail("WAV size is not the header's");

  // In pieces, from a frame and in a size the input chooses.
  const std::uint64_t samples = counter.samples();
  const std::uint64_t from = (data[0] | data[size / 2] << 8) % (samples + 1);
  const std::uint64_t piece = 1 + (data[size - 1] | data[size / 3] << 8) % 9000;
  std::istringstream third(image);
  TapeStream stream(third, format, samples);
  stream.seek(from);
  std::vector<unsigned char> pieces;
  const SayLine quiet = [](const std::string &) {};
  while (stream.position() < samples)
    if (stream.read(piece, pieces, "fuzz.cas", quiet) != RenderStatus::kDone)
      fail("a stream read failed on a tape that renders");
  const std::string whole =
      wav.str().substr(kWavHeaderLength + from * format.framebytes(),
                       (samples - from) * format.framebytes());
  if (std::string(pieces.begin(), pieces.end()) != whole)
    fail("the pieces differ from the WAV's data");
  return 0;
}
