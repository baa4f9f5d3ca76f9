// End-to-end tests: tapes made by the built tapefab, played by the built
// tapewav, degraded by sox (and wavwarp where sox cannot), read back by the
// built tapescan; minimodem, a decoder we did not write, as the yardstick.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cas_reader.h"
#include "test_util.h"
#include "turbo_scan.h"

namespace {

const std::string kTool = TAPESCAN_BIN;
const std::string kTapewav = TAPEWAV_BIN;
const std::string kTapefab = TAPEFAB_BIN;
const std::string kWavwarp = WAVWARP_BIN;
const std::string kHello =
    std::string(TAPEFAB_SOURCE_DIR) + "/examples/hello.xex";

// The "data" and "baud" chunks, in order: what a machine reads.
std::vector<ImageChunk> records(const std::string &cas) {
  std::vector<ImageChunk> out;
  for (const ImageChunk &c : imagechunks(cas))
    if (c.type == "data" || c.type == "baud") out.push_back(c);
  return out;
}

void render(const std::string &cas, const std::string &wav,
            const std::vector<std::string> &options = {}) {
  std::vector<std::string> args = {cas, wav};
  args.insert(args.end(), options.begin(), options.end());
  const RunResult run = runprogram(kTapewav, args);
  ASSERT_EQ(run.status, 0) << run.err;
}

// Every data chunk's bytes the same, every baud chunk the same, every gap
// within 3 ms and `slack` of its length (for audio whose speed changes
// between a gap and the record whose speed scales it).
// A negative slack compares the data chunks' bytes alone (audio so far off
// speed that the image declares the rate it measured).
void expectsamerecords(const std::string &want, const std::string &got,
                       const std::string &label, double slack = 0) {
  std::vector<ImageChunk> a = records(want), b = records(got);
  if (slack < 0) {
    for (std::vector<ImageChunk> *v : {&a, &b})
      for (size_t i = v->size(); i-- > 0;)
        if ((*v)[i].type != "data") v->erase(v->begin() + static_cast<long>(i));
  }
  ASSERT_EQ(a.size(), b.size()) << label;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].type, b[i].type) << label << ", chunk " << i;
    EXPECT_TRUE(a[i].body == b[i].body) << label << ", chunk " << i;
    if (slack < 0) continue;
    if (a[i].type == "baud")
      EXPECT_EQ(a[i].aux, b[i].aux) << label << ", chunk " << i;
    else
      EXPECT_NEAR(a[i].aux, b[i].aux, 3 + slack * a[i].aux)
          << label << ", chunk " << i;
  }
}

// Every tape our suite makes, through tapewav and tapescan: the same
// records, rates and gaps, and nothing else in the image (no "fsk ").
TEST(Tapescan, RoundTripGivesBackEveryRecord) {
  TempDir tmp;
  writefile(tmp.path("bigger.xex"), biggerprogram(kHello));
  struct Case {
    std::string label, xex;
    std::vector<std::string> tapefab, tapewav;
  };
  const std::vector<Case> cases = {
      {"hello, boot tape", kHello, {}, {}},
      {"bigger, /z (records of 1028 bytes)",
       tmp.path("bigger.xex"),
       {"/z"},
       {}},
      {"hello, /b /n (3 s gaps)", kHello, {"/b", "/n"}, {"--bits=8"}},
      {"bigger, /s /f /g (720 baud)",
       tmp.path("bigger.xex"),
       {"/s", "/f", "/g"},
       {"--rate=48000", "--invert"}},
      {"hello /z /f, right channel at 22050 Hz",
       kHello,
       {"/z", "/f"},
       {"--right-only", "--rate=22050"}},
  };
  for (const Case &c : cases) {
    const std::string cas = maketape(kTapefab, c.xex, tmp.path("in.cas"), c.tapefab);
    render(tmp.path("in.cas"), tmp.path("in.wav"), c.tapewav);
    const RunResult run =
        runprogram(kTool, {tmp.path("in.wav"), tmp.path("out.cas")});
    ASSERT_EQ(run.status, 0) << c.label << run.err;
    EXPECT_EQ(run.out + run.err, "") << c.label;
    const std::string got = readfile(tmp.path("out.cas"));
    expectsamerecords(cas, got, c.label);
    for (const ImageChunk &chunk : imagechunks(got))
      EXPECT_NE(chunk.type, "fsk ") << c.label;
    EXPECT_EQ(imagechunks(got).front().type, "FUJI") << c.label;
  }
}

// sox's effects applied to `wav` (nothing when empty).
void sox(const std::string &in, const std::string &out,
         const std::vector<std::string> &effects,
         const std::vector<std::string> &outformat = {}) {
  std::vector<std::string> args = {in};
  args.insert(args.end(), outformat.begin(), outformat.end());
  args.push_back(out);
  args.insert(args.end(), effects.begin(), effects.end());
  const RunResult run = runprogram(findtool("sox"), args);
  ASSERT_EQ(run.status, 0) << run.err;
}

// `in` with noise (white, or a mains hum) mixed in at `level` (RMS of the
// noise relative to full scale: the tones are 0.354).
void addnoise(const TempDir &tmp, const std::string &in, const std::string &out,
              const std::vector<std::string> &synth) {
  sox(in, tmp.path("noise.wav"), synth);
  const RunResult run =
      runprogram(findtool("sox"),
                 {"-m", "-v", "1", in, "-v", "1", tmp.path("noise.wav"), out});
  ASSERT_EQ(run.status, 0) << run.err;
}

