// The page's entry points into the core: tapefab, tapewav's render and
// tapescan's check over bytes and samples held in memory.
//
// Each call runs the same code as the command-line tool and leaves its
// result here until the next call: the lines the tool prints (tf_lines,
// one a line, "\n" between them), the bytes it writes (tf_data,
// tf_datasize) and as JSON the check's rows or the map of a tape opened to
// play (tf_json).  A tape opened to play stays
// open, its samples read a piece at a time from any frame on, until it is
// closed.  worker.js copies them out; nothing here knows about the page.
#include <emscripten.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "cas_reader.h"
#include "lz.h"
#include "recorder_model.h"
#include "scan_report.h"
#include "tape_render.h"
#include "tape_signal.h"
#include "tapefab_run.h"
#include "turbo_scan.h"
#include "turbo_tape.h"
#include "wav_input.h"
#include "wav_writer.h"

#ifndef TAPEFAB_VERSION
#define TAPEFAB_VERSION "unknown"
#endif

namespace {

// Bytes held by the caller, read as a stream that can be sought.
class InputBuffer : public std::streambuf {
 public:
  InputBuffer(const unsigned char *data, std::size_t size) {
    char *begin = reinterpret_cast<char *>(const_cast<unsigned char *>(data));
    setg(begin, begin, begin + size);
  }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override {
    if (!(which & std::ios_base::in)) return pos_type(off_type(-1));
    char *at = dir == std::ios_base::beg   ? eback() + off
               : dir == std::ios_base::cur ? gptr() + off
                                           : egptr() + off;
    if (at < eback() || at > egptr()) return pos_type(off_type(-1));
    setg(eback(), at, egptr());
    return pos_type(at - eback());
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override {
    return seekoff(off_type(pos), std::ios_base::beg, which);
  }
};

// Bytes written, kept in a vector.
class OutputBuffer : public std::streambuf {
 public:
  explicit OutputBuffer(std::vector<unsigned char> &bytes) : bytes_(bytes) {}

