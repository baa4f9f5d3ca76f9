// End-to-end tests: the built tapefab run on real files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "fast_loader_image.h"
#include "loader_image.h"
#include "tape_writer.h"
#include "test_tape.h"
#include "test_util.h"
#include "turbo_tape.h"

namespace {

const std::string kTool = TAPEFAB_BIN;
const std::string kBanner =
    "TAPEFAB 2.0 by the tapefab authors <tapefab@example.org>\n";
const std::string kUsage =
    "This program converts binary files to standard (FSK) tape records\n"
    "Usage: tapefab infile.xex outfile.cas [options]\n"
    "       tapefab --test-tape outfile.cas (a tape that measures a "
    "recorder)\n"
    "Options:\n"
    "/b - Do not prepend the Tarvel binary loader\n"
    "/s - Use short leader (12 seconds)\n"
    "/f - Use faster transfer speed (720 bd)\n"
    "/g - Use slightly longer IRGs (350 ms)\n"
    "/v - List the file's segments and the tape\n"
    "/i - Leave 10 s of tone after each init segment (for players that cannot "
    "stop)\n"
    "/z - Make a fast tape: compressed, behind a loader that moves out of the "
    "way\n"
    "/t - Make a turbo tape: as /z, read at a higher rate (for real machines; "
    "emulators need their SIO patch off)\n"
    "/t=BITS - A turbo tape at BITS bit/s: 1000, 1250, 1429, 1667 and 2000 "
    "(faster rates need cleaner playback)\n"
    "/n - Use normal IRGs for the OS cassette handler (3 s, with /b)\n"
    "/h - Place the loader high (below $9C00), out of low memory's way\n"
    "/a=HHHH - Place the loader at page HHHH (hex, e.g. /a=8000)\n"
    "\n";

// The loader's tape file precedes the user's file unless "/b" is given.
const std::string *loaderfor(bool bypass) {
  // Built once and kept for the life of the process, so the pointer handed out stays valid. The
  // length is given because the loader's bytes include zeros, where a plain C string would stop.
  static const std::string loader(reinterpret_cast<const char *>(tarvel),
                                  sizeof tarvel);
  return bypass ? nullptr : &loader;
}

std::string convertline(const std::string &in, const std::string &out) {
  return "Convert " + in + " to " + out + "\n";
}

// A run of `in` to `out` with `opts` that must end in `error` alone: status
// 255, the line after the banner and Convert, and no output file.
void expectrefused(const std::string &in, const std::string &out,
                   const std::vector<std::string> &opts,
                   const std::string &error) {
  // A file left by an earlier run would make the last check fail although the program wrote
  // nothing, so the output is removed first.
  unlink(out.c_str());
  std::vector<std::string> args = {in, out};
  args.insert(args.end(), opts.begin(), opts.end());
  const RunResult refused = runprogram(kTool, args);
  EXPECT_EQ(refused.status, 255) << error;
  EXPECT_EQ(refused.out,
            kBanner + convertline(in, out) + "Error - " + error + "\n");
  EXPECT_FALSE(exists(out)) << error;
}

const std::string kLoaderLine = "Prepending Tarvel binary loader\n";

// One row of the option table. args goes to the program; bypass and opts go only into the expected
// text and image, so a row ties the spelling of the options to their effect.
struct OptionCase {
  std::vector<std::string> args;
  bool bypass;
  ImageOptions opts;
};

// Whole image and whole stdout for every size against every option set.
TEST(Tapefab, ConvertsEverySizeUnderEveryOptionSet) {
  // The ImageOptions values are positional: short leader, faster speed, longer gaps, normal gaps,
  // for /s, /f, /g and /n; empty braces leave the defaults. The rows also show that options may
  // come in any order and be repeated, and that an unknown word is passed over without a message.
  const std::vector<OptionCase> cases = {
      {{}, false, {}},
      {{"/b"}, true, {}},
      {{"/s"}, false, {true, false, false}},
      {{"/f"}, false, {false, true, false}},
      {{"/g"}, false, {false, false, true}},
      {{"/g", "/f", "/s", "/b"}, true, {true, true, true}},
      {{"/b", "/n"}, true, {false, false, false, true}},
      {{"/n", "/s", "/b"}, true, {true, false, false, true}},
      // With /g as well, /n's 3 s gaps win.
      {{"/g", "/n", "/f", "/b"}, true, {false, true, true, true}},
      {{"/b", "/b", "extra"}, true, {}},
      // Not options: wrong case, a minus sign, two run together.
      {{"/B", "-b", "/bs", "b", "/N", "/bn"}, false, {}},
  };
  TempDir tmp;
  // Any bytes with /b; with the loader, binary-load files (7 bytes at least).
  for (size_t size : {0, 1, 7, 127, 128, 129, 256, 70001}) {
    // The sizes 127, 128 and 129 sit around the 128 data bytes of a record, 256 fills two records
    // exactly, and 0 gives a tape file with no data record.
    const std::string in = tmp.path("in.xex");
    const std::string out = tmp.path("out.cas");
    for (const OptionCase &c : cases) {
      // Two bytes of $FF, four of addresses and one of data make 7, the smallest binary-load file.
      // Anything shorter can be converted only by the /b rows.
      if (size < 7 && !c.bypass) continue;
      const std::string data =
          c.bypass ? randombytes(size, static_cast<unsigned>(size))
                   : validxex(size, static_cast<unsigned>(size));
      writefile(in, data);
      std::vector<std::string> args = {in, out};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const RunResult run = runprogram(kTool, args);
      std::string label = "size " + std::to_string(size) + " options";
      for (const std::string &a : c.args) label += " " + a;
      EXPECT_EQ(run.status, 0) << label;
      std::string stdout_expected = kBanner + convertline(in, out);
      if (loaderfor(c.bypass)) stdout_expected += kLoaderLine;
      stdout_expected += "Done\n";
      EXPECT_EQ(run.out, stdout_expected) << label;
      EXPECT_EQ(run.err, "") << label;
      EXPECT_EQ(readfile(out),
                referenceimage(data, c.opts, loaderfor(c.bypass)))
          << label;
    }
  }
}

TEST(Tapefab, LoaderFileLeadsTheDefaultImage) {
  TempDir tmp;
  writefile(tmp.path("one.xex"), validxex(7, 1));
  ASSERT_EQ(runprogram(kTool, {tmp.path("one.xex"), tmp.path("e.cas")}).status,
            0);
  const std::string image = readfile(tmp.path("e.cas"));
  // The first record chunk starts at offset 45. A record chunk is 140 bytes: 8 of chunk header, 2
  // sync bytes, a control byte, 128 of data and a checksum. The loader takes 5 records and an
  // end-of-file record, 6 * 140 = 840; the 7-byte program takes one record and its end of file,
  // 280.
  ASSERT_EQ(image.size(), 45u + 840 + 280);
  // Leader, then the boot header: 5 records to $0700, init at $0720.
  EXPECT_EQ(image.substr(45 + 6, 2), std::string("\x20\x4E", 2));
  // Offset 11 is the first data byte, after 8 header bytes, 2 sync bytes and the control byte.
  // Addresses are stored low byte first, so 00 07 is $0700 and 20 07 is $0720. The explicit length
  // keeps the zero byte in the expected string.
  EXPECT_EQ(image.substr(45 + 11, 6),
            std::string("\x20\x05\x00\x07\x20\x07", 6));
  // The partial fifth record holds 48 bytes.
  EXPECT_EQ(static_cast<unsigned char>(image[45 + 4 * 140 + 10]), 0xFA);
  // Offset 138 is the last data byte, 11 + 127; in a partial record it holds the count of valid
  // bytes. 4 * 128 + 48 makes the loader 560 bytes long.
  EXPECT_EQ(static_cast<unsigned char>(image[45 + 4 * 140 + 138]), 48);
}

TEST(Tapefab, SmallImagesHaveTheirSizes) {
  TempDir tmp;
  writefile(tmp.path("abc"), "abc");
  writefile(tmp.path("empty"), "");
  ASSERT_EQ(
      runprogram(kTool, {tmp.path("abc"), tmp.path("a.cas"), "/b"}).status, 0);
  ASSERT_EQ(
      runprogram(kTool, {tmp.path("empty"), tmp.path("e.cas"), "/b"}).status,
      0);
  const std::string abc = readfile(tmp.path("a.cas"));
  ASSERT_EQ(abc.size(), 325u);
  // The checksum ends the record: a sum with each carry added back in. In hex, the sync and
  // control bytes 55 + 55 + FA give A5, adding 61 gives 07, 62 gives 69, 63 gives CC, and the
  // count 03 gives CF; the zero padding adds nothing.
  EXPECT_EQ(static_cast<unsigned char>(abc[45 + 139]), 0xCF);
  // An empty input has no data record, so only the end-of-file record follows the first 45 bytes:
  // 45 + 140 = 185.
  EXPECT_EQ(readfile(tmp.path("e.cas")).size(), 185u);
}

TEST(Tapefab, TooFewArgumentsPrintUsageAndTouchNothing) {
  TempDir tmp;
  // Too few names is not treated as a failure: the status is 0, not 255. The lone name belongs to
  // no file, so the check after the loop shows that none was created under it.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, std::vector<std::string>{tmp.path("x")}}) {
    const RunResult run = runprogram(kTool, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner + kUsage);
  }
  EXPECT_FALSE(exists(tmp.path("x")));
}