// The records of `cas` whose bytes minimodem decodes from `wav`, as a
// mark for each "data" chunk.
std::vector<bool> minimodemrecords(const std::string &wav,
                                   const std::string &cas, unsigned baud) {
  const RunResult run =
      runprogram(findtool("minimodem"),
                 {"--rx", "--quiet", "--file", wav, "--mark", "5327", "--space",
                  "3995", "--ascii", std::to_string(baud)});
  std::vector<bool> found;
  for (const ImageChunk &c : imagechunks(cas))
    if (c.type == "data")
      found.push_back(run.out.find(std::string(c.body.begin(), c.body.end())) !=
                      std::string::npos);
  return found;
}

// Each degradation of the hello tape's audio, one at a time: tapescan's
// check passes (or, for the dropout, fails on that one record), its image
// holds the same records, and it decodes every record minimodem decodes.
TEST(Tapescan, DegradedAudio) {
  TempDir tmp;
  const std::string cas = maketape(kTapefab, kHello, tmp.path("in.cas"), {});
  const std::string clean = tmp.path("clean.wav");
  render(tmp.path("in.cas"), clean);
  const std::string wav = tmp.path("bad.wav");
  struct Case {
    std::string label;
    std::vector<std::string> wavwarp, sox, soxformat, synth;
    int damaged = 0;      // the record (1-based) the damage hits, 0 for none
    double slack = 0.02;  // of the gaps; -1: the rate is off standard
  };
  // White noise from sox's synth is uniform in [-1, 1]: RMS 0.577 at vol 1.
  // The tones' RMS is 0.354, so vol 0.109 is 15 dB below them, 0.43 3 dB.
  const std::vector<Case> cases = {
      {"4 % fast", {"--speed=1.04"}, {}, {}, {}},
      {"4 % slow", {"--speed=0.96"}, {}, {}, {}},
      {"10 % slow (declared 540 baud)", {"--speed=0.90"}, {}, {}, {}, 0, -1},
      {"3 % slow drifting to 3 % fast",
       {"--speed=0.97", "--drift=0.06"},
       {},
       {},
       {}},
      {"wow 0.5 % at 0.5 Hz and flutter 0.5 % at 10 Hz",
       {"--wow=0.005:0.5", "--wow=0.005:10"},
       {},
       {},
       {}},
      {"wow 2 % at 1 Hz", {"--wow=0.02:1"}, {}, {}, {}},
      // Fast enough that bytes differ in length within a record.
      {"flutter 3 % at 10 Hz", {"--wow=0.03:10"}, {}, {}, {}},
      {"white noise 15 dB below",
       {},
       {},
       {},
       {"synth", "whitenoise", "vol", "0.109"}},
      {"white noise 3 dB below",
       {},
       {},
       {},
       {"synth", "whitenoise", "vol", "0.43"}},
      {"mains hum at the tones' level",
       {},
       {},
       {},
       {"synth", "sine", "50", "vol", "0.5"}},
      {"band 300-7000 Hz", {}, {"sinc", "300-7000"}, {}, {}},
      {"clipped hard (20 dB over)", {}, {"gain", "20"}, {}, {}},
      {"inverted", {}, {"vol", "-1"}, {}, {}},
      {"8 bits at 22050 Hz", {}, {"rate", "22050"}, {"-b", "8"}, {}},
      // The lowest rates: the mark tone's mirror image (the rate less the
      // tone) 5346 Hz from it at 16000 Hz, 371 Hz at 11025 Hz.
      {"16000 Hz", {}, {"rate", "16000"}, {}, {}},
      {"11025 Hz", {}, {"rate", "11025"}, {}, {}},
      {"quiet: 40 dB down", {}, {"vol", "0.01"}, {}, {}},
      {"quiet: 20 dB down, 8 bits", {}, {"vol", "0.1"}, {"-b", "8"}, {}},
      {"DC offset", {}, {"dcshift", "0.3"}, {}, {}},
      {"dropout of 5 ms in record 3", {"--dropout=25.5:5"}, {}, {}, {}, 3},
  };
  for (const Case &c : cases) {
    if (!c.wavwarp.empty()) {
      std::vector<std::string> args = {clean, wav};
      args.insert(args.end(), c.wavwarp.begin(), c.wavwarp.end());
      const RunResult run = runprogram(kWavwarp, args);
      ASSERT_EQ(run.status, 0) << run.err;
    } else if (!c.synth.empty()) {
      addnoise(tmp, clean, wav, c.synth);
    } else {
      sox(clean, wav, c.sox, c.soxformat);
    }
    const RunResult check =
        runprogram(kTool, {"--check", wav, tmp.path("in.cas")});
    const RunResult scan = runprogram(kTool, {wav, tmp.path("out.cas")});
    ASSERT_EQ(scan.status, 0) << c.label << scan.err;
    const std::string got = readfile(tmp.path("out.cas"));
    const std::vector<bool> yardstick = minimodemrecords(wav, cas, 600);
    std::vector<ImageChunk> want = records(cas), have = records(got);
    std::vector<bool> ours;
    for (const ImageChunk &w : want) {
      if (w.type != "data") continue;
      bool found = false;
      for (const ImageChunk &h : have) found = found || h.body == w.body;
      ours.push_back(found);
    }
    int minimodem = 0, tapescan = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      minimodem += yardstick[i];
      tapescan += ours[i];
      EXPECT_TRUE(ours[i] || !yardstick[i])
          << c.label << ": minimodem decodes record " << i + 1
          << ", tapescan does not";
    }
    std::cout << "[ minimodem ] " << c.label << ": minimodem " << minimodem
              << ", tapescan " << tapescan << " of " << ours.size()
              << " records\n";
    if (c.damaged == 0) {
      EXPECT_EQ(check.status, 0) << c.label << "\n" << check.out << check.err;
      EXPECT_NE(check.out.find("\nPASS\n"), std::string::npos) << c.label;
      expectsamerecords(cas, got, c.label, c.slack);
      continue;
    }
    // The damaged record is reported, and only that one; the image holds
    // it as signal lengths, and every other record as it was.
    EXPECT_EQ(check.status, 2) << c.label << "\n" << check.out;
    EXPECT_NE(check.out.find("8 records: 7 good"), std::string::npos)
        << c.label << "\n"
        << check.out;
    const std::string line = "  record " + std::to_string(c.damaged) + " ";
    const size_t at = check.out.find(line);
    ASSERT_NE(at, std::string::npos) << check.out;
    const std::string recordline =
        check.out.substr(at, check.out.find('\n', at) - at);
    EXPECT_TRUE(recordline.find("unreadable") != std::string::npos ||
                recordline.find("checksum error") != std::string::npos ||
                recordline.find("dropout") != std::string::npos)
        << recordline;
    EXPECT_NE(check.out.find("first at record " + std::to_string(c.damaged) +
                             " of file 1"),
              std::string::npos)
        << check.out;
    // The damaged record is kept as signal lengths, or as data when its
    // bytes came out whole (the dropout fell where they still read right).
    int fsk = 0;
    for (const ImageChunk &chunk : imagechunks(got)) fsk += chunk.type == "fsk ";
    std::vector<ImageChunk> expected = want;
    int data = 0;
    for (size_t i = 0; i < expected.size() && fsk > 0; ++i)
      if (expected[i].type == "data" && ++data == c.damaged) {
        expected.erase(expected.begin() + static_cast<long>(i));
        break;
      }
    EXPECT_EQ(scan.err.find("warning: record " + std::to_string(c.damaged) +
                            " of file 1: "),
              scan.err.find("warning: record "))
        << scan.err;
    ASSERT_EQ(expected.size(), have.size()) << c.label;
    for (size_t i = 0; i < expected.size(); ++i)
      EXPECT_TRUE(expected[i].body == have[i].body) << c.label << " " << i;
    EXPECT_EQ(fsk + have.size(), want.size()) << c.label;
  }
}

