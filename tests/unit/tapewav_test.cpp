// End-to-end tests: the built tapewav run on images made by the built
// tapefab, its audio decoded by minimodem and its header read by soxi, tools
// we did not write.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

const std::string kTool = TAPEWAV_BIN;
const std::string kTapefab = TAPEFAB_BIN;
const std::string kHello =
    std::string(TAPEFAB_SOURCE_DIR) + "/examples/hello.xex";

// What an image holds, worked out here from its bytes: the bytes of every
// "data" chunk in order, and the play time (gaps, 10 bits a byte at the
// declared rate, "fsk " lengths) in seconds.
struct Tape {
  std::string records;
  double seconds = 0;
};

Tape readtape(const std::string &cas) {
  Tape tape;
  unsigned baud = 600;
  for (const ImageChunk &c : imagechunks(cas)) {
    if (c.type == "baud") baud = c.aux;
    if (c.type == "data") {
      tape.records.append(c.body.begin(), c.body.end());
      tape.seconds += c.aux / 1000.0 + 10.0 * c.body.size() / baud;
    }
    if (c.type == "fsk ") {
      tape.seconds += c.aux / 1000.0;
      for (unsigned short length : lengthsof(c.body))
        tape.seconds += length / 10000.0;
    }
  }
  return tape;
}