// The recorder test tape needs only its output: the image the core
// writes, its rates and play time said (the play time of its chunks);
// without a name, or where it cannot be written, an error and no image.
TEST(Tapefab, TestTapeNeedsOnlyItsOutput) {
  TempDir tmp;
  const std::string out = tmp.path("rectest.cas");
  const RunResult run = runprogram(kTool, {"--test-tape", out});
  EXPECT_EQ(run.status, 0);
  std::ostringstream want;
  newimage();
  opt_short_leader = 1;
  writetesttape(want, testrates());
  opt_short_leader = 0;
  const std::string image = readfile(out);
  EXPECT_EQ(image, want.str());
  // The play time from the chunks: a data chunk's gap and 10 bits a byte
  // at 720 baud, an fsk chunk's gap and lengths.
  double seconds = 0;
  const std::vector<ImageChunk> chunks = imagechunks(image);
  for (std::size_t k = 2; k < chunks.size(); ++k) {  // after FUJI and baud
    const ImageChunk &c = chunks[k];
    seconds += c.aux / 1000.0;
    if (c.type == "data") seconds += c.body.size() * 10 / 720.0;
    if (c.type == "fsk ")
      for (unsigned short length : lengthsof(c.body)) seconds += length / 10000.0;
  }
  const long s = static_cast<long>(seconds + 0.5);
  EXPECT_EQ(run.out, kBanner + "Recorder test tape to " + out + "\n" +
                         "Test blocks at " + turboratelist() +
                         " bit/s; tape " + std::to_string(s / 60) + ":" +
                         (s % 60 < 10 ? "0" : "") + std::to_string(s % 60) +
                         "\nDone\n");

  const RunResult noname = runprogram(kTool, {"--test-tape"});
  EXPECT_EQ(noname.status, 255);
  EXPECT_EQ(noname.out, kBanner + "Error - --test-tape needs the name of "
                                  "the image to write\n");
  const RunResult full = runprogram(kTool, {"--test-tape", "/dev/full"});
  EXPECT_EQ(full.status, 255);
  EXPECT_EQ(full.out, kBanner + "Recorder test tape to /dev/full\n" +
                          "Error - Unable to write output file\n");
  const RunResult nodir =
      runprogram(kTool, {"--test-tape", tmp.path("no/such.cas")});
  EXPECT_EQ(nodir.status, 255);
  EXPECT_NE(nodir.out.find("Error - Unable to open output file"),
            std::string::npos);
}