// A report with every margin shown as "##", after checking that each is
// at least `least` percent where the record is good.
std::string masked(const std::string &report, int least = 90) {
  const std::regex margin("margin +([0-9]+)%  (\\S+)");
  for (auto it = std::sregex_iterator(report.begin(), report.end(), margin);
       it != std::sregex_iterator(); ++it)
    if ((*it)[2] == "good") {
      EXPECT_GE(std::stoi((*it)[1]), least) << report;
    }
  return std::regex_replace(report, std::regex("margin +[0-9]+%"),
                            "margin ##%");
}

// --check tells a good recording from a damaged one and from one of
// another image: the report's lines, the totals and the status.
TEST(Tapescan, CheckTellsGoodFromDamaged) {
  TempDir tmp;
  const std::string cas = maketape(kTapefab, kHello, tmp.path("in.cas"), {"/b"});
  render(tmp.path("in.cas"), tmp.path("good.wav"));
  // Another image: one data byte of the second record changed, its
  // checksum made to hold again.
  std::string other = cas;
  const size_t second = 45 + 140 + 8;
  other[second + 10] = static_cast<char>(other[second + 10] ^ 0x01);
  other[second + 131] =
      static_cast<char>(endaroundsum(other.substr(second, 131)));
  writefile(tmp.path("other.cas"), other);
  {
    const RunResult run = runprogram(
        kWavwarp,
        {tmp.path("good.wav"), tmp.path("damaged.wav"), "--dropout=21.0:8"});
    ASSERT_EQ(run.status, 0) << run.err;
  }

  const RunResult good =
      runprogram(kTool, {"--check", tmp.path("good.wav"), tmp.path("in.cas")});
  EXPECT_EQ(good.status, 0) << good.out << good.err;
  EXPECT_EQ(good.err, "");
  const std::string head = tmp.path("good.wav") +
                           ": WAV, 16-bit, 44100 Hz, mono, 0:24.7\n"
                           "file 1\n"
                           "  record 1       0:20.0  gap  20000 ms   600 baud"
                           "   132 bytes  margin ##%  good\n"
                           "  record 2       0:22.5  gap    250 ms   600 baud"
                           "   132 bytes  margin ##%  good\n"
                           "1 file, 2 records: 2 good, 0 checksum errors, 0 "
                           "unreadable\n"
                           "weakest bit of a good record: margin ##%, record "
                           "1 of file 1\n";
  EXPECT_EQ(masked(good.out),
            head + tmp.path("in.cas") +
                ": every one of its 2 records matches\nPASS\n");
  // Without an image, good records alone pass.
  const RunResult alone = runprogram(kTool, {"-c", tmp.path("good.wav")});
  EXPECT_EQ(alone.status, 0);
  EXPECT_EQ(masked(alone.out), head + "PASS\n");

  const RunResult mismatch = runprogram(
      kTool, {tmp.path("good.wav"), "--check", tmp.path("other.cas")});
  EXPECT_EQ(mismatch.status, 2);
  EXPECT_NE(masked(mismatch.out)
                .find("132 bytes  margin ##%  good, differs from "
                      "the image\n"),
            std::string::npos)
      << mismatch.out;
  EXPECT_NE(mismatch.out.find(tmp.path("other.cas") +
                              ": does not match: first at record 2 of file 1 "
                              "(byte 10)\nFAIL\n"),
            std::string::npos)
      << mismatch.out;

  // An image with more records than the recording.
  writefile(tmp.path("longer.cas"), cas + cas.substr(45));
  const RunResult longer = runprogram(
      kTool, {"--check", tmp.path("good.wav"), tmp.path("longer.cas")});
  EXPECT_EQ(longer.status, 2);
  EXPECT_NE(longer.out.find("first at record 3 of the image is missing from "
                            "the recording\nFAIL\n"),
            std::string::npos)
      << longer.out;

  // 8 ms of silence in the first record: it is reported, the second good.
  const RunResult damaged = runprogram(
      kTool, {"--check", tmp.path("damaged.wav"), tmp.path("in.cas")});
  EXPECT_EQ(damaged.status, 2);
  EXPECT_NE(damaged.out.find("1 file, 2 records: 1 good, "), std::string::npos)
      << damaged.out;
  EXPECT_NE(damaged.out.find("first at record 1 of file 1"), std::string::npos)
      << damaged.out;
  EXPECT_NE(masked(damaged.out)
                .find("  record 2       0:22.5  gap    250 ms   600 "
                      "baud   132 bytes  margin ##%  good\n"),
            std::string::npos)
      << damaged.out;

  // Silence: no record at all is no pass.
  sox(tmp.path("good.wav"), tmp.path("silent.wav"), {"vol", "0"});
  const RunResult silent =
      runprogram(kTool, {"--check", tmp.path("silent.wav")});
  EXPECT_EQ(silent.status, 2);
  EXPECT_NE(silent.out.find("0 files, 0 records: 0 good"), std::string::npos)
      << silent.out;
  EXPECT_NE(silent.out.find("\nFAIL\n"), std::string::npos);
}

