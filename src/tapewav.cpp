// tapewav: renders a CAS cassette image as the audio a cassette recorder
// plays, as a WAV file, for recording onto a real cassette or playing into
// a real machine.
//
// The image is read twice.  The first pass checks every chunk and counts the
// samples the tape takes, before the output is touched: a bad image leaves
// no output behind and the WAV header can carry its true sizes even when the
// output is a pipe.  The second pass plays the chunks into the WAV writer.
//
// Messages go to standard error, each prefixed "tapewav: "; the status is 0
// on success and 1 on any error.  An incomplete WAV file is removed after a
// failure (a regular file only, never a device).
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "cas_reader.h"
#include "output_file.h"
#include "tape_signal.h"
#include "wav_writer.h"

#ifndef TAPEFAB_VERSION
#define TAPEFAB_VERSION "unknown"
#endif

namespace {

const char kProgram[] = "tapewav";

// A standard record: speed bytes, control byte, 128 data bytes, checksum.
const std::size_t kRecordLength = 132;

// Rates a WAV player or a sound card takes and at which the 5327 Hz mark
// tone still has four samples a cycle; 44100 is the CD's rate.
const unsigned kMinRate = 22050;
const unsigned kMaxRate = 192000;

// Warnings about odd records stop after this many, then one line counts
// the rest: an image made that way would otherwise flood the terminal.
const std::uint64_t kWarningsShown = 3;

// Progress appears only when a run takes longer than this, and only on a
// terminal.
const std::chrono::milliseconds kProgressAfter(1000);
const std::chrono::milliseconds kProgressEvery(200);

// The input is read through this buffer, whatever its length.
char inbuffer[1 << 16];

const char kUsage[] =
    "Usage: tapewav INPUT.cas OUTPUT.wav [OPTION]...\n"
    "Render a CAS cassette image as the audio a cassette recorder plays, to\n"
    "record onto a cassette or to play into an Atari through an adapter.\n"
    "\n"
    "  -r, --rate=HZ          samples a second, 22050 to 192000 "
    "(default 44100)\n"
    "  -b, --bits=N           bits a sample: 16 (default) or 8\n"
    "  -s, --stereo           two channels, the signal on both\n"
    "  -R, --right-only       two channels, the signal on the right one "
    "only\n"
    "                         (the recorder's data track), the left silent\n"
    "  -a, --amplitude=PCT    peak level in percent of full scale, 1 to 100\n"
    "                         (default 50)\n"
    "  -i, --invert           invert the polarity\n"
    "  -h, --help             show this help and exit\n"
    "  -V, --version          show the version and exit\n"
    "\n"
    "The input is read twice, so it must be a file, not a pipe; the output\n"
    "may be a pipe (e.g. /dev/stdout): the header's sizes are counted first.\n"
    "\"data\" chunks play at the rate of the latest \"baud\" chunk (600 "
    "without\n"
    "one), \"fsk \" chunks as their signal lengths say; chunk types other "
    "than\n"
    "FUJI, baud, data and fsk (turbo formats) are refused.\n";

void error(const std::string &message) {
  std::cerr << kProgram << ": " << message << std::endl;
}

// For a command line that cannot be run.
int usageerror(const std::string &message) {
  error(message);
  std::cerr << "Try 'tapewav --help' for more information." << std::endl;
  return 1;
}

// Reads a whole decimal number in [low, high]; false for anything else.
bool parsenumber(const char *text, unsigned low, unsigned high,
                 unsigned &value) {
  if (*text < '0' || *text > '9') return false;
  errno = 0;
  char *end = nullptr;
  const unsigned long n = std::strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || n < low || n > high) return false;
  value = static_cast<unsigned>(n);
  return true;
}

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

class Progress {
 public:
  Progress(const char *name, std::uint64_t total)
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
              << done * 100 / total_ << "%" << std::flush;
  }

  // Takes the progress line away again.
  void clear() {
    if (shown_) std::cerr << "\r\033[K" << std::flush;
    shown_ = false;
  }

 private:
  const char *name_;
  std::uint64_t total_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

}  // namespace

