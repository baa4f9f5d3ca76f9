// tapescan: reads cassette audio (a recording of an Atari tape, or the
// audio tapewav made) back into a CAS image, or checks a recording, on its
// own or against the image it was made from.
//
//   tapescan RECORDING OUT.cas        the image: good records as "data"
//                                     chunks, everything else as "fsk "
//   tapescan --check RECORDING [IMAGE.cas]
//                                     a report of every record and turbo
//                                     block; status 0 only when every one
//                                     is good and, with an image, matches
//                                     it
//   --recorder[=SET]                  either of them through the model of
//                                     the Program Recorder's decoder and
//                                     POKEY (lib/scan/recorder_model.h): what a
//                                     real machine would receive
//
// Messages go to standard error, each prefixed "tapescan: "; errors give
// status 1 and leave no output behind; the input is never written.
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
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
#include "scan_report.h"
#include "tool_cli.h"
#include "turbo_scan.h"

#ifndef TAPEFAB_VERSION
// A string literal is needed here, since digitise() joins it to its neighbours at compile time to
// form the image's description.
#define TAPEFAB_VERSION "unknown"
#endif

const char kToolName[] = "tapescan";

namespace {

// The lowest rate at which both tones lie below half the rate.
const unsigned kMinRate = static_cast<unsigned>(2 * kScanMarkHz) + 1;

// The check's status when the recording does not pass.
const int kCheckFailed = 2;

// After "Read cassette audio (" come the formats this build reads.
const char kUsageHead[] =
    "Usage: tapescan RECORDING OUTPUT.cas [OPTION]...\n"
    "  or:  tapescan --check RECORDING [IMAGE.cas] [OPTION]...\n"
    "Read cassette audio (";
const char kUsage[] =
    ") of an Atari tape back into a CAS\n"
    "image, or check a recording, against the image it was made from when\n"
    "one is given.\n"
    "\n"
    "  -c, --check            report every record and turbo block of the\n"
    "                         recording; status 0 only when every one is good\n"
    "                         (and matches IMAGE.cas), 2 when not\n"
    "  -C, --channel=N        read channel N (1 = left, 2 = right); default:\n"
    "                         the channel with the stronger tones\n"
    "  -h, --help             show this help and exit\n"
    "  -r, --recorder[=SET]   read the audio as a real machine would, through\n"
    "                         a model of the recorder's decoder and of POKEY:\n"
    "                         SET is nominal (the default), a corner of the\n"
    "                         model's range by name or number (1-21), any\n"
    "                         decoder's values named the same way (such as\n"
    "                         q8-3-d1.5-rc0.3-th0.35), or, with --check, all\n"
    "                         (the nominal set and every corner)\n"
    "  -V, --version          show the version and exit\n"
    "\n"
    "Good records become \"data\" chunks with their gaps and the rate\n"
    "measured (600 or 720 baud when within 8 %); records that are not good\n"
    "and any other signal become \"fsk \" chunks of signal lengths; with\n"
    "--recorder, of the lengths of the level the machine would see.\n";

// Each entry returns the letter of its short form, so one switch in parseoptions() serves both
// spellings. A new option has to be added here, in the letter string given to getopt_long and in
// kUsage. The entry of zeros marks the end of the table for getopt_long.
const struct option kOptions[] = {
    {"check", no_argument, nullptr, 'c'},
    {"channel", required_argument, nullptr, 'C'},
    {"help", no_argument, nullptr, 'h'},
    {"recorder", optional_argument, nullptr, 'r'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// The command line after parsing. When parseoptions() returns kGoOn, names[0] is the recording and
// names[1], if present, is the output or, with --check, the image to compare with; `recorders`
// then has more than one entry only with --check.
struct Settings {
  bool check = false;
  // The recorder model's sets to read through; empty: tapescan's own
  // demodulator.
  std::vector<RecorderParams> recorders;
  unsigned channel = 0;  // 1-based; 0 = the stronger
  std::vector<std::string> names;
};

// Tells main() to carry on. It is negative so that it cannot be mistaken for the exit statuses 0
// and 1 that parseoptions() also returns.
const int kGoOn = -1;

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
          return usageerror(
              "unknown recorder set '" + value +
              "': give nominal, a corner's name or number (1-" +
              std::to_string(recordercorners().size()) +
              "), a decoder's values named the same way, or all");
        }
        break;
      }
      case 'h':
        std::cout << kUsageHead << AudioInput::formats() << kUsage;
        if (*AudioInput::limits() != '\0')
          std::cout << "\n" << AudioInput::limits();
        return 0;
      case 'V':
        std::cout << "tapescan (tapefab) " << TAPEFAB_VERSION << "\n"
                  << AudioInput::limits() << std::flush;
        return 0;
      default:
        return optionerror(c, argv[optind - 1]);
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

// Whether `name` exists and is no directory.  False after a message.
bool existsasfile(const std::string &name) {
  struct stat st;
  const std::string problem = statinput(name.c_str(), st);
  if (!problem.empty()) error(name + ": " + problem);
  return problem.empty();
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
          " Hz is too low: tapescan needs " + std::to_string(kMinRate) +
          " Hz or more");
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
  // The channel whose tones are stronger over the first minute, the
  // recording read again from its start for each.
  const auto rewound = [&]() {
    if (audio.rewind()) return true;
    error(name +
          ": cannot read the recording twice to choose its channel: "
          "give --channel");
    return false;
  };
  std::vector<double> energy(audio.channels(), 0.0);
  for (unsigned c = 0; c < audio.channels(); ++c) {
    if (c > 0 && !rewound()) return false;
    ChannelProbe probe(audio.rate_hz());
    std::vector<float> block;
    std::string readerror;
    for (;;) {
      if (!audio.read(c, block, readerror)) {
        error(name + ": " + readerror);
        return false;
      }
      if (block.empty() || !probe.feed(block.data(), block.size())) break;
    }
    energy[c] = probe.energy();
  }
  if (!rewound()) return false;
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
  // Turbo blocks found in the other signal go to the sink as blocks.
  TurboFinder turbo(sink);
  std::unique_ptr<FskDemodulator> fsk;
  std::unique_ptr<RecorderDemodulator> model;
  if (recorder != nullptr)
    model.reset(new RecorderDemodulator(audio.rate_hz(), *recorder, turbo));
  else
    fsk.reset(new FskDemodulator(audio.rate_hz(), turbo));
  std::vector<float> block;
  std::string readerror;
  std::uint64_t done = 0;
  for (;;) {
    if (!audio.read(channel, block, readerror)) {
      progress.clear();
      error(name + ": " + scanclock(static_cast<double>(done) / audio.rate_hz()) +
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
  const std::string problem = createoutput(outname.c_str(), out);
  if (!problem.empty()) {
    error(outname + ": " + problem);
    return 1;
  }
  Progress progress(inname, audio.frames());
  const RecorderParams *recorder =
      settings.recorders.empty() ? nullptr : &settings.recorders[0];
  ScanDigitiser sink(
      out,
      recorder != nullptr
          ? "Received through recorder model " + recorder->name +
                " by tapescan " TAPEFAB_VERSION
          : std::string("Digitised by tapescan " TAPEFAB_VERSION),
      inname, [&](const std::string &line) {
        progress.clear();
        error(line);
      });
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
      error(outname + ": " + writeerror(code));
    return 1;
  }
  sink.finish();
  return 0;
}

// The "data" chunks of the image named `name`, and its turbo blocks.
// False after a message.
bool readimage(const std::string &name,
               std::vector<std::vector<unsigned char>> &records,
               std::vector<std::vector<unsigned char>> &blocks, bool &hasfsk) {
  std::ifstream in(name, std::ios::in | std::ios::binary);
  if (!existsasfile(name)) return false;
  if (in.fail()) {
    error(name + ": cannot open");
    return false;
  }
  CasError fault;
  std::vector<std::vector<unsigned short>> signals;
  if (readcheckimage(in, records, hasfsk, fault, &signals) ==
      CasStatus::kError) {
    error(name + ": offset " + std::to_string(fault.offset) + ": " +
          fault.message);
    return false;
  }
  blocks = imageturboblocks(signals);
  return true;
}

int check(const Settings &settings) {
  const std::string &inname = settings.names[0];
  std::vector<std::vector<unsigned char>> image, blocks;
  const bool withimage = settings.names.size() == 2;
  bool imagefsk = false;
  if (withimage && !readimage(settings.names[1], image, blocks, imagefsk))
    return 1;
  // Long other signal is a record the machine would not read, unless the
  // image has signal of its own there (a fast tape's), which a reader of
  // the level, not the OS, reads: the check leaves that to it.
  const bool failonsignal = !imagefsk;
  AudioInput audio;
  unsigned channel = 0;
  if (!openrecording(settings, audio, channel)) return 1;
  std::cout << recordingline(inname, audio.description(), audio.rate_hz(),
                             audio.channels(), channel, audio.frames())
            << "\n";
  const std::string imagename = withimage ? settings.names[1] : "";
  if (settings.recorders.size() <= 1) {
    const RecorderParams *recorder =
        settings.recorders.empty() ? nullptr : &settings.recorders[0];
    if (recorder != nullptr)
      std::cout << "through recorder model " << recorder->name
                << " (margins are timing margins)\n";
    Progress progress(inname, audio.frames());
    ScanReport sink(
        withimage ? &image : nullptr,
        [&](const std::string &line) {
          progress.clear();
          std::cout << line << "\n";
        },
        recorder != nullptr && failonsignal, false, imagefsk,
        withimage ? &blocks : nullptr);
    if (!scan(inname, audio, channel, recorder, sink, nullptr, progress))
      return 1;
    return sink.summary(imagename) ? 0 : kCheckFailed;
  }
  // Every set in turn, a line each; the check passes when every set does.
  // The sets are the nominal one and the corners in order, so a set's
  // place is its number.
  bool pass = true;
  std::vector<std::size_t> failed;
  for (std::size_t i = 0; i < settings.recorders.size(); ++i) {
    const RecorderParams &recorder = settings.recorders[i];
    if (i > 0 && !audio.rewind()) {
      error(inname + ": cannot read the recording again for the next set");
      return 1;
    }
    Progress progress(inname + ": " + recorder.name, audio.frames());
    // Each set's report stays unsaid: its line below is the verdict.
    ScanReport sink(
        withimage ? &image : nullptr, [](const std::string &) {},
        failonsignal, false, imagefsk, withimage ? &blocks : nullptr);
    if (!scan(inname, audio, channel, &recorder, sink, nullptr, progress))
      return 1;
    const bool passed = sink.summary(imagename);
    pass = pass && passed;
    if (!passed) failed.push_back(i);
    std::cout << "recorder " << recorder.name << ": " << sink.brief() << ": "
              << (passed ? "PASS" : "FAIL") << "\n";
  }
  if (!failed.empty()) {
    // Which decoders would not load it, by number: what a user looks up.
    const bool nominal = failed[0] == 0;
    std::string corners;
    for (std::size_t k = nominal ? 1 : 0; k < failed.size(); ++k) {
      if (!corners.empty()) corners += k + 1 == failed.size() ? " and " : ", ";
      corners += std::to_string(failed[k]);
    }
    const std::size_t ncorners = failed.size() - (nominal ? 1 : 0);
    std::string which = nominal ? "the nominal set" : "";
    if (ncorners > 0)
      which += std::string(nominal ? " and " : "") +
               (ncorners == 1 ? "corner " : "corners ") + corners;
    std::cout << "fails at " << failed.size() << " of the "
              << settings.recorders.size() << " sets (" << which
              << "): a recorder like "
              << (failed.size() == 1 ? "that one" : "those")
              << " would not load it\n";
  }
  std::cout << (pass ? "PASS" : "FAIL") << "\n";
  return pass ? 0 : kCheckFailed;
}

}  // namespace

int main(int argc, char **argv) {
  keepwritefailures();
  Settings settings;
  const int status = parseoptions(argc, argv, settings);
  if (status != kGoOn) return status;
  return settings.check ? check(settings) : digitise(settings);
}
