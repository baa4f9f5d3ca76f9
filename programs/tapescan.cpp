// tapescan: reads cassette audio (a recording of an Atari tape, or the
// audio tapewav made) back into a CAS image, or checks a recording, on its
// own or against the image it was made from.
//
//   tapescan RECORDING OUT.cas        the image: good records as "data"
//                                     chunks, everything else as "fsk "
//   tapescan --check RECORDING [IMAGE.cas]
//                                     a report of every record; status 0
//                                     only when every record is good and,
//                                     with an image, matches it
//   --recorder[=SET]                  either of them through the model of
//                                     the Program Recorder's decoder and
//                                     POKEY (lib/recorder_model.h): what a
//                                     real machine would receive
//
// Messages go to standard error, each prefixed "tapescan: "; errors give
// status 1 and leave no output behind; the input is never written.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "audio_input.h"
#include "cas_reader.h"
#include "fsk_demod.h"
#include "output_file.h"
#include "recorder_model.h"
#include "scan_image.h"

#ifndef TAPEFAB_VERSION
#define TAPEFAB_VERSION "unknown"
#endif

namespace {

const char kProgram[] = "tapescan";

// The lowest rate at which the mark tone has four samples a cycle.
const unsigned kMinRate = 22050;

// The channel with the stronger tones is found over this much audio.
const double kProbeSeconds = 60;

// Warnings about records that are not good stop after this many.
const unsigned kWarningsShown = 10;

const std::chrono::milliseconds kProgressAfter(1000);
const std::chrono::milliseconds kProgressEvery(200);

// Through the recorder model, other signal this long fails the check.
const double kLongSignalSeconds = 0.1;

// The check's status when the recording does not pass.
const int kCheckFailed = 2;

const char kUsage[] =
    "Usage: tapescan RECORDING OUTPUT.cas [OPTION]...\n"
    "  or:  tapescan --check RECORDING [IMAGE.cas] [OPTION]...\n"
    "Read cassette audio (WAV, FLAC, ...) of an Atari tape back into a CAS\n"
    "image, or check a recording, against the image it was made from when\n"
    "one is given.\n"
    "\n"
    "  -c, --check            report every record of the recording; status 0\n"
    "                         only when every record is good (and matches\n"
    "                         IMAGE.cas), 2 when not\n"
    "  -C, --channel=N        read channel N (1 = left, 2 = right); default:\n"
    "                         the channel with the stronger tones\n"
    "  -h, --help             show this help and exit\n"
    "  -r, --recorder[=SET]   read the audio as a real machine would, through\n"
    "                         a model of the recorder's decoder and of POKEY:\n"
    "                         SET is nominal (the default), a corner of the\n"
    "                         model's range by name or number (1-16), or, "
    "with\n"
    "                         --check, all (the nominal set and every corner)\n"
    "  -V, --version          show the version and exit\n"
    "\n"
    "Good records become \"data\" chunks with their gaps and the rate\n"
    "measured (600 or 720 baud when within 8 %); records that are not good\n"
    "and any other signal become \"fsk \" chunks of signal lengths; with\n"
    "--recorder, of the lengths of the level the machine would see.\n";

const struct option kOptions[] = {
    {"check", no_argument, nullptr, 'c'},
    {"channel", required_argument, nullptr, 'C'},
    {"help", no_argument, nullptr, 'h'},
    {"recorder", optional_argument, nullptr, 'r'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

void error(const std::string &message) {
  std::cerr << kProgram << ": " << message << std::endl;
}

int usageerror(const std::string &message) {
  error(message);
  std::cerr << "Try 'tapescan --help' for more information." << std::endl;
  return 1;
}

// m:ss.s, or h:mm:ss.s past an hour.
std::string clock(double seconds) {
  if (seconds < 0) seconds = 0;
  const auto tenths = static_cast<long long>(std::floor(seconds * 10 + 0.5));
  const long long s = tenths / 10;
  char text[64];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", s / 3600,
                  s / 60 % 60, s % 60, tenths % 10);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", s / 60, s % 60,
                  tenths % 10);
  return text;
}

class Progress {
 public:
  Progress(const std::string &name, std::uint64_t total)
      : name_(name),
        total_(total),
        enabled_(isatty(STDERR_FILENO) == 1),
        start_(std::chrono::steady_clock::now()),
        last_(start_) {}