// Bytes minimodem decodes from a mono WAV file at `baud`: 8 data bits
// between a start and a stop bit, mark 5327 Hz, space 3995 Hz.
std::string decode(const std::string &wav, unsigned baud) {
  const RunResult run =
      runprogram(findtool("minimodem"),
                 {"--rx", "--quiet", "--file", wav, "--mark", "5327", "--space",
                  "3995", "--ascii", std::to_string(baud)});
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

// One channel (1 = left) of a stereo file as a mono file, by sox.
std::string channel(const TempDir &tmp, const std::string &wav, int which) {
  const std::string out = tmp.path("channel" + std::to_string(which) + ".wav");
  const RunResult run =
      runprogram(findtool("sox"), {wav, out, "remix", std::to_string(which)});
  EXPECT_EQ(run.status, 0) << run.err;
  return out;
}

// soxi's answer to one question (-r rate, -c channels, -b bits, -s samples).
std::string soxi(const std::string &wav, const std::string &question) {
  const RunResult run = runprogram(findtool("soxi"), {question, wav});
  EXPECT_EQ(run.status, 0) << run.err;
  return run.out;
}

struct Format {
  std::vector<std::string> options;
  unsigned rate, bits, channels;
  bool rightonly;
};

// Every image, in every format: minimodem gets every record's bytes
// back from every channel that carries the signal, soxi reads the header
// we meant, and the file is as long as its header says.
TEST(Tapewav, RoundTripThroughMinimodemInEveryFormat) {
  TempDir tmp;
  writefile(tmp.path("bigger.xex"), biggerprogram(kHello));
  struct Image {
    std::string name;
    std::string cas;
    unsigned baud;
  };
  const std::vector<Image> images = {
      {"hello, boot tape", maketape(kTapefab, kHello, tmp.path("a.cas"), {}), 600},
      {"hello, /b", maketape(kTapefab, kHello, tmp.path("b.cas"), {"/b"}), 600},
      {"bigger, /f /s",
       maketape(kTapefab, tmp.path("bigger.xex"), tmp.path("c.cas"), {"/f", "/s"}), 720},
      {"bigger, /b /f /g",
       maketape(kTapefab, tmp.path("bigger.xex"), tmp.path("d.cas"), {"/b", "/f", "/g"}),
       720},
      // A fast tape: records of any length, which play without a warning.
      {"bigger, /z",
       maketape(kTapefab, tmp.path("bigger.xex"), tmp.path("e.cas"), {"/z"}), 600},
  };
  const std::vector<Format> formats = {
      {{}, 44100, 16, 1, false},
      {{"--rate=48000"}, 48000, 16, 1, false},
      {{"--bits=8"}, 44100, 8, 1, false},
      {{"--rate", "48000", "--bits", "8", "--invert"}, 48000, 8, 1, false},
      {{"--stereo"}, 44100, 16, 2, false},
      {{"--stereo", "--bits=8", "--rate=48000"}, 48000, 8, 2, false},
      {{"--right-only", "--amplitude=20"}, 44100, 16, 2, true},
      {{"--right-only", "--bits=8", "--amplitude=100"}, 44100, 8, 2, true},
  };
  for (const Image &image : images) {
    writefile(tmp.path("in.cas"), image.cas);
    const Tape tape = readtape(image.cas);
    ASSERT_GE(tape.records.size(), 2 * 132u) << image.name;
    for (const Format &f : formats) {
      std::string label = image.name + " with";
      for (const std::string &o : f.options) label += " " + o;
      const std::string wav = tmp.path("out.wav");
      std::vector<std::string> args = {tmp.path("in.cas"), wav};
      args.insert(args.end(), f.options.begin(), f.options.end());
      const RunResult run = runprogram(kTool, args);
      ASSERT_EQ(run.status, 0) << label << ": " << run.err;
      EXPECT_EQ(run.out + run.err, "") << label;

      EXPECT_EQ(soxi(wav, "-r"), std::to_string(f.rate) + "\n") << label;
      EXPECT_EQ(soxi(wav, "-c"), std::to_string(f.channels) + "\n") << label;
      EXPECT_EQ(soxi(wav, "-b"), std::to_string(f.bits) + "\n") << label;
      const double samples = std::stod(soxi(wav, "-s"));
      EXPECT_NEAR(samples, tape.seconds * f.rate, 2) << label;
      const double data = samples * f.channels * f.bits / 8;
      EXPECT_EQ(static_cast<double>(readfile(wav).size()),
                44 + data + (static_cast<std::uint64_t>(data) % 2))
          << label;

      if (f.channels == 1) {
        EXPECT_TRUE(decode(wav, image.baud) == tape.records) << label;
        continue;
      }
      EXPECT_TRUE(decode(channel(tmp, wav, 2), image.baud) == tape.records)
          << label << ": right channel";
      if (!f.rightonly) {
        EXPECT_TRUE(decode(channel(tmp, wav, 1), image.baud) == tape.records)
            << label << ": left channel";
        continue;
      }
      // The left channel is silence.
      const RunResult stat =
          runprogram(findtool("sox"), {wav, "-n", "remix", "1", "stat"});
      EXPECT_NE(stat.err.find("Maximum amplitude:     0.000000"),
                std::string::npos)
          << label << stat.err;
      EXPECT_NE(stat.err.find("Minimum amplitude:     0.000000"),
                std::string::npos)
          << label << stat.err;
    }
  }
}

// A cassette record of `n` data bytes: 55 55 FC, the bytes, the checksum.
std::string makerecord(size_t n, unsigned seed) {
  std::string r = "\x55\x55\xFC" + randombytes(n, seed);
  return r + static_cast<char>(endaroundsum(r));
}

// An image such as other tools write: a rate of our own, a second FUJI, a
// short chunk that is no record (played with a warning), a long record
// such as a fast tape holds (no warning) and an "fsk " chunk holding bytes
// as raw signal lengths; minimodem reads them all in order.
TEST(Tapewav, PlaysBaudFujiShortRecordsAndFskChunksOfAnyImage) {
  const unsigned kBaud = 500;  // 2 ms, 20 units of 0.1 ms, a bit
  const std::string record = makerecord(128, 5);
  const std::string longrecord = makerecord(1024, 6);
  std::string badsum = makerecord(128, 7);
  badsum.back() = static_cast<char>(badsum.back() ^ 1);
  const std::string shortrecord = "short record";
  const std::string fskbytes = std::string("FSK \x00\xFF\x55\xAA", 8);
  // The fsk bytes as runs of one tone: start bit, data bits, stop bit.
  std::vector<int> bits;
  for (unsigned char byte : fskbytes) {
    bits.push_back(0);
    for (int i = 0; i < 8; ++i) bits.push_back((byte >> i) & 1);
    bits.push_back(1);
  }
  std::string lengths;
  int tone = 0, run = 0;
  for (int bit : bits) {
    if (bit != tone) {
      lengths += word(run * 20);
      tone = bit;
      run = 0;
    }
    ++run;
  }
  lengths += word(run * 20);
  const std::string cas =
      caschunk("FUJI", 0, "made by hand") + caschunk("baud", kBaud, "") +
      caschunk("data", 1500, record) + caschunk("FUJI", 0, "side 2") +
      caschunk("data", 250, shortrecord) + caschunk("fsk ", 300, lengths) +
      caschunk("data", 100, record) + caschunk("data", 400, longrecord) +
      caschunk("data", 0, badsum) + caschunk("data", 0, "") + caschunk("data", 0, "") +
      caschunk("data", 0, "");

  TempDir tmp;
  writefile(tmp.path("in.cas"), cas);
  const std::string wav = tmp.path("out.wav");
  const RunResult run_ = runprogram(kTool, {tmp.path("in.cas"), wav});
  EXPECT_EQ(run_.status, 0);
  // The first three odd records are named, the rest counted.
  const std::string warning = "tapewav: " + tmp.path("in.cas") + ": ";
  const std::string oddrecord =
      " bytes is no cassette record; rendered as it stands\n";
  const size_t bad = cas.size() - 3 * 8 - 8 - badsum.size();
  EXPECT_EQ(run_.err,
            warning + "offset 182: warning: 'data' chunk of 12" + oddrecord +
                warning + "offset " + std::to_string(bad) +
                ": warning: 'data' chunk of 132" + oddrecord + warning +
                "offset " + std::to_string(bad + 8 + 132) +
                ": warning: 'data' chunk of 0" + oddrecord + warning +
                "warning: 2 more 'data' chunks that are no cassette record\n");
  EXPECT_EQ(decode(wav, kBaud),
            record + shortrecord + fskbytes + record + longrecord + badsum);
  const double seconds = 1.5 + 1320 / 500.0 + 0.25 + 120 / 500.0 + 0.3 +
                         80 / 500.0 + 0.1 + 1320 / 500.0 + 0.4 + 10280 / 500.0 +
                         1320 / 500.0;
  EXPECT_NEAR(std::stod(soxi(wav, "-s")), seconds * 44100, 2);
  EXPECT_NEAR(readtape(cas).seconds, seconds, 1e-9);
}

// Standard output as the WAV file: a pipe, which cannot be sought back to,
// gets the same bytes as a file, header sizes included.
TEST(Tapewav, WritesTheSameWavIntoAPipe) {
  TempDir tmp;
  maketape(kTapefab, kHello, tmp.path("in.cas"), {"/b", "/s"});
  for (const std::vector<std::string> &options :
       {std::vector<std::string>{}, std::vector<std::string>{"--bits=8"}}) {
    std::vector<std::string> tofile = {tmp.path("in.cas"), tmp.path("f.wav")};
    std::vector<std::string> topipe = {tmp.path("in.cas"), "/dev/stdout"};
    tofile.insert(tofile.end(), options.begin(), options.end());
    topipe.insert(topipe.end(), options.begin(), options.end());
    ASSERT_EQ(runprogram(kTool, tofile).status, 0);
    const RunResult piped = runprogram(kTool, topipe);
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_TRUE(piped.out == readfile(tmp.path("f.wav")));
    EXPECT_GT(piped.out.size(), 500000u);
  }
}

TEST(Tapewav, HelpAndVersion) {
  expecthelpandversion(kTool, "Usage: tapewav INPUT.cas OUTPUT.wav [OPTION]...",
                       {"--rate", "--bits", "--stereo", "--right-only",
                        "--amplitude", "--invert", "--version"},
                       "tapewav (tapefab) 2.0\n");
}

// Each bad command line: the message, status 1, and no output made.
TEST(Tapewav, BadCommandLinesAreRefused) {
  TempDir tmp;
  maketape(kTapefab, kHello, tmp.path("in.cas"), {"/b"});
  const std::string in = tmp.path("in.cas"), out = tmp.path("out.wav");
  const std::string tryhelp = "Try 'tapewav --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "give an input and an output file"},
      {{in}, "give an input and an output file"},
      {{in, out, "extra"}, "too many file names"},
      {{in, out, "--rate=8000"},
       "invalid rate '8000': give samples a second, 22050 to 192000"},
      {{in, out, "--rate=44100x"},
       "invalid rate '44100x': give samples a second, 22050 to 192000"},
      {{in, out, "--rate="},
       "invalid rate '': give samples a second, 22050 to 192000"},
      {{in, out, "--bits=12"}, "invalid bits '12': give 8 or 16"},
      {{in, out, "--bits=-8"}, "invalid bits '-8': give 8 or 16"},
      {{in, out, "--amplitude=0"},
       "invalid amplitude '0': give a percentage, 1 to 100"},
      {{in, out, "--amplitude=101"},
       "invalid amplitude '101': give a percentage, 1 to 100"},
      {{in, out, "--stereo", "--right-only"},
       "--stereo and --right-only cannot be combined"},
      {{in, out, "--loud"}, "unknown option '--loud'"},
      {{in, out, "-x"}, "unknown option '-x'"},
      {{in, out, "-sx"}, "unknown option '-x'"},
      {{in, out, "--stereo=yes"}, "option '--stereo' takes no value"},
      {{in, out, "--rate"}, "option '--rate' needs a value"},
  };
  for (const Case &c : cases) {
    const RunResult run = runprogram(kTool, c.args);
    std::string label;
    for (const std::string &a : c.args) label += " " + a;
    EXPECT_EQ(run.status, 1) << label;
    EXPECT_EQ(run.err, "tapewav: " + c.message + "\n" + tryhelp) << label;
    EXPECT_EQ(run.out, "") << label;
    EXPECT_FALSE(exists(out)) << label;
  }
}

