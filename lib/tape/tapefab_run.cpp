// The tapefab run: options, the checks, the loader's place, the plan and the
// writing of the image, in that order; see tapefab_run.h.
//
// The run prints one line per step through the host and ends with status 0,
// or -1 after an "Error - " line.  The image's bytes come from tape_writer
// and loader_image; this file decides their order.
//
// With the loader the input is read twice: first to check its structure by
// the loader's own rules (xex_format), before the output is opened, so a
// file the loader would refuse at the machine never becomes a tape; then to
// write it.
#include "tapefab_run.h"

#include <algorithm>
#include <cstddef>
#include <cctype>
#include <cstring>
#include <exception>
#include <string>
#include <type_traits>
#include <vector>

#include "fast_loader_image.h"
#include "fast_tape.h"
#include "test_tape.h"
#include "turbo_tape.h"
#include "loader_image.h"
#include "placement.h"
#include "tape_writer.h"
#include "xex_format.h"

namespace {

// Reads the input a buffer-full at a time: the copy loop hands each
// buffer-full on whole, or walks it a byte at a time with a pointer of its
// own, which the compiler can keep in a register.
char inbuffer[1 << 16];

// Passes every remaining byte of `in` to `sink`, in order, until its end or
// until `more` says to stop, which it is asked after each buffer-full.  A
// sink taking (bytes, count) gets each buffer-full whole, any other one byte
// at a time.  A read error throws (from the buffer).
template <class Sink, class More>
void drain(std::streambuf &in, Sink sink, More more) {
  while (more()) {
    const std::streamsize n = in.sgetn(inbuffer, sizeof inbuffer);
    if (n <= 0) break;
    const unsigned char *begin = reinterpret_cast<unsigned char *>(inbuffer);
    if constexpr (std::is_invocable_v<Sink, const unsigned char *,
                                      std::size_t>) {
      sink(begin, static_cast<std::size_t>(n));
    } else {
      for (const unsigned char *p = begin; p != begin + n; ++p) sink(*p);
    }
  }
}

RunHost *host;                     // the run's files and console
std::streambuf *xexfile;           // the input, from the host
std::ostream *casfile;             // the image, from the host

int opt_bypass_tarvel = 0;
int opt_fast_transfer = 0;
int opt_verbose = 0;           // "/v": list the file and the tape
int opt_init_gaps = 0;         // "/i": a long gap after each init segment
int opt_fast = 0;              // "/z": compressed, behind the fast loader
int opt_turbo = 0;             // "/t": as "/z", the blocks as turbo blocks
const char *opt_rate = nullptr;  // "/t=BITS": their rate, as written
int opt_high = 0;              // "/h": the loader placed high
const char *opt_at = nullptr;  // "/a=HHHH": the loader's page, as written

const char kBanner[] =
    "TAPEFAB 2.0 by the tapefab authors <tapefab@example.org>";

void say(const std::string &line) { host->say(line); }

int fail(const std::string &line) {
  say("Error - " + line);
  return -1;
}

// "4A": a page-zero address in hex.
std::string hex2(unsigned v) { return hexaddress(v).substr(3); }

// "2:05": a play time rounded to the second.
std::string minutes(double seconds) {
  const long s = static_cast<long>(seconds + 0.5);
  std::string sec = std::to_string(s % 60);
  return std::to_string(s / 60) + ":" + (sec.size() < 2 ? "0" : "") + sec;
}

// "2 bytes", "1 record": a count and its noun.
std::string counted(unsigned long long n, const char *noun) {
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// The listing's lines for a segment, an init call and the run address.
std::string segmentline(const Segment &s) {
  return "Segment " + hexrange(s) + ", " + counted(s.length(), "byte");
}

std::string initline(long init) {
  return "Init " + hexaddress(static_cast<unsigned>(init));
}

std::string runline(long run, bool set) {
  const std::string at = "Run " + hexaddress(static_cast<unsigned>(run));
  return set ? at : at + " (no run address: the first segment's start)";
}

// The listing of "/v", printed as the writing pass meets each segment, and
// the init gaps of "/i", marked as it copies their last byte.
class Listing : public XexListener {
 public:
  void segment(const Segment &s) override {
    if (opt_verbose) say(segmentline(s));
  }
  void segmentdone(const Segment &, long init) override {
    if (init < 0) return;
    if (opt_init_gaps) markinit();
    if (opt_verbose) say(initline(init));
  }
};

// The segments, run address and loader's place of a fast or turbo tape
// (whose reader takes SIO's page zero as well).
void listplan(const FastPlan &plan, bool turbo = false) {
  for (const FastSegment &f : plan.segments) {
    say(segmentline(f.segment) +
        (f.compressed  ? ", compressed to " + std::to_string(f.packed)
         : f.storedwhy ? ", stored (" + std::string(f.storedwhy) + ")"
                       : std::string(", stored")));
    if (f.init >= 0) say(initline(f.init));
  }
  say(runline(plan.run, plan.runset));
  say("Loader at " + hexaddress(plan.origin) + "-" +
      hexaddress(plan.areaend - 1) + " (record buffer from " +
      hexaddress(plan.bufstart) + "), page zero " + "$" + hex2(kFastZeroLow) +
      "-$" + hex2(kFastZeroHigh) +
      (turbo ? " ($30-$3F while it reads a block, put back after it)"
             : std::string()) +
      "; " +
      (plan.memvec == kFastMemTop ? "MEMTOP " : "MEMLO ") +
      hexaddress(plan.memval) + " while it loads");
}

// The listing of a fast tape, from its plan.
void listfast(const FastPlan &plan, int baud) {
  listplan(plan);
  say("Tape file 1 (loader): " +
      counted((fastloadersize + 127) / 128, "record") + " and end of file, " +
      minutes(plan.bootseconds));
  say("Tape file 2 (program): " + counted(plan.records(), "record") +
      " of up to " + std::to_string(plan.reclen) + " bytes at " +
      std::to_string(baud) + " baud, " + std::to_string(plan.stream.size()) +
      " bytes in all, " + minutes(plan.programseconds));
  say("Tape: " + minutes(plan.bootseconds + plan.programseconds));
}

// The listing of a turbo tape: the fast tape's segments and loader, then
// the first stage and the turbo blocks.
void listturbo(const TurboPlan &plan, int baud) {
  listplan(plan.fast, true);
  say("Tape file 1 (first stage): " + counted(plan.bootrecords, "record") +
      " at " + std::to_string(baud) + " baud, " + minutes(plan.bootseconds));
  say("Turbo block 0 (the rest of the loader): " +
      minutes(plan.loaderseconds));
  say("Turbo blocks (program): " + std::to_string(plan.fast.records()) +
      " of up to " + std::to_string(plan.fast.reclen) + " bytes, " +
      std::to_string(plan.fast.stream.size()) + " bytes in all at " +
      std::to_string(static_cast<long>(plan.bitrate)) + " bit/s, " +
      minutes(plan.programseconds));
  say("Tape: " + minutes(plan.bootseconds + plan.loaderseconds +
                         plan.programseconds));
}

void listtape(int file, const char *what, unsigned long long bytes, int baud,
              unsigned long long initgaps, double &total) {
  const double t = playtime(bytes, baud, initgaps);
  total += t;
  say("Tape file " + std::to_string(file) + what + ": " +
      counted((bytes + 127) / 128, "record") + " and end of file, " +
      minutes(t));
}

}  // namespace

// 1 if an argument from index `first` on equals `option` exactly.
int getoption(int first, int argc, const char *const *argv, const char *option) {
  for (int i = first; i < argc; ++i)
    if (std::strcmp(argv[i], option) == 0) return 1;
  return 0;
}

// The text after `prefix` of the first argument from index `first` on that
// starts with it, or nullptr.
const char *getvalue(int first, int argc, const char *const *argv, const char *prefix) {
  const std::size_t n = std::strlen(prefix);
  for (int i = first; i < argc; ++i)
    if (std::strncmp(argv[i], prefix, n) == 0) return argv[i] + n;
  return nullptr;
}

void printusage() {
  say("This program converts binary files to standard (FSK) tape records");
  say("Usage: tapefab infile.xex outfile.cas [options]");
  say("       tapefab --test-tape outfile.cas (a tape that measures a "
      "recorder)");
  say("Options:");
  say("/b - Do not prepend the Tarvel binary loader");
  say("/s - Use short leader (12 seconds)");
  say("/f - Use faster transfer speed (720 bd)");
  say("/g - Use slightly longer IRGs (350 ms)");
  say("/v - List the file's segments and the tape");
  say("/i - Leave 10 s of tone after each init segment (for players that "
      "cannot stop)");
  say("/z - Make a fast tape: compressed, behind a loader that moves out of "
      "the way");
  say("/t - Make a turbo tape: as /z, read at a higher rate (for real "
      "machines; emulators need their SIO patch off)");
  say("/t=BITS - A turbo tape at BITS bit/s: " + turboratelist() +
      " (faster rates need cleaner playback)");
  say("/n - Use normal IRGs for the OS cassette handler (3 s, with /b)");
  say("/h - Place the loader high (below $9C00), out of low memory's way");
  say("/a=HHHH - Place the loader at page HHHH (hex, e.g. /a=8000)");
  say("");
}

namespace {

// The check, which also maps the memory the file loads into, for the
// loader's place.
class MappingCheck : public XexCheck {
 public:
  // No memory is the loader's own: it goes where the file leaves room.
  MappingCheck() : XexCheck(1, 0) {}
  void segment(const Segment &s) override {
    XexCheck::segment(s);
    used.mark(s.start, s.end);
  }
  MemoryMap used;
};

// One conversion, as the steps below fill it in.
struct Conversion {
  const char *inname = nullptr;
  const char *outname = nullptr;
  int baud = 600;
  MappingCheck check;                   // the loader's rules
  PlaceRequest where;                   // the rule that places the loader
  unsigned origin = kTarvelLinkOrigin;  // where the default loader goes
  bool memtop = false;  // it keeps MEMTOP below itself, not MEMLO above
  FastPlan fast;        // with "/z": the tape, planned whole
  TurboPlan turbo;      // with "/t": the same, and the turbo blocks
  Listing listing;
  XexParser lockstep{&listing};   // the writing pass's view of the file
  unsigned long long copied = 0;  // the input's bytes on the tape
};

// Options: the program-wide flags from the arguments after the two names.
void readoptions(int argc, const char *const *argv) {
  opt_bypass_tarvel = getoption(3, argc, argv, "/b");
  opt_fast_transfer = getoption(3, argc, argv, "/f");
  opt_short_leader = getoption(3, argc, argv, "/s");
  opt_longer_gaps = getoption(3, argc, argv, "/g");
  opt_verbose = getoption(3, argc, argv, "/v");
  opt_init_gaps = getoption(3, argc, argv, "/i");
  opt_fast = getoption(3, argc, argv, "/z");
  opt_rate = getvalue(3, argc, argv, "/t=");
  opt_turbo = getoption(3, argc, argv, "/t") || opt_rate;
  // A turbo tape is a fast tape, read faster; its first stage's leader is
  // the short one (the OS waits 9.6 s after the key, then for the first
  // record, whatever the leader's length), and its records go at 720 baud
  // (the OS times every record's speed bytes), 1.5 s a tape less than at
  // 600: what an unequal decoder does to them is in doc/turbo-tape.md.
  if (opt_turbo) opt_fast = opt_short_leader = opt_fast_transfer = 1;
  opt_normal_gaps = getoption(3, argc, argv, "/n");
  opt_high = getoption(3, argc, argv, "/h");
  opt_at = getvalue(3, argc, argv, "/a=");
}

// Opens the input, and refuses what cannot be done before the output is
// touched: option sets that make no sense, and an output that is the input.
std::string openinput(Conversion &c) {
  // Normal gaps are for the OS's own normal-gap readers (LOAD, ENTER,
  // OPEN "C:"), which read a data file.  A boot tape is read by the OS boot
  // and our loader, both with short gaps, so /n there is a mistake: refused
  // before the output is opened, so nothing is lost.
  if (opt_normal_gaps && !opt_bypass_tarvel)
    return "/n makes a data file for the machine's own cassette handler: use "
           "it with /b";
  xexfile = host->openinput(c.inname);
  if (!xexfile) return "Unable to open input file";
  // Opening the output truncates it: refuse before that when it is the input
  // under any name (the same path, a symbolic link or a hard link).
  if (host->sameasinput(c.outname))
    return "Input and output are the same file";
  if (opt_init_gaps && opt_bypass_tarvel)
    return "/i places gaps after the loader's init calls: it cannot be used "
           "with /b";
  if (opt_fast && opt_bypass_tarvel)
    return std::string(opt_turbo ? "/t" : "/z") +
           " puts the program behind its own loader: it cannot be used with "
           "/b";
  if (opt_rate) {
    const std::string rate = opt_rate;
    const bool digits =
        !rate.empty() && rate.size() <= 5 &&
        std::all_of(rate.begin(), rate.end(), [](char d) {
          return std::isdigit(static_cast<unsigned char>(d)) != 0;
        });
    const TurboRate *r = digits ? findturborate(std::stoul(rate)) : nullptr;
    if (!r)
      return "/t=" + rate + ": the turbo rates are " + turboratelist() +
             " bit/s (plain /t: " + std::to_string(kTurboDefault.bitrate) +
             ", the safest)";
    c.turbo.rate = *r;
  }
  if ((opt_high || opt_at) && opt_bypass_tarvel)
    return std::string(opt_high ? "/h" : "/a") +
           " places the loader: it cannot be used with /b";
  if (opt_high && opt_at)
    return "/h and /a= both place the loader: give one of them";
  if (opt_high) c.where.rule = PlaceRule::kHigh;
  if (opt_at) {
    c.where.rule = PlaceRule::kAt;
    return parseplace(opt_at, c.where.at);
  }
  return "";
}

// Check: the loader's rules, before anything is written; then back to the
// input's start for the writing pass.
std::string checkinput(Conversion &c) {
  if (opt_bypass_tarvel) return "";
  try {
    drain(*xexfile, [&](const unsigned char *bytes,
                        std::size_t n) { c.check.parser().feed(bytes, n); },
          [] { return true; });
  } catch (const std::exception &) {
    return "Unable to read input file";
  }
  c.check.parser().finish();
  if (!c.check.error().empty()) return c.check.error();
  for (const std::string &line : c.check.warnings())
    say("Warning - " + line);
  if (xexfile->pubseekpos(0, std::ios::in) != std::streampos(0))
    return "Unable to read input file twice: give a file, not a pipe (or use "
           "/b)";
  return "";
}

// "$0D00-$0F7F": the memory the default loader uses at `origin`.
std::string tarvelarea(unsigned origin) {
  return hexaddress(origin) + "-" + hexaddress(origin + kTarvelArea - 1);
}

// Place: the default loader's page, where the file leaves room (the fast
// loader is placed with its plan, by the same rule).
std::string place(Conversion &c) {
  if (opt_bypass_tarvel || opt_fast) return "";
  const Placement p = placeloader(c.check.used, {kTarvelArea}, c.where);
  c.origin = p.origin;
  c.memtop = sitsabove(c.check.used, p.origin, p.origin + kTarvelArea);
  if (p.origin) return "";
  if (c.where.rule == PlaceRule::kAt) {
    const long used = c.check.used.firstused(
        c.where.at, std::min(c.where.at + kTarvelArea, kPlaceEndNamed) - 1);
    return "No room for the loader at " + hexaddress(c.where.at) +
           ": it needs " + tarvelarea(c.where.at) +
           (used >= 0 ? ", and the file loads into " +
                            hexaddress(static_cast<unsigned>(used))
                      : std::string(", and the display list starts at $BC20")) +
           ": name another page, or leave /a out";
  }
  return "No room for the loader: it needs " + std::to_string(kTarvelArea) +
         " bytes from a page boundary that the file leaves free between " +
         hexaddress(kPlaceLowest) + " and " + hexaddress(kPlaceEnd - 1) +
         ": without a cartridge, name a free page up to $B900 with /a=HHHH, "
         "or make the program smaller";
}

// Plan: a fast tape is planned whole before it is written (the loader's
// boot file says how long the program's file is), from the input read into
// memory.  The other tapes are written as the input is read.
std::string plantape(Conversion &c) {
  if (!opt_fast) return "";
  const std::string big = fastsizeerror(c.check.parser().size());
  if (!big.empty()) return big;
  std::vector<unsigned char> file;
  try {
    drain(
        *xexfile,
        [&](const unsigned char *bytes, std::size_t n) {
          file.insert(file.end(), bytes, bytes + n);
        },
        [] { return true; });
  } catch (const std::exception &) {
    return "Unable to read input file";
  }
  if (opt_turbo) {
    const std::string error =
        planturbo(file, c.baud, opt_init_gaps, c.where, c.turbo);
    c.fast = c.turbo.fast;
    return error;
  }
  return planfast(file, c.baud, opt_init_gaps, c.where, c.fast);
}

// The program's tape file as the input is read: a buffer-full at a time,
// or a byte at a time when the listing or the init gaps follow the
// segments.  A read error surfaces from the buffer as an exception, never
// as an early end; a write error ends the loop at the next buffer-full.
void copyprogram(Conversion &c) {
  start = true;
  if (opt_verbose || opt_init_gaps)
    drain(
        *xexfile,
        [&](unsigned char byte) {
          copy(*casfile, byte);
          ++c.copied;
          if (!opt_bypass_tarvel) c.lockstep.feed(&byte, 1);
        },
        [] { return casfile->good(); });
  else
    drain(
        *xexfile,
        [](const unsigned char *bytes, std::size_t n) {
          copyblock(*casfile, bytes, n);
        },
        [] { return casfile->good(); });
  puteof(*casfile);
}

// Write: the header chunks, the loader's tape file and the program's.  An
// image left incomplete by a failed read or write is removed.
std::string writetape(Conversion &c) {
  casfile = host->openoutput(c.outname);
  if (!casfile) return "Unable to open output file";
  putheader(*casfile, c.baud);
  if (opt_turbo) {
    say("Prepending the turbo loader");
    say("Note - a turbo tape is for real machines: emulators load it only with "
        "their SIO patch off (atari800 -nopatch); use /z for emulators");
    if (c.turbo.rate.bitrate != kTurboDefault.bitrate)
      say("Note - " + std::to_string(c.turbo.rate.bitrate) +
          " bit/s loads only where the recorder test tape (tapefab "
          "--test-tape), played the same way, says it reads; plain /t is "
          "the safest turbo rate, and /z the tape where the test tape says "
          "so");
    writeturbo(*casfile, c.turbo);
  } else if (opt_fast) {
    say("Prepending the fast loader");
    writefast(*casfile, c.fast);
  } else {
    if (!opt_bypass_tarvel) {
      say("Prepending Tarvel binary loader");
      if (c.origin != kTarvelLinkOrigin)
        say("The loader goes to " + tarvelarea(c.origin) +
            (c.where.rule == PlaceRule::kLow ? ", memory the file leaves free"
             : c.where.rule == PlaceRule::kHigh
                 ? ", the highest the file leaves free below $9C00"
                 : ", the page named"));
      writeloader(*casfile, c.origin, c.memtop);
    }
    try {
      copyprogram(c);
    } catch (const std::exception &) {
      host->discardoutput();
      return "Unable to read input file";
    }
  }
  if (!host->closeoutput()) {
    host->discardoutput();
    return "Unable to write output file";
  }
  host->closeinput();
  return "";
}

// List: the rest of "/v" (the default tape's segments were listed as they
// were written).
void listrun(const Conversion &c) {
  if (!opt_verbose) return;
  if (opt_turbo) {
    listturbo(c.turbo, c.baud);
    return;
  }
  if (opt_fast) {
    listfast(c.fast, c.baud);
    return;
  }
  double total = 0;
  int file = 1;
  if (!opt_bypass_tarvel) {
    say(runline(c.lockstep.run(), c.lockstep.runset()));
    say("Loader at " + tarvelarea(c.origin) + "; " +
        (c.memtop ? "MEMTOP " + hexaddress(c.origin - 1)
                  : "MEMLO " + hexaddress(c.origin + kTarvelArea)) +
        " while it loads");
    listtape(file++, " (loader)", sizeof tarvel, c.baud, 0, total);
    listtape(file++, " (program)", c.copied, c.baud,
             opt_init_gaps ? c.check.initrecords() : 0, total);
  } else {
    listtape(file++, "", c.copied, c.baud, 0, total);
  }
  say("Tape: " + minutes(total));
}

// "--test-tape OUT": the recorder test tape, which needs no input.
int testtape(const char *outname) {
  const std::vector<TurboRate> rates = testrates();
  say(std::string("Recorder test tape to ") + outname);
  opt_short_leader = 1;
  opt_longer_gaps = opt_normal_gaps = 0;
  casfile = host->openoutput(outname);
  if (!casfile) return fail("Unable to open output file");
  writetesttape(*casfile, rates);
  if (!host->closeoutput()) {
    host->discardoutput();
    return fail("Unable to write output file");
  }
  say("Test blocks at " + turboratelist() + " bit/s; tape " +
      minutes(testseconds(rates)));
  say("Done");
  return 0;
}

}  // namespace

int tapefabrun(int argc, const char *const *argv, RunHost &runhost) {
  host = &runhost;
  xexfile = nullptr;
  casfile = nullptr;
  newimage();
  say(kBanner);
  if (argc >= 2 && std::strcmp(argv[1], "--test-tape") == 0) {
    if (argc < 3) return fail("--test-tape needs the name of the image to write");
    return testtape(argv[2]);
  }
  if (argc < 3) {
    printusage();
    return 0;
  }
  readoptions(argc, argv);
  Conversion c;
  c.inname = argv[1];
  c.outname = argv[2];
  c.baud = opt_fast_transfer ? 720 : 600;
  say(std::string("Convert ") + c.inname + " to " + c.outname);

  for (std::string (*step)(Conversion &) :
       {openinput, checkinput, place, plantape, writetape}) {
    const std::string error = step(c);
    if (!error.empty()) return fail(error);
  }
  listrun(c);
  say("Done");
  return 0;
}