TEST(Tapefab, OptionBeforeFileNamesIsTakenAsInputName) {
  TempDir tmp;
  writefile(tmp.path("in"), "data");
  // The first two arguments are file names whatever they look like, so "/b" is the input and the
  // real input file lands in the output's place. Opening the input has to fail before the output
  // is opened, or the user's data would be lost.
  const RunResult run =
      runprogram(kTool, {"/b", tmp.path("in"), tmp.path("out")});
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.out, kBanner + convertline("/b", tmp.path("in")) +
                         "Error - Unable to open input file\n");
  EXPECT_EQ(readfile(tmp.path("in")), "data");
}

struct FailureCase {
  std::string name;
  std::string message;
};

// Each failure: the message, status 255, and nothing lost.
TEST(Tapefab, MissingOrUnreadableInputLeavesOutputAlone) {
  TempDir tmp;
  mkdir(tmp.path("dir").c_str(), 0755);
  // A directory is tried as well because opening one for reading can succeed on POSIX systems,
  // with only the read failing; it must still be reported as an input that cannot be opened.
  for (const std::string &input : {tmp.path("missing"), tmp.path("dir")}) {
    writefile(tmp.path("out.cas"), "keep me");
    const RunResult run = runprogram(kTool, {input, tmp.path("out.cas")});
    EXPECT_EQ(run.status, 255) << input;
    EXPECT_EQ(run.out, kBanner + convertline(input, tmp.path("out.cas")) +
                           "Error - Unable to open input file\n");
    EXPECT_EQ(readfile(tmp.path("out.cas")), "keep me") << input;
  }
}

// /n makes a data file for the OS's own reader; on a boot tape it is a
// mistake, refused before the output is opened.
TEST(Tapefab, NormalGapsWithoutBypassAreRefusedAndTouchNothing) {
  TempDir tmp;
  const std::string in = tmp.path("in.bas");
  // These are random bytes and not a binary-load file, yet the expected message is only about /n:
  // the option check comes before the structure check.
  writefile(in, randombytes(300, 5));
  const std::string message =
      "Error - /n makes a data file for the machine's own cassette handler: "
      "use it with /b\n";
  for (const std::vector<std::string> &opts :
       {std::vector<std::string>{"/n"},
        std::vector<std::string>{"/s", "/g", "/n"}}) {
    std::string label;
    for (const std::string &o : opts) label += o + " ";
    // An existing output is left as it was.
    const std::string kept = tmp.path("kept.cas");
    writefile(kept, "keep me");
    std::vector<std::string> args = {in, kept};
    args.insert(args.end(), opts.begin(), opts.end());
    RunResult run = runprogram(kTool, args);
    EXPECT_EQ(run.status, 255) << label;
    EXPECT_EQ(run.out, kBanner + convertline(in, kept) + message) << label;
    EXPECT_EQ(readfile(kept), "keep me") << label;
    // A missing one is not created.
    const std::string fresh = tmp.path("fresh.cas");
    args = {in, fresh};
    args.insert(args.end(), opts.begin(), opts.end());
    run = runprogram(kTool, args);
    EXPECT_EQ(run.status, 255) << label;
    EXPECT_EQ(run.out, kBanner + convertline(in, fresh) + message) << label;
    EXPECT_FALSE(exists(fresh)) << label;
  }
}

TEST(Tapefab, UnopenableOutput) {
  TempDir tmp;
  const std::string data = validxex(40, 2);
  writefile(tmp.path("in"), data);
  mkdir(tmp.path("dir").c_str(), 0755);
  // One output is a directory and the other lies in a directory that does not exist. The expected
  // text has no loader line, because the output is opened before that line is printed.
  for (const std::string &output :
       {tmp.path("dir"), tmp.path("nodir/out.cas")}) {
    const RunResult run = runprogram(kTool, {tmp.path("in"), output});
    EXPECT_EQ(run.status, 255) << output;
    EXPECT_EQ(run.out, kBanner + convertline(tmp.path("in"), output) +
                           "Error - Unable to open output file\n");
  }
  EXPECT_EQ(readfile(tmp.path("in")), data);
}

TEST(Tapefab, RefusesToOverwriteItsInput) {
  TempDir tmp;
  const std::string in = tmp.path("in.xex");
  const std::string data = validxex(300, 7);
  writefile(in, data);
  // The input is reached by its own name, a symbolic link, a hard link and a path with a dot in
  // it. Comparing names would catch only the first, so the files themselves have to be compared,
  // and before the output is opened, which would empty the input.
  ASSERT_EQ(symlink(in.c_str(), tmp.path("link").c_str()), 0);
  ASSERT_EQ(link(in.c_str(), tmp.path("hard").c_str()), 0);
  const std::string dotted = tmp.dir() + "/./in.xex";
  for (const std::string &out :
       {in, tmp.path("link"), tmp.path("hard"), dotted}) {
    const RunResult run = runprogram(kTool, {in, out});
    EXPECT_EQ(run.status, 255) << out;
    EXPECT_EQ(run.out, kBanner + convertline(in, out) +
                           "Error - Input and output are the same file\n")
        << out;
    EXPECT_EQ(readfile(in), data) << out;
  }
}

TEST(Tapefab, ReadErrorFailsAndLeavesNoImage) {
  TempDir tmp;
  // Reading offset 0 of our own memory file fails at once: in the check,
  // before the output exists, and with /b in the writing pass.
  for (bool bypass : {false, true}) {
    std::vector<std::string> args = {"/proc/self/mem", tmp.path("out.cas")};
    if (bypass) args.push_back("/b");
    const RunResult run = runprogram(kTool, args);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, kBanner +
                           convertline("/proc/self/mem", tmp.path("out.cas")) +
                           "Error - Unable to read input file\n");
    EXPECT_FALSE(exists(tmp.path("out.cas")));
  }
}