// Each bad input: the message naming the file (and the offset where there
// is one), status 1, no WAV file made, and an existing one left alone.
TEST(Tapewav, BadInputsAreRefusedBeforeAnyOutput) {
  TempDir tmp;
  const std::string good = maketape(kTapefab, kHello, tmp.path("good.cas"), {"/b"});
  ASSERT_EQ(good.size(), 45u + 2 * 140);
  mkdir(tmp.path("dir").c_str(), 0755);
  ASSERT_EQ(mkfifo(tmp.path("fifo").c_str(), 0644), 0);
  // Thirteen and a half hours of tone: past the 4 GiB a WAV file can hold.
  std::string toolong = caschunk("FUJI", 0, "");
  for (int i = 0; i < 750; ++i) toolong += caschunk("fsk ", 65535, "");
  struct Case {
    std::string name;
    const char *bytes;  // written to the input first unless null
    std::string cas;
    std::string message;  // after "tapewav: NAME: "
  };
  const std::vector<Case> cases = {
      {tmp.path("missing.cas"), nullptr, "", "No such file or directory"},
      {tmp.path("dir"), nullptr, "", "Is a directory"},
      {tmp.path("fifo"), nullptr, "",
       "not a regular file (the image is read twice, so save it to a file "
       "first)"},
      {"/proc/self/mem", nullptr, "", "offset 0: read error"},
      {tmp.path("empty.cas"), "", "",
       "offset 0: not a CAS image: it does not start with a FUJI chunk"},
      {tmp.path("records.cas"), "", good.substr(45),
       "offset 0: not a CAS image: it does not start with a FUJI chunk"},
      {tmp.path("cut.cas"), "", good.substr(0, 45 + 140 + 58),
       "offset 185: truncated 'data' chunk (body of 132 bytes, 50 present)"},
      {tmp.path("cuthead.cas"), "", good.substr(0, 45 + 140 + 5),
       "offset 185: truncated chunk header (5 of 8 bytes)"},
      {tmp.path("turbo.cas"), "",
       good.substr(0, 185) + caschunk("pwms", 0, "\x08\x00") + good.substr(185),
       "offset 185: unknown chunk type 'pwms' (only FUJI, baud, data and fsk "
       "chunks can be played)"},
      {tmp.path("oddfsk.cas"), "",
       good + caschunk("fsk ", 100, std::string("\x10\x00\x10", 3)),
       "offset 325: truncated 'fsk ' chunk (odd body length 3: its signal "
       "lengths are 2 bytes)"},
      {tmp.path("baud0.cas"), "", good.substr(0, 37) + caschunk("baud", 0, ""),
       "offset 37: 'baud' chunk declares a rate of 0"},
      {tmp.path("long.cas"), "", toolong,
       "the tape plays for 13:39:11, too long for one WAV file at these "
       "settings"},
  };
  for (const Case &c : cases) {
    if (c.bytes) writefile(c.name, c.cas);
    for (bool existing : {false, true}) {
      const std::string out = tmp.path("out.wav");
      if (existing) writefile(out, "keep me");
      const RunResult run = runprogram(kTool, {c.name, out});
      EXPECT_EQ(run.status, 1) << c.name;
      EXPECT_EQ(run.err, "tapewav: " + c.name + ": " + c.message + "\n");
      if (existing)
        EXPECT_EQ(readfile(out), "keep me") << c.name;
      else
        EXPECT_FALSE(exists(out)) << c.name;
      std::remove(out.c_str());
    }
  }
}

