// End-to-end tests: the built tapefab run on real files.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "loader_image.h"
#include "test_util.h"

namespace {

const std::string kTool = TAPEFAB_BIN;
// These texts are copied from the tool, not shared with it, so a wording change there must be
// repeated here.
const std::string kBanner =
    "TAPEFAB 2.0 by the tapefab authors <tapefab@example.org>\n";
const std::string kUsage =
    "This program converts binary files to standard (FSK) tape records\n"
    "Usage: tapefab infile.xex outfile.cas [options]\n"
    "Options:\n"
    "/b - Do not prepend the Tarvel binary loader\n"
    "/s - Use short leader (12 seconds)\n"
    "/f - Use faster transfer speed (720 bd)\n"
    "/g - Use slightly longer IRGs (350 ms)\n"
    "/n - Use normal IRGs for the OS cassette handler (3 s, with /b)\n"
    "\n";

// The loader's tape file precedes the user's file unless "/b" is given.
const std::string *loaderfor(bool bypass) {
  // The length is passed because the table holds zero bytes. Being static, the string outlives the
  // call, so the returned pointer stays valid.
  static const std::string loader(reinterpret_cast<const char *>(tarvel),
                                  sizeof tarvel);
  return bypass ? nullptr : &loader;
}

std::string convertline(const std::string &in, const std::string &out) {
  return "Convert " + in + " to " + out + "\n";
}

const std::string kLoaderLine = "Prepending Tarvel binary loader\n";

// The arguments to pass after the file names, with the expected result spelled out by hand rather
// than derived from them.
struct OptionCase {
  std::vector<std::string> args;
  bool bypass;
  ImageOptions opts;
};

// Whole image and whole stdout for every size against every option set.
TEST(Tapefab, ConvertsEverySizeUnderEveryOptionSet) {
  // The flags run: short leader, fast transfer, longer gaps, normal gaps. Those left out keep
  // their defaults.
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
  // 127, 128 and 129 straddle one 128-byte record, and 0 leaves the end-of-file record alone.
  // 70001 exceeds the tool's 65536-byte input buffer, so its copy loop must refill, and ends in a
  // partial record of 113 bytes.
  for (size_t size : {0, 1, 127, 128, 129, 256, 70001}) {
    const std::string data = randombytes(size, static_cast<unsigned>(size));
    const std::string in = tmp.path("in.xex");
    const std::string out = tmp.path("out.cas");
    writefile(in, data);
    for (const OptionCase &c : cases) {
      std::vector<std::string> args = {in, out};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const RunResult run = runprogram(kTool, args);
      std::string label = "size " + std::to_string(size) + " options";
      for (const std::string &a : c.args) label += " " + a;
      EXPECT_EQ(run.status, 0) << label;
      std::string stdout_expected = kBanner + convertline(in, out);
      if (loaderfor(c.bypass))
        stdout_expected += kLoaderLine;
      stdout_expected += "Done\n";
      EXPECT_EQ(run.out, stdout_expected) << label;
      EXPECT_EQ(run.err, "") << label;
      // A null loader makes the reference image start with the user's file, matching "/b".
      EXPECT_EQ(readfile(out), referenceimage(data, c.opts, loaderfor(c.bypass)))
          << label;
    }
  }
}

TEST(Tapefab, LoaderFileLeadsTheDefaultImage) {
  TempDir tmp;
  writefile(tmp.path("empty"), "");
  ASSERT_EQ(runprogram(kTool, {tmp.path("empty"), tmp.path("e.cas")}).status, 0);
  const std::string image = readfile(tmp.path("e.cas"));
  // Every record takes 140 bytes: an 8-byte chunk header and 132 bytes of record. The loader needs
  // five plus its end-of-file record, and the empty input adds one more end-of-file record: 45 + 7
  // * 140 = 1025.
  ASSERT_EQ(image.size(), 1025u);
  // Leader, then the boot header: 5 records to $0700, init at $0720.
  EXPECT_EQ(image.substr(45 + 6, 2), std::string("\x20\x4E", 2));
  // Offset 11 skips the chunk header, two speed bytes and the control byte. The explicit length 6
  // keeps the zero byte, where a C string would end.
  EXPECT_EQ(image.substr(45 + 11, 6), std::string("\x20\x05\x00\x07\x20\x07", 6));
  // The partial fifth record holds 48 bytes.
  EXPECT_EQ(static_cast<unsigned char>(image[45 + 4 * 140 + 10]), 0xFA);
  // The loader's 560 bytes fill four records of 128 and leave 48. A partial record keeps that
  // count in its last data byte, at 8 + 3 + 127 = 138.
  EXPECT_EQ(static_cast<unsigned char>(image[45 + 4 * 140 + 138]), 48);
}

TEST(Tapefab, SmallImagesHaveTheirSizes) {
  TempDir tmp;
  writefile(tmp.path("abc"), "abc");
  writefile(tmp.path("empty"), "");
  ASSERT_EQ(runprogram(kTool, {tmp.path("abc"), tmp.path("a.cas"), "/b"}).status, 0);
  ASSERT_EQ(runprogram(kTool, {tmp.path("empty"), tmp.path("e.cas"), "/b"}).status, 0);
  const std::string abc = readfile(tmp.path("a.cas"));
  // One partial data record and the end-of-file record: 45 + 2 * 140.
  ASSERT_EQ(abc.size(), 325u);
  // The checksum adds the record's bytes and feeds each carry back in: 55 + 55 + FA gives A5, then
  // 61, 62 and 63 bring it to CC, and the count byte 03 makes CF.
  EXPECT_EQ(static_cast<unsigned char>(abc[45 + 139]), 0xCF);
  EXPECT_EQ(readfile(tmp.path("e.cas")).size(), 185u);
}

TEST(Tapefab, TooFewArgumentsPrintUsageAndTouchNothing) {
  TempDir tmp;
  // No file name, then just one: both fall short of the two that main needs.
  for (const std::vector<std::string> &args :
       {std::vector<std::string>{}, std::vector<std::string>{tmp.path("x")}}) {
    const RunResult run = runprogram(kTool, args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, kBanner + kUsage);
  }
  EXPECT_FALSE(exists(tmp.path("x")));
}

// Options are looked for only from the third argument on, so "/b" becomes the input and the real
// input becomes the output. Its contents survive because the input is opened first.
TEST(Tapefab, OptionBeforeFileNamesIsTakenAsInputName) {
  TempDir tmp;
  writefile(tmp.path("in"), "data");
  const RunResult run = runprogram(kTool, {"/b", tmp.path("in"), tmp.path("out")});
  // main returns -1, of which the exit status keeps the low eight bits.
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
  // The missing path fails to open, while the directory is turned away by its file type.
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
  writefile(in, randombytes(300, 5));
  const std::string message =
      "Error - /n makes a data file for the machine's own cassette handler: "
      "use it with /b\n";
  // "/n" is tried alone and behind other options, since its position among them must not matter.
  for (const std::vector<std::string> &opts :
       {std::vector<std::string>{"/n"}, std::vector<std::string>{"/s", "/g", "/n"}}) {
    std::string label;
    for (const std::string &o : opts) label += o + " ";
    // An existing output is left as it was.
    const std::string kept = tmp.path("kept.cas");
    // Opening the output would truncate it, so surviving text proves the refusal came earlier.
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
  writefile(tmp.path("in"), "data");
  mkdir(tmp.path("dir").c_str(), 0755);
  // One path exists but cannot be written as a file, the other lacks its parent directory.
  for (const std::string &output :
       {tmp.path("dir"), tmp.path("nodir/out.cas")}) {
    const RunResult run = runprogram(kTool, {tmp.path("in"), output});
    EXPECT_EQ(run.status, 255) << output;
    // The loader line is absent because it is printed only after the output has opened.
    EXPECT_EQ(run.out, kBanner + convertline(tmp.path("in"), output) +
                           "Error - Unable to open output file\n");
  }
  EXPECT_EQ(readfile(tmp.path("in")), "data");
}

TEST(Tapefab, RefusesToOverwriteItsInput) {
  TempDir tmp;
  const std::string in = tmp.path("in.xex");
  const std::string data = randombytes(300, 7);
  writefile(in, data);
  ASSERT_EQ(symlink(in.c_str(), tmp.path("link").c_str()), 0);
  ASSERT_EQ(link(in.c_str(), tmp.path("hard").c_str()), 0);
  const std::string dotted = tmp.dir() + "/./in.xex";
  // Four names for one file. Comparing the names as text would catch only the first, so the tool
  // has to compare the files themselves.
  for (const std::string &out : {in, tmp.path("link"), tmp.path("hard"), dotted}) {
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
  // Reading offset 0 of our own memory file fails at once.
  const RunResult run = runprogram(kTool, {"/proc/self/mem", tmp.path("out.cas")});
  EXPECT_EQ(run.status, 255);
  // The loader line shows that the output was already open and being filled when the read failed,
  // so the check below covers removal of a started image.
  EXPECT_EQ(run.out, kBanner + convertline("/proc/self/mem", tmp.path("out.cas")) +
                         kLoaderLine + "Error - Unable to read input file\n");
  EXPECT_FALSE(exists(tmp.path("out.cas")));
}

TEST(Tapefab, WriteErrorsFailAndLeaveNoImage) {
  TempDir tmp;
  const std::string in = tmp.path("in.xex");
  // 200000 bytes make 1563 data records, and with the loader the image comes to 219845 bytes. That
  // passes both the 65536-byte output buffer and the larger limit below, so writes fail during the
  // conversion and not just at close.
  writefile(in, randombytes(200000, 3));

  // This device opens normally but refuses every write for lack of space.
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
    // The tool ignores SIGXFSZ, so passing the limit becomes a failed write with a message and
    // this status instead of death by signal.
    EXPECT_EQ(capped.status, 255) << limit;
    EXPECT_EQ(capped.out, kBanner + convertline(in, out) + kLoaderLine +
                              "Error - Unable to write output file\n")
        << limit;
    // Under the larger limit part of the image has reached the disk by then, so the tool must
    // delete it.
    EXPECT_FALSE(exists(out)) << limit;
  }
}

}  // namespace