TEST(Tapefab, WriteErrorsFailAndLeaveNoImage) {
  TempDir tmp;
  const std::string in = tmp.path("in.xex");
  writefile(in, validxex(200000, 3));

  // Linux's /dev/full can be opened but fails each write as if the disk were full, so the error
  // comes after the loader line.
  RunResult full = runprogram(kTool, {in, "/dev/full"});
  EXPECT_EQ(full.status, 255);
  EXPECT_EQ(full.out, kBanner + convertline(in, "/dev/full") + kLoaderLine +
                          "Error - Unable to write output file\n");
  EXPECT_TRUE(exists("/dev/full")) << "a device is never removed";

  // A file-size limit part-way through the image, and one smaller than the
  // header's buffered first write.
  for (long limit : {100000L, 10L}) {
    const std::string out = tmp.path("out.cas");
    RunResult capped = runprogram(kTool, {in, out}, limit);
    EXPECT_EQ(capped.status, 255) << limit;
    EXPECT_EQ(capped.out, kBanner + convertline(in, out) + kLoaderLine +
                              "Error - Unable to write output file\n")
        << limit;
    EXPECT_FALSE(exists(out)) << limit;
  }
}

// --- The structure check, the listing and the init gaps ---

// Files the loader would refuse: the error line, status 255, and the output
// neither created nor, when it exists, touched.  With /b each converts.
TEST(Tapefab, RefusesWhatTheLoaderWouldRefuseBeforeTouchingTheOutput) {
  // The numbers follow from the file layout: two bytes of $FF, then four address bytes and the
  // data for each segment. The cut file is 2 + 4 + 2048 = 2054 bytes in full, so 1000 left means
  // 1054 missing. The last file fills $0500-$9BFF. $B900 is the highest page offered because 640
  // bytes from there end at $BB7F; from $BA00 they would reach $BC7F, past the display list's
  // start at $BC20.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"",
       "Not a binary-load file: it ends at offset 0 before its first segment "
       "(use /b for a plain data file)"},
      {"plain text\n",
       "Not a binary-load file: it does not start with $FF $FF (use /b for a "
       "plain data file)"},
      {ffff() + seg(0x3000, 0x2FFF, "x"),
       "Not a binary-load file: the segment at offset 2 ends at $2FFF, below "
       "its start $3000 (use /b for a plain data file)"},
      {(ffff() + seg(0x2000, 0x27FF)).substr(0, 1000),
       "The file ends inside segment $2000-$27FF (at offset 2): 1054 of its "
       "2048 bytes are missing (a damaged or cut-short file)"},
      {ffff() + seg(0x0500, 0x9BFF),
       "No room for the loader: it needs 640 bytes from a page boundary that "
       "the file leaves free between $0500 and $9BFF: without a cartridge, "
       "name a free page up to $B900 with /a=HHHH, or make the program "
       "smaller"},
  };
  TempDir tmp;
  const std::string in = tmp.path("bad.xex");
  const std::string out = tmp.path("out.cas");
  for (const auto &c : cases) {
    writefile(in, c.first);
    for (bool existing : {false, true}) {
      if (existing)
        writefile(out, "keep me");
      else
        unlink(out.c_str());
      // /v is given to show that a refused file gets no listing: the error comes right after the
      // Convert line.
      const RunResult run = runprogram(kTool, {in, out, "/v"});
      EXPECT_EQ(run.status, 255) << c.second;
      EXPECT_EQ(run.out,
                kBanner + convertline(in, out) + "Error - " + c.second + "\n");
      if (existing)
        EXPECT_EQ(readfile(out), "keep me") << c.second;
      else
        EXPECT_FALSE(exists(out)) << c.second;
    }
    // /b skips the structure check, so the same bytes convert as plain data. The output still
    // holds "keep me" from the second pass and is replaced.
    const RunResult plain = runprogram(kTool, {in, out, "/b"});
    EXPECT_EQ(plain.status, 0) << c.second;
    EXPECT_EQ(readfile(out), referenceimage(c.first, {})) << c.second;
  }
}

// What loads but probably will not work is said, and the image is the same
// as for any other file.
TEST(Tapefab, WarnsAndStillWritesTheSameImage) {
  TempDir tmp;
  // The segments end at 2 + 260 + 5 + 6 = 273, and the 3 bytes after that are too few for the four
  // address bytes of another one. Two segments lie in $A000-$BFFF; the warning names the first and
  // counts the second as "1 more".
  const std::string file = ffff() + seg(0xA000, 0xA0FF) + seg(0x2000, 0x2000) +
                           seg(0xB000, 0xB001) + std::string(3, '\0');
  writefile(tmp.path("w.xex"), file);
  const RunResult run =
      runprogram(kTool, {tmp.path("w.xex"), tmp.path("w.cas")});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, kBanner +
                         convertline(tmp.path("w.xex"), tmp.path("w.cas")) +
                         "Warning - Segment $A000-$A0FF (and 1 more) loads "
                         "into the cartridge area ($A000-$BFFF): it is lost "
                         "when BASIC is on or a cartridge is in\n"
                         "Warning - The last 3 bytes (from offset 273) make no "
                         "segment: the loader ignores them\n" +
                         kLoaderLine + "Done\n");
  EXPECT_EQ(readfile(tmp.path("w.cas")),
            referenceimage(file, {}, loaderfor(false)));
}

// A program of three segments with two init routines, 310 bytes: records 0
// to 2, the inits end in records 1 (offset 149) and 2 (offset 303).
std::string initprogram() {
  // With four address bytes each, the pieces take 2 + 144 + 6 + 150 + 6 = 308 bytes. Records hold
  // 128, so offsets 146-151 lie in record 1 and 302-307 in record 2. Changing a segment's length
  // can move the records that the /i test patches.
  std::string f = ffff() + seg(0x2000, 0x2000 + 140 - 1);  // offsets 2-145
  f += seg(0x02E2, 0x02E3, word(0x2000));                  // 146-151
  f += seg(0x3000, 0x3000 + 146 - 1);                      // 152-301
  f += seg(0x02E2, 0x02E3, word(0x3000));                  // 302-307 (record 2)
  return f;
}