  void update(std::uint64_t done) {
    if (!enabled_ || total_ == 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < kProgressAfter || now - last_ < kProgressEvery) return;
    last_ = now;
    shown_ = true;
    std::cerr << '\r' << kProgram << ": " << name_ << ": "
              << std::min<std::uint64_t>(done * 100 / total_, 100) << "%"
              << std::flush;
  }

  void clear() {
    if (shown_) std::cerr << "\r\033[K" << std::flush;
    shown_ = false;
  }

 private:
  std::string name_;
  std::uint64_t total_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

struct Settings {
  bool check = false;
  // The recorder model's sets to read through; empty: tapescan's own
  // demodulator.
  std::vector<RecorderParams> recorders;
  unsigned channel = 0;  // 1-based; 0 = the stronger
  std::vector<std::string> names;
};

const int kGoOn = -1;

int badoption(const std::string &arg) {
  if (arg.rfind("--", 0) == 0 && optopt != 0)
    return usageerror("option '" + arg.substr(0, arg.find('=')) +
                      "' takes no value");
  if (optopt != 0)
    return usageerror(std::string("unknown option '-") +
                      static_cast<char>(optopt) + "'");
  return usageerror("unknown option '" + arg + "'");
}

int parseoptions(int argc, char **argv, Settings &settings) {
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":cC:hr::V", kOptions, nullptr)) != -1) {
    switch (c) {
      case 'c':
        settings.check = true;
        break;
      case 'C': {
        const std::string value = optarg;
        if (value.size() != 1 || value[0] < '1' || value[0] > '8')
          return usageerror("invalid channel '" + value +
                            "': give 1 (left), 2 (right) or another channel's "
                            "number, up to 8");
        settings.channel = static_cast<unsigned>(value[0] - '0');
        break;
      }
      case 'r': {
        const std::string value = optarg != nullptr ? optarg : "nominal";
        RecorderParams params;
        settings.recorders.clear();
        if (value == "all") {
          settings.recorders.push_back(recordernominal());
          for (const RecorderParams &p : recordercorners())
            settings.recorders.push_back(p);
        } else if (findrecorder(value, params)) {
          settings.recorders.push_back(params);
        } else {
          return usageerror("unknown recorder set '" + value +
                            "': give nominal, a corner's name or number "
                            "(1-16), or all");
        }
        break;
      }
      case 'h':
        std::cout << kUsage;
        return 0;
      case 'V':
        std::cout << "tapescan (tapefab) " << TAPEFAB_VERSION << std::endl;
        return 0;
      case ':':
        return usageerror(std::string("option '") + argv[optind - 1] +
                          "' needs a value");
      default:
        return badoption(argv[optind - 1]);
    }
  }
  for (int i = optind; i < argc; ++i) settings.names.push_back(argv[i]);
  const std::size_t n = settings.names.size();
  if (!settings.check && settings.recorders.size() > 1)
    return usageerror("--recorder=all goes with --check only");
  if (settings.check) {
    if (n < 1) return usageerror("give a recording to check");
    if (n > 2) return usageerror("too many file names");
  } else {
    if (n < 2) return usageerror("give a recording and an output file");
    if (n > 2) return usageerror("too many file names");
  }
  return kGoOn;
}