TEST(Tapewav, RefusesToOverwriteItsInput) {
  TempDir tmp;
  const std::string in = tmp.path("in.cas");
  const std::string image = maketape(kTapefab, kHello, in, {"/b"});
  ASSERT_EQ(symlink(in.c_str(), tmp.path("link").c_str()), 0);
  ASSERT_EQ(link(in.c_str(), tmp.path("hard").c_str()), 0);
  for (const std::string &out :
       {in, tmp.path("link"), tmp.path("hard"), tmp.dir() + "/./in.cas"}) {
    const RunResult run = runprogram(kTool, {in, out});
    EXPECT_EQ(run.status, 1) << out;
    EXPECT_EQ(run.err,
              "tapewav: " + in + " and " + out + " are the same file\n");
    EXPECT_TRUE(readfile(in) == image) << out;
  }
}

TEST(Tapewav, OutputThatCannotBeCreated) {
  TempDir tmp;
  maketape(kTapefab, kHello, tmp.path("in.cas"), {"/b"});
  mkdir(tmp.path("dir").c_str(), 0755);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {tmp.path("dir"), "Is a directory"},
      {tmp.path("nodir/out.wav"), "No such file or directory"},
  };
  for (const auto &c : cases) {
    const RunResult run = runprogram(kTool, {tmp.path("in.cas"), c.first});
    EXPECT_EQ(run.status, 1) << c.first;
    EXPECT_EQ(run.err,
              "tapewav: " + c.first + ": cannot create: " + c.second + "\n");
  }
}

TEST(Tapewav, WriteErrorsFailAndLeaveNoWav) {
  TempDir tmp;
  const std::string in = tmp.path("in.cas");
  maketape(kTapefab, kHello, in, {"/b"});  // a WAV of about 2 MB

  const RunResult full = runprogram(kTool, {in, "/dev/full"});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err,
            "tapewav: /dev/full: write error: No space left on device\n");
  EXPECT_TRUE(exists("/dev/full")) << "a device is never removed";

  // A file-size limit part-way through the samples, and one smaller than
  // the header.
  for (long limit : {1000000L, 10L}) {
    const std::string out = tmp.path("out.wav");
    const RunResult capped = runprogram(kTool, {in, out}, limit);
    EXPECT_EQ(capped.status, 1) << limit;
    EXPECT_EQ(capped.err, "tapewav: " + out + ": write error: File too large\n")
        << limit;
    EXPECT_FALSE(exists(out)) << limit;
  }
}

}  // namespace