TEST(Tapefab, ListsTheFileAndTheTape) {
  TempDir tmp;
  const std::string in = tmp.path("p.xex");
  const std::string out = tmp.path("p.cas");
  writefile(in, initprogram() + seg(0x02E0, 0x02E1, word(0x2010)));
  const std::string head = kBanner + convertline(in, out);
  // A segment that writes $02E2-$02E3 or $02E0-$02E1 is followed by the address it sets, read low
  // byte first. The lines keep the order of the file.
  const std::string segments =
      "Segment $2000-$208B, 140 bytes\n"
      "Segment $02E2-$02E3, 2 bytes\n"
      "Init $2000\n"
      "Segment $3000-$3091, 146 bytes\n"
      "Segment $02E2-$02E3, 2 bytes\n"
      "Init $3000\n"
      "Segment $02E0-$02E1, 2 bytes\n"
      "Run $2010\n"
      "Loader at $0700-$097F; MEMLO $0980 while it loads\n";
  struct Case {
    std::vector<std::string> opts;
    std::string listing;
  };
  // A record is 132 bytes of 10 bits: 1320 / 600 = 2.2 s, or 1320 / 720 = 1.83 s. Times are
  // rounded to the nearest second, so 29.55 s shows as 0:30 and 34.45 s as 0:34. With /b the
  // segments are not listed.
  const std::vector<Case> cases = {
      {{"/v"},
       kLoaderLine + segments +
           // 20 s leader + 5 gaps of 0.25 s + 6 records of 2.2 s = 34.45 s;
           // 20 + 3 * 0.25 + 4 * 2.2 = 29.55 s.
           "Tape file 1 (loader): 5 records and end of file, 0:34\n"
           "Tape file 2 (program): 3 records and end of file, 0:30\n"
           "Tape: 1:04\n"},
      // 12 s leaders, 1.83 s records at 720 baud: 12 + 1.25 + 6 * 1.83 =
      // 24.25 s; two init gaps of 10 s: 12 + 20.25 + 4 * 1.83 = 39.58 s.
      {{"/v", "/i", "/s", "/f"},
       kLoaderLine + segments +
           "Tape file 1 (loader): 5 records and end of file, 0:24\n"
           "Tape file 2 (program): 3 records and end of file, 0:40\n"
           "Tape: 1:04\n"},
      {{"/v", "/b"},
       "Tape file 1: 3 records and end of file, 0:30\nTape: 0:30\n"},
  };
  for (const Case &c : cases) {
    std::vector<std::string> args = {in, out};
    args.insert(args.end(), c.opts.begin(), c.opts.end());
    const RunResult run = runprogram(kTool, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, head + c.listing + "Done\n") << c.opts.size();
  }

  writefile(in, ffff() + seg(0x2000, 0x2000));
  const RunResult norun = runprogram(kTool, {in, out, "/v"});
  EXPECT_NE(
      norun.out.find("Run $2000 (no run address: the first segment's start)\n"),
      std::string::npos)
      << norun.out;
}

// A file whose first chunks load at $0000 (as cc65 writes them) and whose
// run address is written a byte at a time: both tapes list every segment
// and the address the loaders jump to, and /z takes the file.
TEST(Tapefab, ListsPageZeroChunksAndTheRunAddressAsTheLoadersSeeThem) {
  TempDir tmp;
  const std::string in = tmp.path("p.xex");
  struct Case {
    std::string file;
    std::vector<const char *> lines;
  };
  // The leading newline ties each text to the start of a line. Segment lines are left open at the
  // end because /z adds how the segment is stored. In the second file only $02E1 is written: the
  // preset $2080 keeps its low byte $80 and takes $30 as its high byte, giving $3080.
  const std::vector<Case> cases = {
      {ffff() + seg(0x0000, 0x0001) + seg(0x0000, 0x0003) +
           seg(0x2080, 0x2080) + seg(0x02E0, 0x02E1, word(0x2080)),
       {"\nSegment $0000-$0001, 2 bytes", "\nSegment $0000-$0003, 4 bytes",
        "\nSegment $2080-$2080, 1 byte", "\nRun $2080\n"}},
      // RUNAD's low byte keeps its preset, the first segment's start.
      {ffff() + seg(0x2080, 0x2080) + seg(0x02E1, 0x02E1, "\x30"),
       {"\nSegment $02E1-$02E1, 1 byte", "\nRun $3080\n"}},
  };
  for (const Case &c : cases) {
    writefile(in, c.file);
    for (const char *opt : {"/s", "/z"}) {
      const RunResult run =
          runprogram(kTool, {in, tmp.path("p.cas"), "/v", opt});
      EXPECT_EQ(run.status, 0) << opt << run.out;
      for (const char *line : c.lines)
        EXPECT_NE(run.out.find(line), std::string::npos) << opt << run.out;
    }
  }
}

