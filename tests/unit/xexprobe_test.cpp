// The compatibility benchmark's helper, run as bench/compat.sh runs it: where
// the probe goes, and what counts in a comparison.  A wrong page spoils the
// program or the loader; a wrong comparison hides a difference.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

const std::string kTool = XEXPROBE_BIN;
// 49152 bytes, one for each address from $0000 to $BFFF, so an address serves directly as an index
// into a dump.
const size_t kDump = 0xC000;

struct PlanCase {
  const char *what;
  std::string file;
  // PAGE and OTHER are page numbers in hex, with "-" when there is no second page. CUT is in
  // decimal: the length of the file up to the end of its last segment, without stray bytes.
  std::string out;  // "PAGE CUT OTHER\n"
};

// `small` loads page $20, so the probe goes to $21. `low` loads only page $06, yet the answer is
// $10 and not $07, since the pages between are kept clear. When the file reaches $9F, the choice
// falls back to the highest free page below it, $9E. With $0A-$9F and $BB taken, $BA is left for
// the probe and no second page is offered.
TEST(Xexprobe, PlacesTheProbeHighInAPageTheFileLeavesFree) {
  const std::string small = ffff() + seg(0x2000, 0x20FF);
  const std::string upto9f = ffff() + seg(0x2000, 0x2000) + seg(0x9F00, 0x9F00);
  const std::string low = ffff() + seg(0x0600, 0x06FF);
  const std::string lowfull =
      ffff() + seg(0x0A00, 0x9FFF) + seg(0xBB00, 0xBB00);
  const std::string zero = ffff() + seg(0x0000, 0x0001) + seg(0x2000, 0x2000);
  const std::vector<PlanCase> cases = {
      {"just above the file, the cartridge area the other", small,
       "21 " + std::to_string(small.size()) + " BB\n"},
      {"clear of the loaders' low memory", low,
       "10 " + std::to_string(low.size()) + " BB\n"},
      {"the highest page the file leaves below $A000", upto9f,
       "9E " + std::to_string(upto9f.size()) + " BB\n"},
      {"$A000 up when nothing below is free", lowfull,
       "BA " + std::to_string(lowfull.size()) + " -\n"},
      {"stray bytes after the last segment cut off",
       small + std::string("\xFF\xFF\x00", 3),
       "21 " + std::to_string(small.size()) + " BB\n"},
      {"a segment at $0000 is a segment", zero,
       "21 " + std::to_string(zero.size()) + " BB\n"},
  };
  for (const PlanCase &c : cases) {
    TempDir dir;
    writefile(dir.path("in.xex"), c.file);
    const RunResult r = runprogram(kTool, {"plan", dir.path("in.xex")});
    EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

// `full.xex` loads pages $0A to $BB and is still refused, so neither the pages below $0A nor those
// from $BC up are offered as free.
TEST(Xexprobe, RefusesWhereNoProbeCanGo) {
  TempDir dir;
  writefile(dir.path("full.xex"), ffff() + seg(0x0A00, 0xBBFF));
  // Behind the two zero bytes stands a complete segment $2000-$2000 with one data byte, so the
  // missing marker is the only reason to refuse the file.
  writefile(dir.path("bad.xex"),
            std::string("\x00\x00\x00\x20\x00\x20\x01", 7));
  writefile(dir.path("ok.xex"), ffff() + seg(0x2000, 0x20FF));
  struct Case {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"plan", dir.path("full.xex")},
       "xexprobe: " + dir.path("full.xex") +
           " leaves no page free for the probe\n"},
      {{"plan", dir.path("bad.xex")},
       "xexprobe: " + dir.path("bad.xex") +
           ": not a binary-load file: does not start with $FF $FF\n"},
      {{"plan", dir.path("ok.xex"), "20"},
       "xexprobe: page 20 is loaded by " + dir.path("ok.xex") + "\n"},
  };
  for (const Case &c : cases) {
    const RunResult r = runprogram(kTool, c.args);
    EXPECT_EQ(r.status, 2) << c.args[1];
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // A page given by the caller is read as hex and accepted when the file does not load it. The 262
  // is the marker, the header and 256 data bytes.
  const RunResult named = runprogram(kTool, {"plan", dir.path("ok.xex"), "40"});
  EXPECT_EQ(named.out, "40 262 -\n");
}

// Two dumps that differ in and out of what the file loads: only bytes a
// segment loads count, in page zero from $80 and from $0400.
TEST(Xexprobe, ComparesExactlyTheBytesTheFileLoads) {
  // The expected total is 128 + 2 + 16 = 146 bytes. Exit status 0 means that the counted bytes
  // agree, 1 that some differ, and 2 that the comparison could not be made.
  TempDir dir;
  // Loaded: $0000-$00FF (128 bytes count), $0300-$0401 (2 count),
  // $2000-$200F (16); the RUNAD segment is below $0400 and never counts.
  writefile(dir.path("in.xex"), ffff() + seg(0x0000, 0x00FF) +
                                    seg(0x0300, 0x0401) + seg(0x2000, 0x200F) +
                                    seg(0x02E0, 0x02E1, "\x00\x20"));
  std::string ref(kDump, '\0');
  // Each byte is the low 8 bits of its address times 7, which yields the values in the expected
  // messages: $200F * 7 = $E069, so $69.
  for (size_t i = 0; i < kDump; ++i) ref[i] = static_cast<char>(i * 7);
  writefile(dir.path("ref"), ref);
  writefile(dir.path("same"), ref);
  std::string other = ref;
  // $0040 lies below $80, and $0300 and $03FF are loaded but below $0400. $2010 is one past its
  // segment, and no segment loads $9F00.
  for (unsigned a : {0x0040u, 0x0300u, 0x03FFu, 0x2010u, 0x9F00u})
    other[a] ^= 0x55;  // none of these counts
  writefile(dir.path("outside"), other);
  // `other` keeps the five changes made above, so this dump differs in nine places and only these
  // four may be reported. They sit on the edges of the counted ranges: the first byte from $80,
  // the last of the second segment, and both ends of the third.
  for (unsigned a : {0x0080u, 0x0401u, 0x2000u, 0x200Fu}) other[a] = 0x5A;
  writefile(dir.path("inside"), other);
  std::string many = ref;
  // Inverting guarantees a difference whatever the byte was. Ten differences exceed the eight that
  // are listed, so the message must give the full count and end in "...".
  for (unsigned a = 0x80; a < 0x8A; ++a) many[a] = static_cast<char>(~many[a]);
  writefile(dir.path("many"), many);

  const std::string in = dir.path("in.xex"), r = dir.path("ref");
  RunResult res = runprogram(kTool, {"compare", in, r, dir.path("same")});
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, "identical (146 bytes)\n");
  res = runprogram(kTool, {"compare", in, r, dir.path("outside")});
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, "identical (146 bytes)\n");
  res = runprogram(kTool, {"compare", in, r, dir.path("inside")});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out,
            "differs at 4 of 146 bytes: $0080 $80/$5A $0401 $07/$5A "
            "$2000 $00/$5A $200F $69/$5A\n");
  res = runprogram(kTool, {"compare", in, r, dir.path("many")});
  EXPECT_EQ(res.status, 1);
  EXPECT_EQ(res.out,
            "differs at 10 of 146 bytes: $0080 $80/$7F $0081 $87/$78 "
            "$0082 $8E/$71 $0083 $95/$6A $0084 $9C/$63 $0085 $A3/$5C "
            "$0086 $AA/$55 $0087 $B1/$4E ...\n");

  // One byte short, at 49151. This must be reported as an unusable dump with status 2, not as a
  // difference with status 1.
  writefile(dir.path("short"), ref.substr(1));
  res = runprogram(kTool, {"compare", in, r, dir.path("short")});
  EXPECT_EQ(res.status, 2);
  EXPECT_EQ(res.err, "xexprobe: a dump is not 49152 bytes\n");
}

}  // namespace