int main(int argc, char **argv) {
  // Past a file-size limit a write should fail and be reported, not kill us.
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif

  static const struct option kOptions[] = {
      {"rate", required_argument, nullptr, 'r'},
      {"bits", required_argument, nullptr, 'b'},
      {"stereo", no_argument, nullptr, 's'},
      {"right-only", no_argument, nullptr, 'R'},
      {"amplitude", required_argument, nullptr, 'a'},
      {"invert", no_argument, nullptr, 'i'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0},
  };
  WavFormat format;
  bool stereo = false, rightonly = false;
  opterr = 0;  // our own messages, with our own name
  int c;
  while ((c = getopt_long(argc, argv, ":r:b:sRa:ihV", kOptions, nullptr)) !=
         -1) {
    switch (c) {
      case 'r':
        if (!parsenumber(optarg, kMinRate, kMaxRate, format.rate))
          return usageerror(std::string("invalid rate '") + optarg +
                            "': give samples a second, 22050 to 192000");
        break;
      case 'b':
        if (!parsenumber(optarg, 8, 16, format.bits) ||
            (format.bits != 8 && format.bits != 16))
          return usageerror(std::string("invalid bits '") + optarg +
                            "': give 8 or 16");
        break;
      case 's':
        stereo = true;
        break;
      case 'R':
        rightonly = true;
        break;
      case 'a':
        if (!parsenumber(optarg, 1, 100, format.amplitude))
          return usageerror(std::string("invalid amplitude '") + optarg +
                            "': give a percentage, 1 to 100");
        break;
      case 'i':
        format.invert = true;
        break;
      case 'h':
        std::cout << kUsage;
        return 0;
      case 'V':
        std::cout << "tapewav (tapefab) " << TAPEFAB_VERSION << std::endl;
        return 0;
      case ':':
        return usageerror(std::string("option '") + argv[optind - 1] +
                          "' needs a value");
      default: {
        // A long option that takes no value given one ("--stereo=1") comes
        // here with its letter in optopt; an unknown long one with none.
        const std::string arg = argv[optind - 1];
        if (arg.rfind("--", 0) == 0 && optopt != 0)
          return usageerror("option '" + arg.substr(0, arg.find('=')) +
                            "' takes no value");
        if (optopt != 0)
          return usageerror(std::string("unknown option '-") +
                            static_cast<char>(optopt) + "'");
        return usageerror("unknown option '" + arg + "'");
      }
    }
  }
  if (stereo && rightonly)
    return usageerror("--stereo and --right-only cannot be combined");
  if (stereo) format.channels = WavFormat::Channels::kStereo;
  if (rightonly) format.channels = WavFormat::Channels::kRightOnly;
  if (argc - optind != 2)
    return usageerror(argc - optind < 2 ? "give an input and an output file"
                                        : "too many file names");
  const char *inname = argv[optind];
  const char *outname = argv[optind + 1];

  // The input: an existing file that can be read twice.
  struct stat instat;
  if (stat(inname, &instat) != 0) {
    error(std::string(inname) + ": " + std::strerror(errno));
    return 1;
  }
  if (S_ISDIR(instat.st_mode)) {
    error(std::string(inname) + ": " + std::strerror(EISDIR));
    return 1;
  }
  if (!S_ISREG(instat.st_mode) && !S_ISBLK(instat.st_mode)) {
    error(std::string(inname) +
          ": not a regular file (the image is read twice, so save it to a "
          "file first)");
    return 1;
  }
  std::ifstream in;
  in.rdbuf()->pubsetbuf(inbuffer, sizeof inbuffer);
  errno = 0;
  in.open(inname, std::ios::in | std::ios::binary);
  if (in.fail()) {
    error(std::string(inname) + ": " +
          (errno != 0 ? std::strerror(errno) : "cannot open"));
    return 1;
  }

  // Opening the output truncates it: refuse before that when it is the input
  // under any name (the same path, a symbolic link or a hard link).
  if (samefile(instat, outname)) {
    error(std::string(inname) + " and " + outname + " are the same file");
    return 1;
  }

  // First pass: check the image and count its samples.
  CasChunk chunk;
  CasError fault;
  SampleCounter counter(format.rate);
  {
    CasReader reader(in);
    TapeSignal signal(counter);
    CasStatus status;
    std::uint64_t odd = 0;  // "data" chunks that are no standard record
    while ((status = reader.next(chunk, fault)) == CasStatus::kChunk) {
      if (chunk.type == CasChunk::Type::kData &&
          chunk.body.size() != kRecordLength && ++odd <= kWarningsShown)
        error(std::string(inname) + ": " + offsettext(chunk.offset) +
              ": warning: 'data' chunk of " +
              std::to_string(chunk.body.size()) + " bytes, not " +
              std::to_string(kRecordLength) + "; rendered as it stands");
      signal.play(chunk);
    }
    if (status == CasStatus::kError) {
      error(std::string(inname) + ": " + offsettext(fault.offset) + ": " +
            fault.message);
      return 1;
    }
    if (odd > kWarningsShown)
      error(std::string(inname) +
            ": warning: " + std::to_string(odd - kWarningsShown) +
            " more 'data' chunks not of " + std::to_string(kRecordLength) +
            " bytes");
  }
  const std::uint64_t samples = counter.samples();
  if (samples > maxsamples(format)) {
    error(std::string(inname) + ": the tape plays for " +
          playtime(samples, format.rate) +
          ", too long for one WAV file at these settings");
    return 1;
  }
  in.clear();
  in.seekg(0);
  if (in.fail()) {
    error(std::string(inname) + ": cannot read the image a second time");
    return 1;
  }

  // Second pass: the audio.  The writer hands over whole buffers, so the
  // stream needs none of its own.
  std::ofstream out;
  out.rdbuf()->pubsetbuf(nullptr, 0);
  errno = 0;
  out.open(outname, std::ios::out | std::ios::trunc | std::ios::binary);
  if (out.fail()) {
    error(std::string(outname) + ": cannot create: " +
          (errno != 0 ? std::strerror(errno) : "unknown error"));
    return 1;
  }
  auto writefailed = [&](int code) {
    discardoutput(out, outname);
    error(std::string(outname) + ": write error" +
          (code != 0 ? std::string(": ") + std::strerror(code) : ""));
    return 1;
  };

  WavWriter writer(out, format, samples);
  Progress progress(outname, samples);
  {
    CasReader reader(in);
    TapeSignal signal(writer);
    CasStatus status;
    errno = 0;
    while ((status = reader.next(chunk, fault)) == CasStatus::kChunk) {
      signal.play(chunk);
      if (out.fail()) {
        progress.clear();
        return writefailed(errno);
      }
      progress.update(writer.written());
    }
    progress.clear();
    if (status == CasStatus::kError) {
      discardoutput(out, outname);
      error(std::string(inname) + ": " + offsettext(fault.offset) + ": " +
            fault.message);
      return 1;
    }
  }
  errno = 0;
  const bool whole = writer.finish();
  if (out.fail()) return writefailed(errno);
  if (!whole) {
    discardoutput(out, outname);
    error(std::string(inname) + ": the image changed while it was rendered");
    return 1;
  }
  out.close();
  if (out.fail()) return writefailed(errno);
  return 0;
}