// "/i": the record after each one that ends an init segment gets a 10 s
// gap; nothing else changes.  Here the inits end in records 1 and 2, so
// records 2 and 3 (the end-of-file record) get it.
TEST(Tapefab, InitGapsFollowTheRecordsThatEndInitSegments) {
  TempDir tmp;
  const std::string file = initprogram();
  writefile(tmp.path("p.xex"), file);
  for (const std::vector<std::string> &opts :
       {std::vector<std::string>{"/i"}, std::vector<std::string>{"/i", "/g"}}) {
    // The call takes a fixed two options, so the set with only one passes /i twice, which has the
    // same effect as once.
    ASSERT_EQ(runprogram(kTool, {tmp.path("p.xex"), tmp.path("p.cas"), opts[0],
                                 opts.back()})
                  .status,
              0);
    ImageOptions o;
    // The /g set shows that an init gap is 10 s in place of the 350 ms gap, not on top of it.
    o.longergaps = opts.size() > 1;
    std::string expected = referenceimage(file, o, loaderfor(false));
    const size_t program = 45 + 840;  // the program's first record chunk
    for (size_t record : {2, 3}) {
      // Bytes 6 and 7 of a record chunk hold the gap before the record in milliseconds, low byte
      // first: 10000 is $2710, so $10 comes before $27. For record 2 the place is 885 + 280 + 6 =
      // 1171.
      expected[program + 140 * record + 6] = static_cast<char>(10000 & 0xFF);
      expected[program + 140 * record + 7] = static_cast<char>(10000 >> 8);
    }
    EXPECT_EQ(readfile(tmp.path("p.cas")), expected) << opts.size();
  }

  // An init ending on a record's last byte: the next record gets the gap.
  const std::string edge = ffff() + seg(0x2000, 0x2000 + 116 - 1) +
                           seg(0x02E2, 0x02E3, word(0x2000)) +  // ends at 127
                           seg(0x3000, 0x30FF);
  writefile(tmp.path("e.xex"), edge);
  ASSERT_EQ(
      runprogram(kTool, {tmp.path("e.xex"), tmp.path("e.cas"), "/i"}).status,
      0);
  std::string expected = referenceimage(edge, {}, loaderfor(false));
  // The first 2 + 120 bytes put the init segment at offsets 122-127, and 127 is the last byte of
  // record 0, so record 1 gets the gap. Going by the offset after the segment, 128, would wrongly
  // put it before record 2.
  expected[45 + 840 + 140 + 6] = static_cast<char>(10000 & 0xFF);
  expected[45 + 840 + 140 + 7] = static_cast<char>(10000 >> 8);
  EXPECT_EQ(readfile(tmp.path("e.cas")), expected);

  const RunResult bypass =
      runprogram(kTool, {tmp.path("p.xex"), tmp.path("b.cas"), "/i", "/b"});
  EXPECT_EQ(bypass.status, 255);
  EXPECT_EQ(bypass.out, kBanner +
                            convertline(tmp.path("p.xex"), tmp.path("b.cas")) +
                            "Error - /i places gaps after the loader's init "
                            "calls: it cannot be used with /b\n");
  EXPECT_FALSE(exists(tmp.path("b.cas")));
}

// The check reads the input twice: a pipe is refused unless /b.
TEST(Tapefab, PipedInputNeedsBypass) {
  TempDir tmp;
  writefile(tmp.path("p.xex"), validxex(300, 9));
  // A pipeline's status is that of its last command, so the tool stands last; that also lets " /b"
  // be appended below. The quotes keep a path with spaces in one piece. /dev/stdin looks like a
  // file name, but a pipe cannot be read again from the start.
  const std::string cmd = "cat '" + tmp.path("p.xex") + "' | '" + kTool +
                          "' /dev/stdin '" + tmp.path("p.cas") + "'";
  const RunResult run = runprogram("/bin/sh", {"-c", cmd});
  EXPECT_EQ(run.status, 255);
  EXPECT_NE(run.out.find("Error - Unable to read input file twice: give a "
                         "file, not a pipe (or use /b)\n"),
            std::string::npos)
      << run.out;
  EXPECT_FALSE(exists(tmp.path("p.cas")));
  EXPECT_EQ(runprogram("/bin/sh", {"-c", cmd + " /b"}).status, 0);
  EXPECT_EQ(readfile(tmp.path("p.cas")), referenceimage(validxex(300, 9), {}));
}

// A file over $0700-$097F: the same loader, moved where the file leaves
// room, says where; the program's file is as for any other.
TEST(Tapefab, DefaultTapesMoveTheLoaderWhereTheFileLeavesRoom) {
  TempDir tmp;
  const std::string in = tmp.path("m.xex");
  const std::string out = tmp.path("m.cas");
  struct Case {
    std::string file;
    unsigned origin;
    std::string memory;  // what it keeps out of the free memory
  };
  // In the first file $0900-$090F blocks the pages $0700 to $0900, and $0A00 is taken although
  // $0500-$077F is free too; the third file fills $0800-$9BFF, which brings the loader down to
  // $0500. With part of the file above the loader, MEMLO is the byte after it, $0A00 + $280 =
  // $0C80. The second file lies wholly below it, so MEMTOP is the byte before it, $0CFF.
  const std::vector<Case> cases = {
      {ffff() + seg(0x2000, 0x2000) + seg(0x0900, 0x090F), 0x0A00,
       "MEMLO $0C80"},
      {ffff() + seg(0x0500, 0x0CDA), 0x0D00, "MEMTOP $0CFF"},
      {ffff() + seg(0x0800, 0x9BFF), 0x0500, "MEMLO $0780"},
  };
  for (const Case &c : cases) {
    writefile(in, c.file);
    const RunResult run = runprogram(kTool, {in, out});
    EXPECT_EQ(run.status, 0);
    char area[80];
    std::snprintf(area, sizeof area, "$%04X-$%04X", c.origin, c.origin + 0x27F);
    EXPECT_EQ(run.out, kBanner + convertline(in, out) + kLoaderLine +
                           "The loader goes to " + area +
                           ", memory the file leaves free\n"
                           "Done\n");
    // The fourth letter tells MEMTOP from MEMLO, so the table needs no separate flag for tarvelat.
    const std::vector<unsigned char> moved =
        tarvelat(c.origin, c.memory[3] == 'T');
    const std::string loader(moved.begin(), moved.end());
    EXPECT_EQ(readfile(out), referenceimage(c.file, {}, &loader)) << area;
    // The boot header: the load address and the init address moved.
    EXPECT_EQ(moved[2], 0x00);
    // Both addresses are stored low byte first and only their high bytes move: for $0A00 they are
    // 00 0A and 20 0A, the init address staying $20 into the loader.
    EXPECT_EQ(moved[3], c.origin >> 8);
    EXPECT_EQ(moved[4], 0x20);
    EXPECT_EQ(moved[5], c.origin >> 8);
    const RunResult listed = runprogram(kTool, {in, out, "/v"});
    EXPECT_NE(listed.out.find(std::string("\nLoader at ") + area + "; " +
                              c.memory + " while it loads\n"),
              std::string::npos)
        << listed.out;
  }
}