// The kinds of audio file a person finds: FLAC, 24-bit and float WAV, MP3
// (from lame at 128 kbit/s: the same records, gaps and all), stereo with
// the signal on one channel (the stronger one is read unless --channel
// says otherwise).
TEST(Tapescan, ReadsEveryCommonKindOfAudio) {
  TempDir tmp;
  const std::string cas = maketape(kTapefab, kHello, tmp.path("in.cas"), {"/b"});
  render(tmp.path("in.cas"), tmp.path("mono.wav"));
  render(tmp.path("in.cas"), tmp.path("right.wav"), {"--right-only"});
  // The left channel: a quieter copy of the tape drowned in noise.
  sox(tmp.path("mono.wav"), tmp.path("noisy.wav"), {"vol", "0.2"});
  addnoise(tmp, tmp.path("noisy.wav"), tmp.path("noisyleft.wav"),
           {"synth", "whitenoise", "vol", "0.4"});
  {
    const RunResult run = runprogram(
        findtool("sox"), {"-M", tmp.path("noisyleft.wav"), tmp.path("mono.wav"),
                          tmp.path("leftnoisy.wav")});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  struct Case {
    std::string label, file;
    std::vector<std::string> soxformat, options;
    std::string description;
  };
  const std::vector<Case> cases = {
      {"FLAC", "a.flac", {}, {}, "FLAC, 16-bit, 44100 Hz, mono"},
      {"MP3 at 128 kbit/s", "mp3", {}, {}, "MPEG-1/2, 44100 Hz, mono"},
      {"24-bit WAV at 96 kHz",
       "b.wav",
       {"-b", "24", "-r", "96000"},
       {},
       "WAVEX, 24-bit, 96000 Hz, mono"},
      {"float WAV",
       "c.wav",
       {"-e", "floating-point"},
       {},
       "WAV, float, 44100 Hz, mono"},
      {"stereo, the signal right",
       "right",
       {},
       {},
       "WAV, 16-bit, 44100 Hz, channel 2 of 2"},
      {"stereo, noise left, asked for right",
       "right",
       {},
       {"--channel=2"},
       "WAV, 16-bit, 44100 Hz, channel 2 of 2"},
      {"stereo, a weaker copy in noise on the left",
       "leftnoisy",
       {},
       {},
       "WAV, 16-bit, 44100 Hz, channel 2 of 2"},
  };
  for (const Case &c : cases) {
    std::string file;
    if (c.file == "mp3") {
      file = tmp.path("a.mp3");
      const RunResult lame =
          runprogram(findtool("lame"),
                     {"--silent", "-b", "128", tmp.path("mono.wav"), file});
      ASSERT_EQ(lame.status, 0) << lame.err;
      const RunResult scan = runprogram(kTool, {file, tmp.path("mp3.cas")});
      ASSERT_EQ(scan.status, 0) << scan.err;
      expectsamerecords(cas, readfile(tmp.path("mp3.cas")), c.label);
    } else if (c.file == "right") {
      file = tmp.path("right.wav");
    } else if (c.file == "leftnoisy") {
      file = tmp.path("leftnoisy.wav");
    } else {
      file = tmp.path(c.file);
      sox(tmp.path("mono.wav"), file, {}, c.soxformat);
    }
    std::vector<std::string> args = {"--check", file, tmp.path("in.cas")};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = runprogram(kTool, args);
    EXPECT_EQ(run.status, 0) << c.label << "\n" << run.out << run.err;
    EXPECT_EQ(run.out.rfind(file + ": " + c.description + ", 0:24.7\n", 0), 0u)
        << c.label << "\n"
        << run.out;
  }
  // The silent channel, asked for, holds nothing.
  const RunResult left =
      runprogram(kTool, {"--check", "-C", "1", tmp.path("right.wav")});
  EXPECT_EQ(left.status, 2);
  EXPECT_NE(left.out.find("channel 1 of 2"), std::string::npos) << left.out;
  EXPECT_NE(left.out.find("0 records"), std::string::npos) << left.out;
}

TEST(Tapescan, HelpAndVersion) {
  expecthelpandversion(kTool, "Usage: tapescan RECORDING OUTPUT.cas [OPTION]...",
                       {"--check", "--channel", "--recorder", "--version"},
                       "tapescan (tapefab) 2.0\n");
}

// Each bad command line or input: the message naming the file, status 1,
// no image made and an existing one left alone.
TEST(Tapescan, BadInputsAreRefusedBeforeAnyOutput) {
  TempDir tmp;
  maketape(kTapefab, kHello, tmp.path("in.cas"), {"/b"});
  render(tmp.path("in.cas"), tmp.path("in.wav"));
  // Half of 10654 Hz is the mark tone.
  sox(tmp.path("in.wav"), tmp.path("low.wav"), {"rate", "10654"});
  writefile(tmp.path("text.wav"), "not audio at all\n");
  writefile(tmp.path("cut.cas"), readfile(tmp.path("in.cas")).substr(0, 100));
  mkdir(tmp.path("dir").c_str(), 0755);
  const std::string out = tmp.path("out.cas");
  const std::string tryhelp = "Try 'tapescan --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
    bool usage;
  };
  const std::string in = tmp.path("in.wav");
  const std::vector<Case> cases = {
      {{}, "give a recording and an output file", true},
      {{in}, "give a recording and an output file", true},
      {{in, out, "x"}, "too many file names", true},
      {{"--check"}, "give a recording to check", true},
      {{"--check", in, out, "x"}, "too many file names", true},
      {{in, out, "--channel=0"},
       "invalid channel '0': give 1 (left), 2 (right) or another channel's "
       "number, up to 8",
       true},
      {{in, out, "--channel"}, "option '--channel' needs a value", true},
      {{in, out, "--check=yes"}, "option '--check' takes no value", true},
      {{in, out, "--loud"}, "unknown option '--loud'", true},
      {{in, out, "-x"}, "unknown option '-x'", true},
      {{in, out, "--recorder=slow"},
       "unknown recorder set 'slow': give nominal, a corner's name or number "
       "(1-21), a decoder's values named the same way, or all",
       true},
      {{in, out, "--recorder=all"},
       "--recorder=all goes with --check only",
       true},
      {{tmp.path("missing.wav"), out},
       tmp.path("missing.wav") + ": No such file or directory",
       false},
      {{tmp.path("dir"), out}, tmp.path("dir") + ": Is a directory", false},
      {{tmp.path("text.wav"), out},
       tmp.path("text.wav") + ": Format not recognised.",
       false},
      {{tmp.path("low.wav"), out},
       tmp.path("low.wav") +
           ": a rate of 10654 Hz is too low: tapescan needs 10655 Hz or more",
       false},
      {{in, out, "--channel=2"},
       in + ": there is no channel 2 (the recording has 1)",
       false},
      {{"--check", in, tmp.path("cut.cas")},
       tmp.path("cut.cas") +
           ": offset 45: truncated 'data' chunk (body of 132 bytes, 47 "
           "present)",
       false},
      {{"--check", in, tmp.path("missing.cas")},
       tmp.path("missing.cas") + ": No such file or directory",
       false},
  };
  for (const Case &c : cases) {
    std::string label;
    for (const std::string &a : c.args) label += " " + a;
    for (bool existing : {false, true}) {
      if (existing) writefile(out, "keep me");
      const RunResult run = runprogram(kTool, c.args);
      EXPECT_EQ(run.status, 1) << label;
      EXPECT_EQ(run.err,
                "tapescan: " + c.message + "\n" + (c.usage ? tryhelp : ""))
          << label;
      EXPECT_EQ(run.out, "") << label;
      if (existing)
        EXPECT_EQ(readfile(out), "keep me") << label;
      else
        EXPECT_FALSE(exists(out)) << label;
      std::remove(out.c_str());
    }
  }
}