// "1 record", "2 records".
std::string counted(unsigned n, const char *noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// Whether `name` exists and is no directory.  False after a message.
bool existsasfile(const std::string &name) {
  struct stat st;
  if (stat(name.c_str(), &st) != 0) {
    error(name + ": " + std::strerror(errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    error(name + ": " + std::strerror(EISDIR));
    return false;
  }
  return true;
}

// Opens the recording and picks its channel.  False after a message.
bool openrecording(const Settings &settings, AudioInput &audio,
                   unsigned &channel) {
  const std::string &name = settings.names[0];
  if (!existsasfile(name)) return false;
  const std::string problem = audio.open(name);
  if (!problem.empty()) {
    error(name + ": " + problem);
    return false;
  }
  if (audio.rate_hz() < kMinRate) {
    error(name + ": a rate of " + std::to_string(audio.rate_hz()) +
          " Hz is too low: tapescan needs 22050 Hz or more");
    return false;
  }
  if (settings.channel > audio.channels()) {
    error(name + ": there is no channel " + std::to_string(settings.channel) +
          " (the recording has " + std::to_string(audio.channels()) + ")");
    return false;
  }
  if (settings.channel != 0 || audio.channels() == 1) {
    channel = settings.channel == 0 ? 0 : settings.channel - 1;
    return true;
  }
  // The channel whose tones are stronger over the first minute.
  std::vector<double> energy(audio.channels(), 0.0);
  for (unsigned c = 0; c < audio.channels(); ++c) {
    if (c > 0 && !audio.rewind()) {
      error(name +
            ": cannot read the recording twice to choose its channel: "
            "give --channel");
      return false;
    }
    ToneCorrelator correlator(audio.rate_hz());
    std::vector<float> block;
    std::string readerror;
    std::uint64_t done = 0;
    while (done < kProbeSeconds * audio.rate_hz()) {
      if (!audio.read(c, block, readerror)) {
        error(name + ": " + readerror);
        return false;
      }
      if (block.empty()) break;
      for (float x : block) {
        const ToneCorrelator::Output o = correlator.push(x);
        energy[c] += o.mark * o.mark + o.space * o.space;
      }
      done += block.size();
    }
  }
  if (!audio.rewind()) {
    error(name +
          ": cannot read the recording twice to choose its channel: "
          "give --channel");
    return false;
  }
  channel = 0;
  for (unsigned c = 1; c < audio.channels(); ++c)
    if (energy[c] > energy[channel]) channel = c;
  return true;
}

// Runs the recording through the demodulator into `sink`.  False after a
// message.
bool scan(const std::string &name, AudioInput &audio, unsigned channel,
          const RecorderParams *recorder, ScanSink &sink,
          const std::function<void()> &check, Progress &progress) {
  std::unique_ptr<FskDemodulator> fsk;
  std::unique_ptr<RecorderDemodulator> model;
  if (recorder != nullptr)
    model.reset(new RecorderDemodulator(audio.rate_hz(), *recorder, sink));
  else
    fsk.reset(new FskDemodulator(audio.rate_hz(), sink));
  std::vector<float> block;
  std::string readerror;
  std::uint64_t done = 0;
  for (;;) {
    if (!audio.read(channel, block, readerror)) {
      progress.clear();
      error(name + ": " + clock(static_cast<double>(done) / audio.rate_hz()) +
            ": " + readerror);
      return false;
    }
    if (block.empty()) break;
    if (model)
      model->feed(block.data(), block.size());
    else
      fsk->feed(block.data(), block.size());
    done += block.size();
    progress.update(done);
    if (check) check();
  }
  if (model)
    model->finish();
  else
    fsk->finish();
  progress.clear();
  return true;
}

// Read well: good, and no bit in a dropout.
bool clean(const ScanRecord &r) {
  return r.status == ScanRecord::Status::kGood && r.dropouts == 0;
}

const char *statusname(const ScanRecord &r) {
  if (r.status == ScanRecord::Status::kGood && r.dropouts > 0) return "dropout";
  if (r.clicks > 0) return "click just before it";
  switch (r.status) {
    case ScanRecord::Status::kGood:
      return "good";
    case ScanRecord::Status::kChecksum:
      return "checksum error";
    case ScanRecord::Status::kUnreadable:
      return "unreadable";
  }
  return "";
}

// Counts tape files and records as a person reads them: a tape file ends
// with its end-of-file record (control byte FE).
struct Numbering {
  unsigned file = 1, record = 0, total = 0;
  bool ended = false;
  void next(const ScanRecord &r) {
    if (ended) {
      ++file;
      record = 0;
      ended = false;
    }
    ++record;
    ++total;
    ended = r.status == ScanRecord::Status::kGood && r.bytes.size() > 2 &&
            r.bytes[2] == 0xFE;
  }
  std::string where() const {
    return "record " + std::to_string(record) + " of file " +
           std::to_string(file);
  }
};

// The digitising run's sink: the image, and a warning per record that is
// not good.
class ImageSink : public ScanSink {
 public:
  ImageSink(std::ostream &out, const std::string &description,
            const std::string &inname, Progress &progress)
      : image_(out, description), inname_(inname), progress_(progress) {}

  void record(const ScanRecord &r) override {
    numbering_.next(r);
    if (clean(r)) {
      ++good_;
    } else if (++bad_ <= kWarningsShown) {
      progress_.clear();
      error(inname_ + ": " + clock(r.start_seconds) +
            ": warning: " + numbering_.where() + ": " + statusname(r) +
            (r.status == ScanRecord::Status::kGood
                 ? ", but its checksum holds; kept as data"
                 : "; kept as signal lengths"));
    }
    image_.record(r);
  }
  void signal(double gap, const std::vector<double> &edges) override {
    image_.signal(gap, edges);
  }
  void end(double) override { image_.finish(); }

  unsigned good() const { return good_; }
  unsigned bad() const { return bad_; }

 private:
  ScanImage image_;
  std::string inname_;
  Progress &progress_;
  Numbering numbering_;
  unsigned good_ = 0, bad_ = 0;
};

int digitise(const Settings &settings) {
  const std::string &inname = settings.names[0];
  const std::string &outname = settings.names[1];
  AudioInput audio;
  unsigned channel = 0;
  if (!openrecording(settings, audio, channel)) return 1;
  struct stat instat;
  if (stat(inname.c_str(), &instat) == 0 && samefile(instat, outname.c_str())) {
    error(inname + " and " + outname + " are the same file");
    return 1;
  }
  std::ofstream out;
  errno = 0;
  out.open(outname, std::ios::out | std::ios::trunc | std::ios::binary);
  if (out.fail()) {
    error(outname + ": cannot create: " +
          (errno != 0 ? std::strerror(errno) : "unknown error"));
    return 1;
  }
  Progress progress(inname, audio.frames());
  const RecorderParams *recorder =
      settings.recorders.empty() ? nullptr : &settings.recorders[0];
  ImageSink sink(out,
                 recorder != nullptr
                     ? "Received through recorder model " + recorder->name +
                           " by tapescan " TAPEFAB_VERSION
                     : std::string("Digitised by tapescan " TAPEFAB_VERSION),
                 inname, progress);
  bool writefailed = false;
  int code = 0;
  const auto check = [&]() {
    if (out.fail() && !writefailed) {
      writefailed = true;
      code = errno;
    }
  };
  errno = 0;
  const bool read =
      scan(inname, audio, channel, recorder, sink, check, progress);
  if (read) {
    check();
    if (!writefailed) {
      errno = 0;
      out.close();
      if (out.fail()) {
        writefailed = true;
        code = errno;
      }
    }
  }
  if (!read || writefailed) {
    discardoutput(out, outname.c_str());
    if (writefailed)
      error(outname + ": write error" +
            (code != 0 ? std::string(": ") + std::strerror(code) : ""));
    return 1;
  }
  if (sink.bad() > kWarningsShown)
    error(inname + ": warning: " + std::to_string(sink.bad() - kWarningsShown) +
          " more records that are not good");
  if (sink.good() + sink.bad() == 0)
    error(inname + ": warning: no cassette record found");
  return 0;
}

// The check's sink: a line per record and per piece of other signal, then
// the totals and the comparison with the image.
class ReportSink : public ScanSink {
 public:
  ReportSink(const std::vector<std::vector<unsigned char>> *image,
             Progress &progress, bool failonsignal,
             std::ostream &out = std::cout)
      : out_(out),
        image_(image),
        progress_(progress),
        failonsignal_(failonsignal) {}

  void record(const ScanRecord &r) override {
    progress_.clear();
    const unsigned file = numbering_.file;
    numbering_.next(r);
    if (numbering_.file != file || numbering_.total == 1)
      out_ << "file " << numbering_.file << "\n";
    char line[160];
    std::snprintf(line, sizeof line,
                  "  record %-4u %9s  gap %6.0f ms  %4.0f baud  %4zu bytes  "
                  "margin %3.0f%%  %s",
                  numbering_.record, clock(r.start_seconds).c_str(),
                  r.gap_seconds * 1000, r.baud, r.bytes.size(), r.margin * 100,
                  statusname(r));
    out_ << line;
    switch (r.status) {
      case ScanRecord::Status::kGood:
        ++(r.dropouts > 0 ? dropout_ : good_);
        break;
      case ScanRecord::Status::kChecksum:
        ++checksum_;
        break;
      case ScanRecord::Status::kUnreadable:
        ++unreadable_;
        break;
    }
    if (clean(r) && (weakest_ < 0 || r.margin < weakest_)) {
      weakest_ = r.margin;
      weakestwhere_ = numbering_.where();
    }
    if (image_ != nullptr) {
      const std::size_t i = numbering_.total - 1;
      // A record that was not read well matches nothing, whatever bytes
      // came out of it.
      const bool same =
          clean(r) && i < image_->size() && (*image_)[i] == r.bytes;
      if (!same) {
        out_ << ", differs from the image";
        if (firstdiff_.empty()) {
          firstdiff_ = numbering_.where();
          if (i >= image_->size()) {
            firstdiff_ += " (the image has only " +
                          std::to_string(image_->size()) + " records)";
          } else if (!clean(r) && (*image_)[i] == r.bytes) {
            firstdiff_ += std::string(" (") + statusname(r) +
                          ": its bytes are the image's, but not to be trusted)";
          } else {
            const auto &want = (*image_)[i];
            std::size_t at = 0;
            while (at < want.size() && at < r.bytes.size() &&
                   want[at] == r.bytes[at])
              ++at;
            firstdiff_ += at < want.size() && at < r.bytes.size()
                              ? " (byte " + std::to_string(at) + ")"
                              : " (" + std::to_string(r.bytes.size()) +
                                    " bytes, the "
                                    "image's " +
                                    std::to_string(want.size()) + ")";
          }
        }
      }
    }
    out_ << "\n";
  }

  void signal(double, const std::vector<double> &edges) override {
    progress_.clear();
    ++other_;
    if (failonsignal_ && edges.back() - edges.front() > kLongSignalSeconds)
      ++longsignal_;
    out_ << "  other signal " << clock(edges.front()) << ", " << std::fixed;
    out_.precision(2);
    out_ << edges.back() - edges.front() << " s, kept as signal lengths\n";
    out_.unsetf(std::ios::fixed);
  }

  void end(double) override {}

  // Prints the totals; true when everything passed.
  bool summary(const std::string &imagename) {
    const unsigned records = good_ + checksum_ + unreadable_ + dropout_;
    out_ << counted(numbering_.file * (records > 0), "file") << ", "
         << counted(records, "record") << ": " << good_ << " good, "
         << counted(checksum_, "checksum error") << ", " << unreadable_
         << " unreadable";
    if (dropout_ > 0) out_ << ", " << dropout_ << " in a dropout";
    if (other_ > 0) out_ << "; " << other_ << " pieces of other signal";
    out_ << "\n";
    if (weakest_ >= 0) {
      char text[64];
      std::snprintf(text, sizeof text, "%.0f%%", weakest_ * 100);
      out_ << "weakest bit of a good record: margin " << text << ", "
           << weakestwhere_ << "\n";
    }
    bool pass = records > 0 && good_ == records && longsignal_ == 0;
    if (longsignal_ > 0)
      out_ << counted(longsignal_, "piece") +
                  " of other signal over 0.1 s: level changes the machine "
                  "would not read as a record\n";
    if (image_ != nullptr) {
      if (firstdiff_.empty() && image_->size() > records) {
        firstdiff_ = "record " + std::to_string(records + 1) +
                     " of the image is missing from the recording";
      }
      if (firstdiff_.empty()) {
        out_ << imagename << ": every one of its " << image_->size()
             << " records matches\n";
      } else {
        out_ << imagename << ": does not match: first at " << firstdiff_
             << "\n";
        pass = false;
      }
    }
    out_ << (pass ? "PASS" : "FAIL") << "\n";
    return pass;
  }

  // The totals in one line, for a run over many recorder sets.
  std::string brief() const {
    const unsigned records = good_ + checksum_ + unreadable_ + dropout_;
    std::string text =
        counted(records, "record") + ": " + std::to_string(good_) + " good";
    if (other_ > 0)
      text += ", " + counted(other_, "piece") + " of other signal";
    if (weakest_ >= 0) {
      char margin[64];
      std::snprintf(margin, sizeof margin, ", weakest margin %.0f%%",
                    weakest_ * 100);
      text += margin;
    }
    return text;
  }

 private:
  std::ostream &out_;
  const std::vector<std::vector<unsigned char>> *image_;
  Progress &progress_;
  // Through the recorder model, long other signal is a record lost.
  bool failonsignal_;
  Numbering numbering_;
  unsigned good_ = 0, checksum_ = 0, unreadable_ = 0, dropout_ = 0;
  unsigned other_ = 0;
  unsigned longsignal_ = 0;
  double weakest_ = -1;
  std::string weakestwhere_;
  std::string firstdiff_;
};

// The "data" chunks of the image named `name`.  False after a message.
bool readimage(const std::string &name,
               std::vector<std::vector<unsigned char>> &records, bool &hasfsk) {
  std::ifstream in(name, std::ios::in | std::ios::binary);
  if (!existsasfile(name)) return false;
  if (in.fail()) {
    error(name + ": cannot open");
    return false;
  }
  CasReader reader(in);
  CasChunk chunk;
  CasError fault;
  CasStatus status;
  while ((status = reader.next(chunk, fault)) == CasStatus::kChunk)
    if (chunk.type == CasChunk::Type::kData)
      records.push_back(chunk.body);
    else if (chunk.type == CasChunk::Type::kFsk && !chunk.body.empty())
      hasfsk = true;
  if (status == CasStatus::kError) {
    error(name + ": offset " + std::to_string(fault.offset) + ": " +
          fault.message);
    return false;
  }
  return true;
}

int check(const Settings &settings) {
  const std::string &inname = settings.names[0];
  std::vector<std::vector<unsigned char>> image;
  const bool withimage = settings.names.size() == 2;
  bool imagefsk = false;
  if (withimage && !readimage(settings.names[1], image, imagefsk)) return 1;
  // Long other signal is a record the machine would not read, unless the
  // image has signal of its own there (a fast tape's), which a reader of
  // the level, not the OS, reads: the check leaves that to it.
  const bool failonsignal = !imagefsk;
  AudioInput audio;
  unsigned channel = 0;
  if (!openrecording(settings, audio, channel)) return 1;
  std::cout << inname << ": " << audio.description() << ", " << audio.rate_hz()
            << " Hz, ";
  if (audio.channels() == 1)
    std::cout << "mono";
  else
    std::cout << "channel " << channel + 1 << " of " << audio.channels();
  std::cout << ", "
            << clock(static_cast<double>(audio.frames()) / audio.rate_hz())
            << "\n";
  const std::string imagename = withimage ? settings.names[1] : "";
  if (settings.recorders.size() <= 1) {
    const RecorderParams *recorder =
        settings.recorders.empty() ? nullptr : &settings.recorders[0];
    if (recorder != nullptr)
      std::cout << "through recorder model " << recorder->name
                << " (margins are timing margins)\n";
    Progress progress(inname, audio.frames());
    ReportSink sink(withimage ? &image : nullptr, progress,
                    recorder != nullptr && failonsignal);
    if (!scan(inname, audio, channel, recorder, sink, nullptr, progress))
      return 1;
    return sink.summary(imagename) ? 0 : kCheckFailed;
  }
  // Every set in turn, a line each; the check passes when every set does.
  bool pass = true;
  for (std::size_t i = 0; i < settings.recorders.size(); ++i) {
    const RecorderParams &recorder = settings.recorders[i];
    if (i > 0 && !audio.rewind()) {
      error(inname + ": cannot read the recording again for the next set");
      return 1;
    }
    Progress progress(inname + ": " + recorder.name, audio.frames());
    std::ostringstream report;
    ReportSink sink(withimage ? &image : nullptr, progress, failonsignal,
                    report);
    if (!scan(inname, audio, channel, &recorder, sink, nullptr, progress))
      return 1;
    const bool passed = sink.summary(imagename);
    pass = pass && passed;
    std::cout << "recorder " << recorder.name << ": " << sink.brief() << ": "
              << (passed ? "PASS" : "FAIL") << "\n";
  }
  std::cout << (pass ? "PASS" : "FAIL") << "\n";
  return pass ? 0 : kCheckFailed;
}

}  // namespace

int main(int argc, char **argv) {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  Settings settings;
  const int status = parseoptions(argc, argv, settings);
  if (status != kGoOn) return status;
  return settings.check ? check(settings) : digitise(settings);
}