// "/h" and "/a=": the loader where the user asks, on either kind of tape,
// or an error that says why not, with nothing written.
TEST(Tapefab, PlacementOptionsPlaceTheLoaderOrSayWhy) {
  TempDir tmp;
  const std::string in = tmp.path("p.xex");
  const std::string out = tmp.path("p.cas");
  const std::string file = ffff() + seg(0x2000, 0x20FF) + seg(0x9A00, 0x9A0F);
  writefile(in, file);
  struct Placed {
    std::vector<std::string> opts;
    unsigned origin;
    bool memtop;       // above all the file loads: MEMTOP below it
    std::string line;  // the run's line about it
  };
  const std::vector<Placed> placed = {
      {{"/h"},
       0x9700,
       false,
       "The loader goes to $9700-$997F, the highest the file leaves free "
       "below $9C00\n"},
      {{"/a=8000"},
       0x8000,
       false,
       "The loader goes to $8000-$827F, the page named\n"},
      {{"/a=b900"},
       0xB900,
       true,
       "The loader goes to $B900-$BB7F, the page named\n"},
      {{"/a=0700"}, 0x0700, false, ""},
  };
  for (const Placed &c : placed) {
    std::vector<std::string> args = {in, out};
    args.insert(args.end(), c.opts.begin(), c.opts.end());
    const RunResult run = runprogram(kTool, args);
    EXPECT_EQ(run.status, 0) << c.opts[0];
    EXPECT_EQ(run.out,
              kBanner + convertline(in, out) + kLoaderLine + c.line + "Done\n");
    const std::vector<unsigned char> moved = tarvelat(c.origin, c.memtop);
    const std::string loader(moved.begin(), moved.end());
    EXPECT_EQ(readfile(out), referenceimage(file, {}, &loader)) << c.opts[0];
  }

  // The fast loader too: high, with its longest records.
  const RunResult fast = runprogram(kTool, {in, out, "/z", "/h", "/v"});
  EXPECT_EQ(fast.status, 0);
  char where[100];
  const unsigned top = (0x9A00 - kFastBufOffset - 1024) & ~0xFFu;
  std::snprintf(where, sizeof where, "Loader at $%04X-$%04X (record buffer",
                top, top + kFastBufOffset + 1024 - 1);
  EXPECT_NE(fast.out.find(where), std::string::npos) << fast.out;

  struct Refusal {
    std::vector<std::string> opts;
    std::string error;
  };
  const std::vector<Refusal> refusals = {
      {{"/h", "/b"}, "/h places the loader: it cannot be used with /b"},
      {{"/a=8000", "/b"}, "/a places the loader: it cannot be used with /b"},
      {{"/h", "/a=8000"}, "/h and /a= both place the loader: give one of them"},
      {{"/a="},
       "/a=: give the loader's page as four hex digits, such as /a=8000"},
      {{"/a=80G0"},
       "/a=80G0: give the loader's page as four hex digits, such as /a=8000"},
      {{"/a=8080"},
       "/a=8080: the loader goes at a page boundary from $0500 to $BB00 (an "
       "address ending in 00)"},
      {{"/a=0400"},
       "/a=0400: the loader goes at a page boundary from $0500 to $BB00 (an "
       "address ending in 00)"},
      {{"/a=1E00"},
       "No room for the loader at $1E00: it needs $1E00-$207F, and the file "
       "loads into $2000: name another page, or leave /a out"},
      {{"/a=BA00"},
       "No room for the loader at $BA00: it needs $BA00-$BC7F, and the "
       "display list starts at $BC20: name another page, or leave /a out"},
      {{"/z", "/a=9800"},
       "No room for the fast loader at $9800: it needs " +
           std::to_string(kFastBufOffset + 128) +
           " bytes there, ending by $BBFF, that the file leaves free"},
  };
  for (const Refusal &c : refusals) {
    expectrefused(in, out, c.opts, c.error);
  }
}

// "/t=BITS": the turbo blocks at that rate (plain /t is /t=1000), the
// listing says it, and a rate not offered is refused with the list.
TEST(Tapefab, TurboRatesAreTheBlocksBitsOrRefused) {
  TempDir tmp;
  const std::string in = tmp.path("t.xex");
  const std::string out = tmp.path("t.cas");
  std::string text;
  for (int i = 0; i < 200; ++i) text += static_cast<char>(i * 37 + i / 7);
  writefile(in, ffff() + seg(0x3000, 0x3000 + 199, text));
  ASSERT_EQ(runprogram(kTool, {in, out, "/t"}).status, 0);
  const std::string plain = readfile(out);
  // The bit in 0.1 ms units: a pilot run of each block (the first length of
  // an "fsk " chunk, and every one up to the pause).
  for (const auto &[rate, bit] : std::vector<std::pair<std::string, unsigned>>{
           {"1000", 10}, {"1250", 8}, {"1429", 7}, {"1667", 6}, {"2000", 5}}) {
    const RunResult run = runprogram(kTool, {in, out, "/t=" + rate, "/v"});
    ASSERT_EQ(run.status, 0) << rate;
    EXPECT_NE(run.out.find(" bit/s, "), std::string::npos) << run.out;
    // Every rate but plain /t's says that the test tape decides.
    EXPECT_EQ(run.out.find("Note - " + rate + " bit/s loads only where the "
                           "recorder test tape") != std::string::npos,
              rate != "1000")
        << run.out;
    const std::string image = readfile(out);
    if (rate == "1000") {
      EXPECT_EQ(image, plain);
    }
    unsigned blocks = 0;
    for (const ImageChunk &c : imagechunks(image)) {
      if (c.type != "fsk ") continue;
      ++blocks;
      const std::vector<unsigned short> lengths = lengthsof(c.body);
      ASSERT_GE(lengths.size(), 100u) << rate << ": block " << blocks;
      for (std::size_t i = 0; i < 100; ++i)
        ASSERT_EQ(lengths[i], bit) << rate << ": block " << blocks << ", run " << i;
    }
    EXPECT_EQ(blocks, 2u) << rate << ": block 0 and the program's";
  }
  const std::string offered =
      ": the turbo rates are 1000, 1250, 1429, 1667 and 2000 bit/s (plain /t: "
      "1000, the safest)";
  for (const std::string rate :
       {"1500", "1111", "2500", "1430", "", "2k", "01000x"})
    expectrefused(in, out, {"/t=" + rate}, "/t=" + rate + offered);
}