// Through the recorder model: a clean tape gives back its records as data
// chunks at every set, and the check says so set by set; a tape whose
// second record's tones stop short is caught, the rest of it kept as the
// level's lengths ("fsk " chunks), and the check fails.
TEST(Tapescan, RecorderModel) {
  TempDir tmp;
  const std::string cas = maketape(kTapefab, kHello, tmp.path("in.cas"), {"/b"});
  render(tmp.path("in.cas"), tmp.path("in.wav"));
  RunResult run = runprogram(kTool, {"--check", "--recorder=all",
                                     tmp.path("in.wav"), tmp.path("in.cas")});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  std::size_t lines = 0;
  for (std::size_t at = 0;
       (at = run.out.find("\nrecorder ", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, 22u) << run.out;
  EXPECT_NE(
      run.out.find("recorder nominal: 2 records: 2 good, weakest margin "),
      std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.substr(run.out.size() - 5), "PASS\n");

  run = runprogram(kTool,
                   {"--recorder=16", tmp.path("in.wav"), tmp.path("out.cas")});
  ASSERT_EQ(run.status, 0) << run.err;
  expectsamerecords(cas, readfile(tmp.path("out.cas")), "--recorder=16");
  EXPECT_NE(readfile(tmp.path("out.cas"))
                .find("recorder model q7-3-d0.8-rc0.0884-th0.65"),
            std::string::npos);

  // 30 ms of silence in the middle of the second record.
  const RunResult cut = runprogram(
      WAVWARP_BIN,
      {tmp.path("in.wav"), tmp.path("cut.wav"), "--dropout=23.0:30"});
  ASSERT_EQ(cut.status, 0) << cut.err;
  run = runprogram(kTool, {"--check", "--recorder", tmp.path("cut.wav")});
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("through recorder model nominal"), std::string::npos);
  EXPECT_EQ(run.out.substr(run.out.size() - 5), "FAIL\n");
  // The tape 4 % fast: some corners lose records, the nominal set does
  // not; the check names the corners that failed, and no others.
  const RunResult fast = runprogram(
      WAVWARP_BIN, {tmp.path("in.wav"), tmp.path("fast.wav"), "--speed=1.04"});
  ASSERT_EQ(fast.status, 0) << fast.err;
  run = runprogram(kTool, {"--check", "--recorder=all", tmp.path("fast.wav")});
  EXPECT_EQ(run.status, 2) << run.out;
  EXPECT_NE(run.out.find("recorder nominal: 2 records: 2 good, "),
            std::string::npos)
      << run.out;
  // The sets' lines come in order, the nominal set first: a line's place
  // is its set's number.
  std::string named, listed;
  std::istringstream out(run.out);
  unsigned set = 0;
  for (std::string l; std::getline(out, l);) {
    if (l.rfind("recorder ", 0) == 0) {
      if (l.size() >= 6 && l.substr(l.size() - 6) == ": FAIL")
        named += (named.empty() ? "" : ",") + std::to_string(set);
      ++set;
    }
    if (l.rfind("fails at ", 0) == 0) listed = l;
  }
  EXPECT_EQ(set, 22u) << run.out;
  ASSERT_FALSE(named.empty()) << run.out;
  EXPECT_NE(named.substr(0, 2), "0,") << run.out;
  EXPECT_EQ(listed.rfind("fails at ", 0), 0u) << run.out;
  EXPECT_NE(listed.find(" of the 22 sets (corner"), std::string::npos) << listed;
  EXPECT_NE(listed.find("): a recorder like th"), std::string::npos) << listed;
  EXPECT_NE(listed.find(" would not load it"), std::string::npos) << listed;
  std::string numbers;
  for (std::size_t at = listed.find('('); at < listed.find(')'); ++at)
    if (std::isdigit(static_cast<unsigned char>(listed[at])))
      numbers += listed[at];
    else if (!numbers.empty() && numbers.back() != ',')
      numbers += ',';
  if (!numbers.empty() && numbers.back() == ',') numbers.pop_back();
  EXPECT_EQ(numbers, named) << run.out;
  EXPECT_EQ(run.out.substr(run.out.size() - 5), "FAIL\n");
  run = runprogram(kTool,
                   {"--recorder", tmp.path("cut.wav"), tmp.path("out.cas")});
  EXPECT_EQ(run.status, 0) << run.err;
  bool fsk = false;
  for (const ImageChunk &chunk : imagechunks(readfile(tmp.path("out.cas"))))
    fsk = fsk || chunk.type == "fsk ";
  EXPECT_TRUE(fsk);
}

// A tape of standard records followed by "fsk " signal (as a fast tape
// has it), through tapewav and tapescan --recorder: the records come back
// as data chunks, the signal as an "fsk " chunk of the same lengths, each
// within 0.45 ms, at the nominal set and at a slow corner; the check
// passes with the image, which has the signal, and fails without it.
TEST(Tapescan, RecorderModelGivesFskChunksBack) {
  TempDir tmp;
  const std::string cas = maketape(kTapefab, kHello, tmp.path("in.cas"), {"/b"});
  std::vector<unsigned> units;
  const std::string random = randombytes(300, 4);
  for (unsigned char c : random)
    units.push_back(units.size() % 8 == 7 ? 40 : 12 + c % 29);
  std::string body;
  for (unsigned u : units) body += word(u);
  writefile(tmp.path("fsk.cas"),
            cas + "fsk " + word(static_cast<unsigned>(body.size())) +
                word(800) + body + "fsk " + word(0) + word(500));
  render(tmp.path("fsk.cas"), tmp.path("fsk.wav"));
  // The check leaves the signal to the image's reader when the image has
  // signal there; without the image it is a record the OS would not read.
  RunResult check = runprogram(
      kTool,
      {"--check", "--recorder", tmp.path("fsk.wav"), tmp.path("fsk.cas")});
  EXPECT_EQ(check.status, 0) << check.out;
  check = runprogram(kTool, {"--check", "--recorder", tmp.path("fsk.wav")});
  EXPECT_EQ(check.status, 2) << check.out;
  EXPECT_NE(check.out.find("1 piece of other signal over 0.1 s"),
            std::string::npos)
      << check.out;
  for (const char *set : {"nominal", "q8-8-d1.2-rc0.3-th0.5"}) {
    const RunResult run =
        runprogram(kTool, {std::string("--recorder=") + set,
                           tmp.path("fsk.wav"), tmp.path("out.cas")});
    ASSERT_EQ(run.status, 0) << set << run.err;
    const std::string got = readfile(tmp.path("out.cas"));
    expectsamerecords(cas, got, set);
    std::vector<ImageChunk> fsk;
    for (const ImageChunk &c : imagechunks(got))
      if (c.type == "fsk ") fsk.push_back(c);
    ASSERT_EQ(fsk.size(), 1u) << set;
    EXPECT_NEAR(fsk[0].aux, 800, 2) << set;
    // The last mark runs on into the tone after the chunk.
    ASSERT_EQ(fsk[0].body.size(), body.size() - 2) << set;
    for (size_t i = 0; i + 1 < units.size(); ++i)
      EXPECT_NEAR(lengthsof(fsk[0].body)[i], units[i], 4.5)
          << set << ", length " << i;
  }
}

// A turbo tape's clean audio checked with its image: its first stage's
// records are records and its blocks are read as blocks, by tapescan's own
// reading (where a block's pilot can start like a record) and through the
// recorder model at every set: its records at all 22, its blocks at all
// but corners 3 and 21, where one-bit runs of 1 ms vanish (doc/turbo-tape.md,
// "Where plain /t does not load"), and the check names those two; without
// the image, the blocks it recognises and their CRCs; against the image of
// another turbo tape (the loader placed elsewhere) the records do not
// match.
TEST(Tapescan, ChecksReadTurboBlocks) {
  TempDir tmp;
  maketape(kTapefab, kHello, tmp.path("t.cas"), {"/t"});
  render(tmp.path("t.cas"), tmp.path("t.wav"));
  RunResult check = runprogram(
      kTool,
      {"--check", "--recorder=all", tmp.path("t.wav"), tmp.path("t.cas")});
  EXPECT_EQ(check.status, 2) << check.out;
  std::size_t sets = 0, blocks = 0;
  for (std::size_t at = 0;
       (at = check.out.find(": 4 records: 4 good, ", at)) != std::string::npos;
       ++at)
    ++sets;
  for (std::size_t at = 0;
       (at = check.out.find(", 2 turbo blocks: 2 good, ", at)) != std::string::npos;
       ++at)
    ++blocks;
  EXPECT_EQ(sets, 22u) << check.out;
  EXPECT_EQ(blocks, 20u) << check.out;
  EXPECT_NE(check.out.find("\nfails at 2 of the 22 sets (corners 3 and 21): "
                           "a recorder like those would not load it\nFAIL\n"),
            std::string::npos)
      << check.out;
  // Without the image, the blocks it recognises and their CRCs.
  check = runprogram(kTool, {"--check", "--recorder", tmp.path("t.wav")});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("; 2 turbo blocks: 2 good, 0 CRC errors\n"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find("unreadable,"), std::string::npos) << check.out;
  check = runprogram(kTool, {"--check", tmp.path("t.wav"), tmp.path("t.cas")});
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_NE(check.out.find("every one of its 4 records and 2 turbo blocks "
                           "matches"),
            std::string::npos)
      << check.out;
  maketape(kTapefab, kHello, tmp.path("other.cas"), {"/t", "/h"});
  for (bool model : {false, true}) {
    std::vector<std::string> args = {"--check", tmp.path("t.wav"),
                                     tmp.path("other.cas")};
    if (model) args.push_back("--recorder");
    check = runprogram(kTool, args);
    EXPECT_EQ(check.status, 2) << model << check.out;
    EXPECT_NE(check.out.find("does not match"), std::string::npos)
        << model << check.out;
  }
}

// The turbo blocks of the image `name`, read as the loader reads them.
std::vector<std::vector<unsigned char>> turboblocks(const std::string &name) {
  std::istringstream in(readfile(name));
  std::vector<std::vector<unsigned char>> records;
  std::vector<std::vector<unsigned short>> signals;
  bool hassignal = false;
  CasError fault;
  EXPECT_EQ(readcheckimage(in, records, hassignal, fault, &signals),
            CasStatus::kEnd)
      << name;
  return imageturboblocks(signals);
}

// Recordings shaped like real ones (tests/takes.sh: silence, hiss, hum and
// a DC offset around and after the tape, pauses between tape files and
// blocks, a quiet inverted 8-bit take, an MP3 that runs on, dropouts in a
// record and in a turbo block, a take cut inside its last block), the
// table the page's test runs too: every intact take passes, with and
// without the recorder model, and its digitised image holds the image's
// own records and turbo blocks; every damaged one fails and names where.
TEST(Tapescan, CheckJudgesRealTakes) {
  TempDir tmp;
  const std::string build = kTool.substr(0, kTool.rfind('/'));
  const RunResult made =
      runprogram("/bin/sh", {std::string(TAPEFAB_SOURCE_DIR) + "/tests/takes.sh",
                             build, tmp.dir()});
  ASSERT_EQ(made.status, 0) << made.err;
  const std::string table = readfile(tmp.path("takes.tsv"));
  int takes = 0, damaged = 0;
  for (std::size_t at = 0; at < table.size();) {
    const std::size_t end = table.find('\n', at);
    std::vector<std::string> f;
    for (std::size_t p = at; p <= end;) {
      const std::size_t tab = std::min(table.find('\t', p), end);
      f.push_back(table.substr(p, tab - p));
      p = tab + 1;
    }
    at = end + 1;
    ASSERT_EQ(f.size(), 5u) << table;
    const std::string take = tmp.path(f[0]), image = tmp.path(f[1]);
    const int status = std::stoi(f[2]);
    const std::string &where = f[3], &what = f[4];
    ++takes;
    damaged += status != 0;
    for (const char *model : {"", "--recorder"}) {
      std::vector<std::string> args = {"--check", take, image};
      if (*model) args.push_back(model);
      const RunResult check = runprogram(kTool, args);
      EXPECT_EQ(check.status, status) << what << " " << model << "\n"
                                      << check.out << check.err;
      EXPECT_EQ(check.err, "") << what;
      if (status != 0) {
        EXPECT_NE(check.out.find("does not match: first at " + where),
                  std::string::npos)
            << what << " " << model << "\n"
            << check.out;
        continue;
      }
      // Every turbo block read with room to spare, the last one too (what
      // follows it is no run of it). Through the model's nominal set the
      // weakest run of a block comes down to about 27 % at 1429 bit/s
      // (doc/turbo-tape.md), and at 1000 bit/s moves by several points from
      // one take's noise and dither to the next (28 % to 43 % on the quiet
      // 8-bit take): 20 % there, 30 % read from the audio as it is.  At
      // 2000 bit/s the nominal set itself leaves the weakest run little
      // (18 % over 8 blocks of 1 KB in doc/turbo-tape.md; 9 % to 21 % on
      // this take's blocks): there the blocks must read, and no more.
      const bool turbo = f[1].compare(0, 1, "t") == 0;
      const bool fastest = f[1] == "t2000.cas";
      const int least = *model ? (fastest ? 1 : 20) : 30;
      const std::regex block("  block .* margin +([0-9]+)%  good");
      int blocks = 0;
      for (auto it = std::sregex_iterator(check.out.begin(), check.out.end(),
                                          block);
           it != std::sregex_iterator(); ++it, ++blocks)
        EXPECT_GE(std::stoi((*it)[1]), least) << what << " " << model << "\n"
                                              << check.out;
      EXPECT_EQ(blocks, turbo ? 3 : 0) << what << "\n" << check.out;
      // A weakest run under 20 % is said to be close to the edge.
      std::smatch weakest;
      const bool low =
          std::regex_search(check.out, weakest,
                            std::regex("weakest run of a good turbo block: "
                                       "margin ([0-9]+)%")) &&
          std::stoi(weakest[1]) < 20;
      EXPECT_EQ(check.out.find("close to the edge") != std::string::npos, low)
          << what << " " << model << "\n" << check.out;
    }
    if (status != 0) continue;
    const RunResult scan = runprogram(kTool, {take, tmp.path("dig.cas")});
    ASSERT_EQ(scan.status, 0) << what << scan.err;
    EXPECT_EQ(scan.err, "") << what;
    const std::string want = readfile(image), got = readfile(tmp.path("dig.cas"));
    std::vector<std::vector<unsigned char>> a, b;
    for (const ImageChunk &c : records(want))
      if (c.type == "data") a.push_back(c.body);
    for (const ImageChunk &c : records(got))
      if (c.type == "data") b.push_back(c.body);
    EXPECT_EQ(a, b) << what;
    // Its turbo blocks, read as the loader reads them, start with the
    // image's (the loader reads as many bytes as it expects).
    const std::vector<std::vector<unsigned char>> blocks = turboblocks(image),
                                                   back = turboblocks(
                                                       tmp.path("dig.cas"));
    ASSERT_EQ(blocks.size(), back.size()) << what;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      EXPECT_GE(back[i].size(), blocks[i].size()) << what << ", block " << i;
      EXPECT_TRUE(std::equal(blocks[i].begin(), blocks[i].end(),
                             back[i].begin(),
                             back[i].begin() + static_cast<std::ptrdiff_t>(
                                 std::min(blocks[i].size(), back[i].size()))))
          << what << ", block " << i;
    }
  }
  EXPECT_GE(takes, 15);
  EXPECT_GE(damaged, 4);
}