 protected:
  int_type overflow(int_type c) override {
    if (c != traits_type::eof())
      bytes_.push_back(static_cast<unsigned char>(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char *s, std::streamsize n) override {
    bytes_.insert(bytes_.end(), s, s + n);
    return n;
  }

 private:
  std::vector<unsigned char> &bytes_;
};

// The last call's results.
std::string lines;
std::vector<unsigned char> data;
std::string json;

void sayline(const std::string &line) {
  lines += line;
  lines += '\n';
}

void clearresults() {
  lines.clear();
  data.clear();
  data.shrink_to_fit();
  json.clear();
}

// tapefab's host: the input is the caller's bytes, the output the result.
class MemoryHost : public RunHost {
 public:
  MemoryHost(const unsigned char *in, std::size_t size) : in_(in, size) {}
  void say(const std::string &line) override { sayline(line); }
  std::streambuf *openinput(const std::string &) override { return &in_; }
  // The input and the output are never the same bytes.
  bool sameasinput(const std::string &) override { return false; }
  std::ostream *openoutput(const std::string &) override {
    data.clear();
    return &out_;
  }
  bool closeoutput() override { return !out_.fail(); }
  void discardoutput() override { data.clear(); }
  void closeinput() override {}

 private:
  InputBuffer in_;
  OutputBuffer outbuf_{data};
  std::ostream out_{&outbuf_};
};

std::vector<std::string> splitlines(const char *text) {
  std::vector<std::string> parts;
  std::string part;
  for (const char *p = text; *p; ++p) {
    if (*p == '\n') {
      parts.push_back(part);
      part.clear();
    } else {
      part += *p;
    }
  }
  if (!part.empty()) parts.push_back(part);
  return parts;
}

std::string quoted(const std::string &text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      q += '\\';
      q += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      q += esc;
    } else {
      q += c;
    }
  }
  return q + "\"";
}

std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// The bytes of a turbo block in an "fsk " chunk's signal lengths, read as
// the turbo loader reads them, without their CRC-16; false when the signal
// is no turbo block (its CRC does not match).
bool turbobytes(const std::vector<unsigned char> &body,
                std::vector<unsigned char> &bytes) {
  std::vector<double> runs;
  for (std::size_t i = 0; i + 1 < body.size(); i += 2)
    runs.push_back(body[i] | body[i + 1] << 8);
  bytes = readturboblock(runs, body.size());  // fewer bytes than lengths
  if (bytes.size() < 2) return false;
  const std::size_t n = bytes.size() - 2;
  const unsigned crc = lzcheck(bytes.data(), n);
  if (bytes[n] != (crc >> 8) || bytes[n + 1] != (crc & 0xFF)) return false;
  bytes.resize(n);
  return true;
}

// The tape's map for the player: every chunk that plays, where it starts
// and ends in samples at `rate`, and what it is: a record ("record", with
// the tape file and record as tapescan's check counts them), a turbo
// block ("turbo", its stream bytes as tapefab's listing counts them:
// without its CRC-16, and without its number and the tape's identity when
// it begins with them, as a turbo tape's blocks do and the test tape's do
// not) or other signal ("signal").  Every "fsk " chunk is
// numbered ("block"), from 0 in the tape's order, as the listing numbers
// a turbo tape's blocks, so that one that does not read leaves the
// numbers of the others as they are.  "bytes" is a record's chunk's;
// "file" and "record" stay those of the last record before a block or
// signal.
std::string tapemap(std::istream &in, unsigned rate) {
  SampleCounter counter(rate);
  TapeSignal signal(counter);
  CasReader reader(in);
  CasChunk chunk;
  CasError fault;
  Numbering numbering;
  std::string out = "[";
  bool first = true;
  unsigned blocks = 0;
  long tapeid = -1;  // block 0's, when it carries a block header
  while (reader.next(chunk, fault) == CasStatus::kChunk) {
    const std::uint64_t start = counter.samples();
    signal.play(chunk);
    if (chunk.type != CasChunk::Type::kData &&
        chunk.type != CasChunk::Type::kFsk)
      continue;
    std::string kind = "record";
    long bytes = static_cast<long>(chunk.body.size());
    int block = -1;
    bool eof = false;
    if (chunk.type == CasChunk::Type::kFsk) {
      std::vector<unsigned char> data;
      block = static_cast<int>(blocks++);
      if (turbobytes(chunk.body, data)) {
        kind = "turbo";
        bytes = static_cast<long>(data.size());
        const auto word = [&](std::size_t at) {
          return static_cast<long>(data[at] | data[at + 1] << 8);
        };
        if (data.size() >= kFastBlockHead && word(0) == block &&
            (block == 0 || word(2) == tapeid)) {
          if (block == 0) tapeid = word(2);
          bytes -= kFastBlockHead;
        }
      } else {
        kind = "signal";
        bytes = 0;
      }
    } else {
      ScanRecord r;  // the chunk as the check would read it
      r.bytes = chunk.body;
      r.status = iscassetterecord(chunk.body) ? ScanRecord::Status::kGood
                                              : ScanRecord::Status::kUnreadable;
      numbering.next(r);
      eof = r.status == ScanRecord::Status::kGood && r.bytes.size() > 2 &&
            r.bytes[2] == 0xFE;
    }
    out += std::string(first ? "" : ",") + "{\"type\":" +
           quoted(chunktypename(chunk.type)) + ",\"kind\":" + quoted(kind) +
           ",\"file\":" + std::to_string(numbering.file) +
           ",\"record\":" + std::to_string(numbering.record) +
           ",\"block\":" + std::to_string(block) +
           ",\"bytes\":" + std::to_string(bytes) +
           ",\"eof\":" + (eof ? "true" : "false") +
           ",\"gap\":" + std::to_string(chunk.aux) +
           ",\"start\":" + std::to_string(start) +
           ",\"end\":" + std::to_string(counter.samples()) + "}";
    first = false;
  }
  return out + "]";
}

// A tape open to play: its image, measured, and its samples from any
// frame on.
struct OpenTape {
  OpenTape(const unsigned char *bytes, std::size_t size, const char *name)
      : image(bytes, bytes + size), name(name) {}
  std::vector<unsigned char> image;
  std::string name;
  InputBuffer buffer{image.data(), image.size()};
  std::istream in{&buffer};
  std::unique_ptr<TapeStream> stream;
};
std::map<int, std::unique_ptr<OpenTape>> tapes;
int lasttape = 0;

void saywav(const std::string &line) { sayline("tapewav: " + line); }

// The scan under way.
struct Scan {
  std::vector<std::vector<unsigned char>> image;
  std::vector<std::vector<unsigned char>> blocks;  // the image's turbo blocks
  bool withimage = false;
  std::string inname, imagename;
  std::string report;    // the check's lines
  std::string warnings;  // the digitiser's, "tapescan: " in front
  std::vector<unsigned char> cas;
  OutputBuffer casbuf{cas};
  std::ostream casout{&casbuf};
  std::unique_ptr<ScanReport> reportsink;
  std::unique_ptr<ScanDigitiser> digitiser;
  std::unique_ptr<FskDemodulator> demodulator;
  std::unique_ptr<RecorderDemodulator> model;  // with a recorder set
  std::vector<float> block;
};
std::unique_ptr<Scan> scan;

// Both sinks get every record.
class Tee : public ScanSink {
 public:
  void record(const ScanRecord &r) override {
    scan->reportsink->record(r);
    scan->digitiser->record(r);
  }
  void turbo(const TurboBlock &b) override {
    scan->reportsink->turbo(b);
    scan->digitiser->turbo(b);
  }
  void signal(double gap, const std::vector<double> &edges) override {
    scan->reportsink->signal(gap, edges);
    scan->digitiser->signal(gap, edges);
  }
  void end(double gap) override {
    scan->reportsink->end(gap);
    scan->digitiser->end(gap);
  }
};
Tee scantee;
// Turbo blocks found in the other signal go to both as blocks, as in
// tapescan.
TurboFinder scanturbo(scantee);

// A row of the check's table, as the page shows it: file, record (or
// block), at, gap, rate, bytes, margin, status; other signal: file, "",
// at, what it is.
std::string rowcells(const ReportRow &r) {
  char margin[16];
  std::snprintf(margin, sizeof margin, "%.0f%%", r.margin * 100);
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.0f", r.baud);
  char gap[32];
  std::snprintf(gap, sizeof gap, "%.0f", r.gap_ms);
  char length[32];
  std::snprintf(length, sizeof length, "%.2f", r.length_seconds);
  const std::string status =
      r.status + (r.differs ? ", differs from the image" : "");
  std::vector<std::string> cells;
  switch (r.kind) {
    case ReportRow::Kind::kRecord:
      cells = {std::to_string(r.file), std::to_string(r.number), r.at, gap,
               rate, std::to_string(r.bytes), margin, status};
      break;
    case ReportRow::Kind::kBlock:
      cells = {"", "block " + std::to_string(r.number), r.at, gap,
               std::string(rate) + " bit/s", std::to_string(r.bytes), margin,
               status};
      break;
    case ReportRow::Kind::kSignal:
      // Its line where a record has its fields (the page spans it).
      cells = {std::to_string(r.file), "", r.at,
               std::string("other signal, ") + length + " s, " + r.status};
      break;
  }
  std::string out = "[";
  for (std::size_t i = 0; i < cells.size(); ++i)
    out += (i ? "," : "") + quoted(cells[i]);
  return out + "]";
}

// A WAV file open to read (tf_wavopen): its bytes, borrowed, as a stream.
struct WavFile {
  WavFile(const unsigned char *bytes, std::size_t size)
      : buffer(bytes, size), in(&buffer) {}
  InputBuffer buffer;
  std::istream in;
  WavInput wav;
  std::vector<float> block;
  std::string description;
};
std::unique_ptr<WavFile> wavfile;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void *tf_alloc(std::size_t n) {
  return std::malloc(n ? n : 1);
}
EMSCRIPTEN_KEEPALIVE void tf_free(void *p) { std::free(p); }
EMSCRIPTEN_KEEPALIVE const char *tf_lines() { return lines.c_str(); }
EMSCRIPTEN_KEEPALIVE const unsigned char *tf_data() { return data.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t tf_datasize() { return data.size(); }
EMSCRIPTEN_KEEPALIVE const char *tf_json() { return json.c_str(); }
EMSCRIPTEN_KEEPALIVE const char *tf_version() { return TAPEFAB_VERSION; }

// tapefab with `args` as its command line after the program's name, one
// argument a line ("IN.xex\nOUT.cas\n/z"), the input's bytes `in`.
// Returns its status; the lines and the image are the results.
EMSCRIPTEN_KEEPALIVE int tf_make(const unsigned char *in, std::size_t size,
                                 const char *args) {
  clearresults();
  std::vector<std::string> words = splitlines(args);
  words.insert(words.begin(), "tapefab");
  std::vector<const char *> argv;
  for (const std::string &w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  MemoryHost host(in, size);
  return tapefabrun(static_cast<int>(words.size()), argv.data(), host);
}

// Opens the image `in` named `name` to play as tapewav renders it: checks
// and measures it as tapewav does (its warnings are the lines), the tape's
// map as the JSON and the WAV file's header as the data; `channels` 0
// mono, 1 stereo, 2 the right only.  Returns the tape's number for
// tf_taperead and tf_tapeclose, or 0 after tapewav's message.
EMSCRIPTEN_KEEPALIVE int tf_tapeopen(const unsigned char *in, std::size_t size,
                                     const char *name, unsigned rate,
                                     unsigned bits, unsigned channels,
                                     unsigned amplitude, int invert) {
  clearresults();
  WavFormat format;
  format.rate = rate;
  format.bits = bits;
  format.channels = channels == 1   ? WavFormat::Channels::kStereo
                    : channels == 2 ? WavFormat::Channels::kRightOnly
                                    : WavFormat::Channels::kMono;
  format.amplitude = amplitude;
  format.invert = invert != 0;
  std::unique_ptr<OpenTape> tape(new OpenTape(in, size, name));
  std::uint64_t samples = 0;
  if (!measuretape(tape->in, name, format, samples, saywav)) return 0;
  tape->in.clear();
  tape->in.seekg(0);
  json = tapemap(tape->in, rate);
  data.resize(kWavHeaderLength);
  wavheader(format, samples, data.data());
  tape->stream.reset(new TapeStream(tape->in, format, samples));
  tapes[++lasttape] = std::move(tape);
  return lasttape;
}

// The next `frames` frames of tape `id` from frame `from` on, as the WAV
// file's data holds them (fewer where the tape ends), as the data.
// Returns 0, or 1 after tapewav's message.
EMSCRIPTEN_KEEPALIVE int tf_taperead(int id, double from, double frames) {
  clearresults();
  auto found = tapes.find(id);
  if (found == tapes.end()) return 1;
  OpenTape &tape = *found->second;
  const std::uint64_t at = static_cast<std::uint64_t>(from);
  if (tape.stream->position() != at) tape.stream->seek(at);
  return tape.stream->read(static_cast<std::uint64_t>(frames), data,
                           tape.name, saywav) == RenderStatus::kDone
             ? 0
             : 1;
}

EMSCRIPTEN_KEEPALIVE void tf_tapeclose(int id) { tapes.erase(id); }

// The strength of the tape's tones in `count` samples of one channel at
// `rate`, over its first minute, fed as tapescan reads it (4096 frames a
// block): the channel with the most carries the tape.
EMSCRIPTEN_KEEPALIVE double tf_probe(const float *samples, std::size_t count,
                                     unsigned rate) {
  ChannelProbe probe(rate);
  const std::size_t kBlock = 4096;
  for (std::size_t at = 0; at < count; at += kBlock)
    if (!probe.feed(samples + at, std::min(kBlock, count - at))) break;
  return probe.energy();
}

// Starts tapescan's check of a recording named `inname` (`description`,
// e.g. "WAV, 16-bit", `channels` of them, channel `channel` read, 0-based,
// `frames` long) at `rate`, against
// the image `image` named `imagename` when `imagesize` > 0 (its "data"
// chunks), and the digitising of it; through the recorder model's set
// `recorder` (as --recorder=SET) unless that is "".  Returns 0, or 1 after
// a message
// (the image is broken).  Then: tf_scanblock, tf_scanfeed, tf_scanend.
EMSCRIPTEN_KEEPALIVE int tf_scanstart(unsigned rate, const char *inname,
                                      const char *description,
                                      unsigned channels, unsigned channel,
                                      double frames, const unsigned char *image,
                                      std::size_t imagesize,
                                      const char *imagename,
                                      const char *recorder) {
  clearresults();
  scan.reset(new Scan);
  scan->inname = inname;
  scan->imagename = imagename;
  RecorderParams params;
  const bool throughmodel = *recorder != '\0';
  if (throughmodel && !findrecorder(recorder, params)) {
    sayline(std::string("tapescan: unknown recorder set '") + recorder + "'");
    scan.reset();
    return 1;
  }
  bool imagefsk = false;  // the image has signal of its own
  if (imagesize > 0) {
    scan->withimage = true;
    InputBuffer buffer(image, imagesize);
    std::istream in(&buffer);
    CasError fault;
    std::vector<std::vector<unsigned short>> signals;
    if (readcheckimage(in, scan->image, imagefsk, fault, &signals) ==
        CasStatus::kError) {
      sayline("tapescan: " + scan->imagename + ": offset " +
              std::to_string(fault.offset) + ": " + fault.message);
      scan.reset();
      return 1;
    }
    scan->blocks = imageturboblocks(signals);
  }
  scan->report = recordingline(inname, description, rate, channels, channel,
                               static_cast<std::uint64_t>(frames)) +
                 "\n";
  if (throughmodel)
    scan->report += "through recorder model " + params.name +
                    " (margins are timing margins)\n";
  // As tapescan --check: through the model, long other signal is a record
  // the machine would not read, unless the image has signal of its own
  // there (a fast tape's).
  scan->reportsink.reset(new ScanReport(
      scan->withimage ? &scan->image : nullptr,
      [](const std::string &line) { scan->report += line + "\n"; },
      /*failonsignal=*/throughmodel && !imagefsk, /*keeprows=*/true,
      /*imagesignal=*/imagefsk,
      scan->withimage ? &scan->blocks : nullptr));
  scan->digitiser.reset(new ScanDigitiser(
      scan->casout,
      throughmodel ? "Received through recorder model " + params.name +
                         " by tapescan " TAPEFAB_VERSION
                   : std::string("Digitised by tapescan " TAPEFAB_VERSION),
      scan->inname, [](const std::string &line) {
        scan->warnings += "tapescan: " + line + "\n";
      }));
  if (throughmodel)
    scan->model.reset(new RecorderDemodulator(rate, params, scanturbo));
  else
    scan->demodulator.reset(new FskDemodulator(rate, scanturbo));
  return 0;
}

// A buffer for the next `count` samples.
EMSCRIPTEN_KEEPALIVE float *tf_scanblock(std::size_t count) {
  scan->block.resize(count);
  return scan->block.data();
}

EMSCRIPTEN_KEEPALIVE void tf_scanfeed(std::size_t count) {
  if (scan->model)
    scan->model->feed(scan->block.data(), count);
  else
    scan->demodulator->feed(scan->block.data(), count);
}

// Ends the scan: the lines are the check's report, then the digitiser's
// warnings; the data is the digitised image; the JSON the report's rows.
// Returns the check's status: 0 PASS, 2 FAIL.
EMSCRIPTEN_KEEPALIVE int tf_scanend() {
  if (scan->model)
    scan->model->finish();
  else
    scan->demodulator->finish();
  const bool pass = scan->reportsink->summary(scan->imagename);
  scan->digitiser->finish();
  lines = scan->report + scan->warnings;
  data = scan->cas;
  json = "[";
  bool first = true;
  for (const ReportRow &r : scan->reportsink->rows()) {
    json +=
        std::string(first ? "" : ",") +
        "{\"record\":" + (r.record ? "true" : "false") +
        ",\"kind\":" +
        quoted(r.kind == ReportRow::Kind::kRecord  ? "record"
               : r.kind == ReportRow::Kind::kBlock ? "block"
                                                   : "signal") +
        ",\"bad\":" + (r.bad ? "true" : "false") +
        ",\"cells\":" + rowcells(r) +
        ",\"file\":" + std::to_string(r.file) +
        ",\"number\":" + std::to_string(r.number) + ",\"at\":" + quoted(r.at) +
        ",\"gap_ms\":" + number(r.gap_ms) + ",\"baud\":" + number(r.baud) +
        ",\"bytes\":" + std::to_string(r.bytes) +
        ",\"margin\":" + number(r.margin) + ",\"status\":" + quoted(r.status) +
        ",\"differs\":" + (r.differs ? "true" : "false") +
        ",\"length\":" + number(r.length_seconds) +
        ",\"line\":" + quoted(r.line) + "}";
    first = false;
  }
  json += "]";
  scan.reset();
  return pass ? 0 : 2;
}

// A WAV file read as tapescan reads one (programs/wav_input, whose samples
// are libsndfile's): the browser's decoder scales a 16-bit sample by
// 1/32767 above 0 and 1/32768 below, tapescan by 1/32768 throughout, and
// the check must see tapescan's samples.  tf_wavopen opens the file's
// bytes (they stay the caller's until tf_wavclose): 0, else 1 (not a WAV
// file it reads).  tf_wavread reads the
// next block of channel `c` to tf_wavblock: its frames, 0 at the end, -1
// on an error; tf_wavrewind goes back to the first frame.
EMSCRIPTEN_KEEPALIVE int tf_wavopen(const unsigned char *bytes,
                                    std::size_t size) {
  wavfile.reset(new WavFile(bytes, size));
  if (wavfile->wav.open(wavfile->in).empty()) return 0;
  wavfile.reset();
  return 1;
}
EMSCRIPTEN_KEEPALIVE unsigned tf_wavrate() { return wavfile->wav.rate_hz(); }
EMSCRIPTEN_KEEPALIVE unsigned tf_wavchannels() {
  return wavfile->wav.channels();
}
EMSCRIPTEN_KEEPALIVE const char *tf_wavdescription() {
  wavfile->description = wavfile->wav.description();
  return wavfile->description.c_str();
}
EMSCRIPTEN_KEEPALIVE int tf_wavread(unsigned c) {
  std::string error;
  if (!wavfile->wav.read(c, wavfile->block, error)) return -1;
  return static_cast<int>(wavfile->block.size());
}
EMSCRIPTEN_KEEPALIVE const float *tf_wavblock() {
  return wavfile->block.data();
}
EMSCRIPTEN_KEEPALIVE int tf_wavrewind() {
  return wavfile->wav.rewind() ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE void tf_wavclose() { wavfile.reset(); }

}  // extern "C"