// "/z": what it says, what it refuses, and that the check still holds.
TEST(Tapefab, FastTapesSayWhereTheLoaderSitsAndRefuseWhatCannotLoad) {
  TempDir tmp;
  const std::string in = tmp.path("z.xex");
  const std::string out = tmp.path("z.cas");
  std::string text;
  // The phrase is 15 characters, so 60 copies make the 900 bytes of the segment; the repeats are
  // what let it shrink below 100 bytes.
  for (int i = 0; i < 60; ++i) text += "A LINE OF TEXT ";
  // A program over the default loader's memory: the fast loader goes to
  // the first page after it.
  writefile(in, ffff() + seg(0x0700, 0x0700 + 899, text.substr(0, 900)) +
                    seg(0x02E0, 0x02E1, word(0x0700)));
  const RunResult run = runprogram(kTool, {in, out, "/z", "/v"});
  EXPECT_EQ(run.status, 0);
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = run.out.find('\n', at)) != std::string::npos;
       at = end + 1)
    lines.push_back(run.out.substr(at, end - at));
  // This is an ASSERT because the lines are read by index below, and a shorter list would be read
  // past its end. The banner and the Convert line are 0 and 1.
  ASSERT_EQ(lines.size(), 11u) << run.out;
  EXPECT_EQ(lines[2], "Prepending the fast loader");
  const std::string packed = "Segment $0700-$0A83, 900 bytes, compressed to ";
  ASSERT_EQ(lines[3].substr(0, packed.size()), packed);
  EXPECT_LT(std::stoi(lines[3].substr(packed.size())), 100)
      << "text compresses";
  EXPECT_EQ(
      lines[4],
      "Segment $02E0-$02E1, 2 bytes, stored (below $0400, the OS's pages)");
  EXPECT_EQ(lines[5], "Run $0700");
  char where[200];
  // The segment ends at $0700 + 899 = $0A83, so the next page is $0B00, and with nothing loaded
  // above it MEMTOP drops to $0AFF. The buffer has its full 1024 bytes here.
  std::snprintf(where, sizeof where,
                "Loader at $0B00-$%04X (record buffer from $%04X), page zero "
                "$43-$49; MEMTOP $0AFF while it loads",
                0x0B00 + kFastBufOffset + 1024 - 1, 0x0B00 + kFastBufOffset);
  EXPECT_EQ(lines[6], where);
  // The 27 characters are the label's 22, a one-digit count and " rec". Adding 127 before the
  // division rounds up, so 129 bytes take 2 records. From 1153 bytes on the count would have two
  // digits and the length here would have to grow.
  EXPECT_EQ(lines[7].substr(0, 22 + 5),
            "Tape file 1 (loader): " +
                std::to_string((fastloadersize + 127) / 128) + " rec");
  EXPECT_EQ(lines[8].substr(0, 60),
            "Tape file 2 (program): 1 record of up to 1024 bytes at 600 b");
  EXPECT_EQ(lines[10], "Done");

  struct Refusal {
    std::string file;
    std::vector<std::string> opts;
    std::string error;
  };
  // The segment $0040-$0043 shares only its last byte with $43-$49, and that is enough to refuse
  // it. The last file leaves $0500-$06FF free, 512 bytes, too few for the loader and a 128-byte
  // buffer.
  const std::vector<Refusal> refusals = {
      {ffff() + seg(0x2000, 0x2000),
       {"/z", "/b"},
       "/z puts the program behind its own loader: it cannot be used with /b"},
      {"plain text",
       {"/z"},
       "Not a binary-load file: it does not start with $FF $FF (use /b for a "
       "plain data file)"},
      {ffff() + seg(0x0040, 0x0043),
       {"/z"},
       "Segment $0040-$0043 (at offset 2) loads over $43-$49, page zero the "
       "fast loader needs: convert without /z"},
      {ffff() +
           [] {
             // Each segment is 4 + 32768 bytes, so 65 of them and the two leading bytes make
             // 2130182, past the 2097152 of 2 MiB. They all load at the same place, as only the
             // size of the file matters here.
             std::string segments;
             for (int i = 0; i < 65; ++i) segments += seg(0x1000, 0x8FFF);
             return segments;
           }(),
       {"/z"},
       "The file is 2130182 bytes: a fast tape of it would play for hours (/z "
       "takes files of up to 2 MiB): convert "
       "without /z"},
      {ffff() + seg(0x0700, 0x9BFF),
       {"/z"},
       "No room for the fast loader: it needs " +
           std::to_string(kFastBufOffset + 128) +
           " bytes from a page boundary that the file leaves free between "
           "$0500 and $9BFF: convert without /z"},
  };
  for (const Refusal &c : refusals) {
    writefile(in, c.file);
    expectrefused(in, out, c.opts, c.error);
  }
}

}  // namespace