// The output is never the input, under any name; an output that cannot be
// made or written fails and leaves nothing behind.
TEST(Tapescan, OutputErrors) {
  TempDir tmp;
  maketape(kTapefab, kHello, tmp.path("in.cas"), {"/b"});
  render(tmp.path("in.cas"), tmp.path("in.wav"));
  const std::string in = tmp.path("in.wav");
  const std::string audio = readfile(in);
  ASSERT_EQ(symlink(in.c_str(), tmp.path("link").c_str()), 0);
  for (const std::string &out : {in, tmp.path("link")}) {
    const RunResult run = runprogram(kTool, {in, out});
    EXPECT_EQ(run.status, 1) << out;
    EXPECT_EQ(run.err,
              "tapescan: " + in + " and " + out + " are the same file\n");
    EXPECT_TRUE(readfile(in) == audio) << out;
  }
  const RunResult nodir = runprogram(kTool, {in, tmp.path("no/out.cas")});
  EXPECT_EQ(nodir.status, 1);
  EXPECT_EQ(nodir.err, "tapescan: " + tmp.path("no/out.cas") +
                           ": cannot create: No such file or directory\n");

  const RunResult full = runprogram(kTool, {in, "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err,
            "tapescan: /dev/full: write error: No space left on device\n");
  EXPECT_TRUE(exists("/dev/full"));

  const std::string out = tmp.path("out.cas");
  const RunResult capped = runprogram(kTool, {in, out}, 100);
  EXPECT_EQ(capped.status, 1);
  EXPECT_EQ(capped.err, "tapescan: " + out + ": write error: File too large\n");
  EXPECT_FALSE(exists(out));
}

}  // namespace
