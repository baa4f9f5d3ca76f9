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
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "output_file.h"
#include "tape_render.h"
#include "tool_cli.h"

#ifndef TAPEFAB_VERSION
#define TAPEFAB_VERSION "unknown"
#endif

const char kToolName[] = "tapewav";

namespace {

// Rates a WAV player or a sound card takes and at which the 5327 Hz mark
// tone still has four samples a cycle; 44100 is the CD's rate.
const unsigned kMinRate = 22050;
const unsigned kMaxRate = 192000;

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

// The long options; each has a one-letter form in parseoptions' string.
const struct option kOptions[] = {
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

// What the command line asks for.
struct Settings {
  WavFormat format;
  const char *inname = nullptr;
  const char *outname = nullptr;
};

// parseoptions() returns this when the run is to go on; any other value is
// the status to exit with.
const int kGoOn = -1;

// Reads the options and the two file names into `settings`; answers --help
// and --version itself.
int parseoptions(int argc, char **argv, Settings &settings) {
  WavFormat &format = settings.format;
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
      default:
        return optionerror(c, argv[optind - 1]);
    }
  }
  if (stereo && rightonly)
    return usageerror("--stereo and --right-only cannot be combined");
  if (stereo) format.channels = WavFormat::Channels::kStereo;
  if (rightonly) format.channels = WavFormat::Channels::kRightOnly;
  if (argc - optind != 2)
    return usageerror(argc - optind < 2 ? "give an input and an output file"
                                        : "too many file names");
  settings.inname = argv[optind];
  settings.outname = argv[optind + 1];
  return kGoOn;
}

// Opens the input, an existing file that can be read twice and is not the
// output under any name (opening the output truncates it, so this is
// checked before that).  False after an error message.
bool openinput(const Settings &settings, std::ifstream &in) {
  const char *inname = settings.inname;
  struct stat instat;
  const std::string problem = statinput(inname, instat);
  if (!problem.empty()) {
    error(std::string(inname) + ": " + problem);
    return false;
  }
  if (!S_ISREG(instat.st_mode) && !S_ISBLK(instat.st_mode)) {
    error(std::string(inname) +
          ": not a regular file (the image is read twice, so save it to a "
          "file first)");
    return false;
  }
  in.rdbuf()->pubsetbuf(inbuffer, sizeof inbuffer);
  errno = 0;
  in.open(inname, std::ios::in | std::ios::binary);
  if (in.fail()) {
    error(std::string(inname) + ": " +
          (errno != 0 ? std::strerror(errno) : "cannot open"));
    return false;
  }
  if (samefile(instat, settings.outname)) {
    error(std::string(inname) + " and " + settings.outname +
          " are the same file");
    return false;
  }
  return true;
}

// The first pass (tape_render): checks the image and counts the samples
// the tape takes into `samples`, then rewinds the input for the second
// pass.  False after an error message.
bool checkimage(std::ifstream &in, const Settings &settings,
                std::uint64_t &samples) {
  const char *inname = settings.inname;
  if (!measuretape(in, inname, settings.format, samples, error)) return false;
  in.clear();
  in.seekg(0);
  if (in.fail()) {
    error(std::string(inname) + ": cannot read the image a second time");
    return false;
  }
  return true;
}

// Creates the WAV file.  False after an error message.
bool openoutput(const char *outname, std::ofstream &out) {
  // The writer hands over whole buffers, so the stream needs none of its own.
  out.rdbuf()->pubsetbuf(nullptr, 0);
  const std::string problem = createoutput(outname, out);
  if (!problem.empty()) {
    error(std::string(outname) + ": " + problem);
    return false;
  }
  return true;
}

// The second pass: plays the image into a WAV file of `samples` frames.
// Returns the exit status; a failed run leaves no output behind.
int render(std::ifstream &in, const Settings &settings, std::uint64_t samples) {
  const char *inname = settings.inname;
  const char *outname = settings.outname;
  std::ofstream out;
  if (!openoutput(outname, out)) return 1;
  auto writefailed = [&](int code) {
    discardoutput(out, outname);
    error(std::string(outname) + ": " + writeerror(code));
    return 1;
  };

  Progress progress(outname, samples);
  errno = 0;
  const RenderStatus status = rendertape(
      in, inname, settings.format, samples, out,
      [&](const std::string &line) {
        progress.clear();
        error(line);
      },
      [&](std::uint64_t written) { progress.update(written); });
  progress.clear();
  if (status == RenderStatus::kWriteFailed) return writefailed(errno);
  if (status != RenderStatus::kDone) {
    discardoutput(out, outname);
    return 1;
  }
  out.close();
  if (out.fail()) return writefailed(errno);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  keepwritefailures();
  Settings settings;
  const int status = parseoptions(argc, argv, settings);
  if (status != kGoOn) return status;
  std::ifstream in;
  if (!openinput(settings, in)) return 1;
  std::uint64_t samples = 0;
  if (!checkimage(in, settings, samples)) return 1;
  return render(in, settings, samples);
}
