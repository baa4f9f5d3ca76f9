// The binary-load model: what it refuses, warns about and finds, checked on
// small files laid out byte by byte.
#include "xex_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_util.h"

namespace {

// Records every event, feeding the file in pieces of `step` bytes.
struct Recorder : XexListener {
  // Both callbacks append to this one list, so a comparison also checks where an init falls
  // between the segments around it.
  std::vector<std::string> events;
  void segment(const Segment &s) override {
    events.push_back("seg " + hexrange(s) + " @" + std::to_string(s.offset));
  }
  // A negative `init` means that no init routine is called after this segment, and nothing is
  // recorded. Zero would still be recorded as an address, so the sign alone separates the two
  // cases.
  void segmentdone(const Segment &s, long init) override {
    if (init >= 0)
      events.push_back("init " + hexaddress(static_cast<unsigned>(init)) +
                       " after @" + std::to_string(s.lastoffset()));
  }
};

// Cuts the file into pieces of `step` bytes, the last one shorter if need be: 7 bytes at step 3 go
// in as 3, 3 and 1. `step` must not be 0, or the loop would not advance.
void feed(XexParser &p, const std::string &file, size_t step) {
  for (size_t i = 0; i < file.size(); i += step)
    p.feed(reinterpret_cast<const unsigned char *>(file.data()) + i,
           std::min(step, file.size() - i));
  // The end of the file is known only here, so results are read after this call. An empty file
  // skips the loop and reaches the parser through this call alone, which is how the "empty" case
  // gets its error at offset 0.
  p.finish();
}

// One file with the exact texts expected for it. The warnings are compared as a whole vector, so
// an extra, missing or reordered one fails the case.
struct CheckCase {
  const char *name;
  std::string file;
  std::string error;                  // "" when the file loads
  std::vector<std::string> warnings;  // in order
};

// Checks both sides of each limit where it can: $0700 and $097F are refused as part of the
// reserved range, while $06FF and $0980 next to them are accepted. The messages are compared in
// full, so their wording is part of what is tested.
TEST(XexCheck, RefusesWarnsAndAcceptsByTheLoadersRules) {
  // Offsets count from the start of the file, markers included: a marker (2 bytes) and a one-byte
  // segment (4 + 1) put the next header at offset 7. A complete header whose data is missing is a
  // truncated segment and an error. After at least one segment, a header of fewer than four bytes
  // is only stray, and a marker before it counts too: 2 + 3 gives "the last 5 bytes". A repeated
  // warning names the first segment concerned and adds the number of further ones.
  const std::vector<CheckCase> cases = {
      {"good",
       ffff() + seg(0x2000, 0x20FF) + seg(kRunad, kRunad + 1, word(0x2000)),
       "",
       {}},
      {"markers anywhere",
       ffff() + ffff() + seg(0x2000, 0x2000) + ffff() + seg(0x3000, 0x3001),
       "",
       {}},
      {"empty",
       "",
       "Not a binary-load file: it ends at offset 0 before its first segment "
       "(use /b for a plain data file)",
       {}},
      {"one FF",
       "\xFF",
       "Not a binary-load file: it ends at offset 1 before its first segment "
       "(use /b for a plain data file)",
       {}},
      {"no marker",
       "\xFF\xFE" + seg(0x2000, 0x2000),
       "Not a binary-load file: it does not start with $FF $FF (use /b for a "
       "plain data file)",
       {}},
      {"only markers",
       ffff() + ffff(),
       "Not a binary-load file: it ends at offset 4 before its first segment "
       "(use /b for a plain data file)",
       {}},
      {"header cut before any segment",
       ffff() + std::string("\x00\x20\x10", 3),
       "Not a binary-load file: it ends at offset 5 before its first segment "
       "(use /b for a plain data file)",
       {}},
      {"end below start",
       ffff() + seg(0x2000, 0x2000) + seg(0x3000, 0x2FFF),
       "Not a binary-load file: the segment at offset 7 ends at $2FFF, below "
       "its start $3000 (use /b for a plain data file)",
       {}},
      {"truncated",
       ffff() + seg(0x2000, 0x20FF).substr(0, 4 + 100),
       "The file ends inside segment $2000-$20FF (at offset 2): 156 of its 256 "
       "bytes are missing (a damaged or cut-short file)",
       {}},
      {"header only",
       ffff() + seg(0x2000, 0x2000) + seg(0x4000, 0x4001).substr(0, 4),
       "The file ends inside segment $4000-$4001 (at offset 7): 2 of its 2 "
       "bytes are missing (a damaged or cut-short file)",
       {}},
      {"over the loader, low edge",
       ffff() + seg(0x0600, 0x0700),
       "Segment $0600-$0700 (at offset 2) overlaps the loader's memory "
       "($0700-$097F): build the program to load elsewhere",
       {}},
      {"over the loader, high edge",
       ffff() + seg(0x097F, 0x0A00),
       "Segment $097F-$0A00 (at offset 2) overlaps the loader's memory "
       "($0700-$097F): build the program to load elsewhere",
       {}},
      {"just beside the loader",
       ffff() + seg(0x0600, 0x06FF) + seg(0x0980, 0x0980),
       "",
       {}},
      {"one stray byte",
       ffff() + seg(0x2000, 0x2000) + std::string(1, '\0'),
       "",
       {"The last byte (at offset 7) makes no segment: the loader ignores it"}},
      {"three stray bytes",
       ffff() + seg(0x2000, 0x2000) + ffff() + std::string(3, '\0'),
       "",
       {"The last 5 bytes (from offset 7) make no segment: the loader ignores "
        "them"}},
      {"cartridge area, twice",
       ffff() + seg(0x9FFF, 0xA000) + seg(0xBFFF, 0xBFFF),
       "",
       {"Segment $9FFF-$A000 (and 1 more) loads into the cartridge area "
        "($A000-$BFFF): it is lost when BASIC is on or a cartridge is in"}},
      {"ROM and registers",
       ffff() + seg(0xCFFF, 0xD000) + seg(0xD7FF, 0xD800),
       "",
       {"Segment $CFFF-$D000 (and 1 more) lies under the OS ROM ($C000-$CFFF, "
        "$D800-$FFFF): those bytes are not stored",
        "Segment $CFFF-$D000 (and 1 more) writes the hardware registers "
        "($D000-$D7FF)"}},
      {"stack page",
       ffff() + seg(0x01F0, 0x0200),
       "",
       {"Segment $01F0-$0200 overwrites the stack page ($0100-$01FF) the "
        "loader runs on"}},
      {"init in page zero",
       ffff() + seg(0x0080, 0x0080) + seg(kInitad, kInitad + 1, word(0x0080)),
       "",
       {"Segment $02E2-$02E3 sets an init address in page zero, which the "
        "loader never calls"}},
  };
  for (const CheckCase &c : cases) {
    // Step 1 splits each marker and header, step 3 cuts them at changing places, and 65536 is
    // longer than these files and so passes each in one call. The outcome must be the same for all
    // three.
    for (size_t step : {size_t{1}, size_t{3}, size_t{1} << 16}) {
      // A new check for each run, since the expected offsets start from 0 and nothing may carry
      // over from the previous file.
      XexCheck check(0x0700, 0x097F);
      feed(check.parser(), c.file, step);
      EXPECT_EQ(check.error(), c.error) << c.name << " step " << step;
      EXPECT_EQ(check.warnings(), c.warnings) << c.name << " step " << step;
    }
  }
}

// The half-written INITAD is the delicate part. After the segment at offset 21 only the low byte
// $10 is set, which gives $0010, an address in page zero, so no init is expected. The segment at
// 26 adds the high byte $30 and the call goes to $3010. The last segment spans both vectors,
// setting the run address to $4000 and the init address to $5000 at once.
TEST(XexParser, FindsSegmentsInitsAndTheRunAddressAsTheLoaderDoes) {
  // Init set, cleared by the next segment, set again in two halves; RUNAD
  // written over the preset.
  const std::string file =
      ffff() + seg(0x2000, 0x2001) + seg(kInitad, kInitad + 1, word(0x2000)) +
      seg(0x3000, 0x3000) + ffff() + seg(kInitad, kInitad, "\x10") +
      seg(kInitad + 1, kInitad + 1, "\x30") +
      seg(kRunad, kInitad + 1, word(0x4000) + word(0x5000));
  for (size_t step : {size_t{1}, size_t{2}, file.size()}) {
    // The parser holds a pointer to the recorder, so the recorder is declared first and outlives
    // it.
    Recorder r;
    XexParser p(&r);
    feed(p, file, step);
    EXPECT_EQ(p.fault(), XexFault::kNone);
    // An init line gives the offset of the last byte of its segment: the one at 8 has 4 header and
    // 2 data bytes, so it ends at 13.
    const std::vector<std::string> expected = {
        "seg $2000-$2001 @2",   "seg $02E2-$02E3 @8",  "init $2000 after @13",
        "seg $3000-$3000 @14",  "seg $02E2-$02E2 @21", "seg $02E3-$02E3 @26",
        "init $3010 after @30", "seg $02E0-$02E3 @31", "init $5000 after @38"};
    EXPECT_EQ(r.events, expected) << "step " << step;
    // The first segment had preset $2000; the RUNAD bytes in the last one replace it.
    EXPECT_EQ(p.run(), 0x4000);
    EXPECT_TRUE(p.runset());
    // The marker in mid-file is not counted as a segment, while the two single-byte INITAD writes
    // count as one each.
    EXPECT_EQ(p.segments(), 6u);
  }
}

TEST(XexParser, RunsFromTheFirstSegmentEvenInPageZero) {
  // Without RUNAD the loader starts the first segment, wherever it lies.
  XexParser p;
  // Pieces of 5 bytes cut the first header after its third byte, so the start address has to
  // survive from one call to the next.
  feed(p, ffff() + seg(0x0080, 0x0082) + seg(0x2000, 0x2000), 5);
  EXPECT_EQ(p.run(), 0x0080);
  EXPECT_FALSE(p.runset());
}

// No address is a marker: segments at $0000 and up to $FFFF, a run address
// of $0000, and RUNAD or INITAD written a byte at a time, which the loaders
// combine with what the other byte holds (RUNAD's preset, INITAD's low byte
// as last written, 0 at boot).
TEST(XexParser, TakesEveryAddressAtItsValue) {
  struct Case {
    const char *name;
    std::string file;
    // Compared with the full recording, so segment and init lines both belong here, in file order.
    std::vector<std::string> events;  // after the segment lines
    long run;
    bool runset;
  };
  // The run address is preset before the first segment's data is stored: a first segment at $02E1
  // presets $02E1, then its own byte $30 replaces the high half, giving $30E1. For INITAD, the low
  // byte persists between segments but the high byte does not: $31 alone gives $3100, then $40
  // alone gives $0040 and no call, then $32 gives $3240. In the $FFFF case the header's end
  // address has the same bytes as a marker and must still be read as an address.
  const std::vector<Case> cases = {
      {"cc65's page-zero chunks first",
       ffff() + seg(0x0000, 0x0001) + seg(0x0000, 0x0003) +
           seg(0x2000, 0x2000) + seg(kRunad, kRunad + 1, word(0x2000)),
       {"seg $0000-$0001 @2", "seg $0000-$0003 @8", "seg $2000-$2000 @16",
        "seg $02E0-$02E1 @21"},
       0x2000,
       true},
      {"no run address, first segment at $0000",
       ffff() + seg(0x0000, 0x0000) + seg(0x2000, 0x2000),
       {"seg $0000-$0000 @2", "seg $2000-$2000 @7"},
       0x0000,
       false},
      {"run address $0000",
       ffff() + seg(0x2000, 0x2000) + seg(kRunad, kRunad + 1, word(0x0000)),
       {"seg $2000-$2000 @2", "seg $02E0-$02E1 @7"},
       0x0000,
       true},
      {"up to $FFFF, then on",
       ffff() + seg(0xFF00, 0xFFFF) + ffff() + seg(0xFFFE, 0xFFFF) +
           seg(0x2000, 0x2000),
       {"seg $FF00-$FFFF @2", "seg $FFFE-$FFFF @264", "seg $2000-$2000 @270"},
       0xFF00,
       false},
      {"RUNAD's high byte only",
       ffff() + seg(0x2080, 0x2080) + seg(kRunad + 1, kRunad + 1, "\x30"),
       {"seg $2080-$2080 @2", "seg $02E1-$02E1 @7"},
       0x3080,
       true},
      {"RUNAD's low byte only",
       ffff() + seg(0x2080, 0x2080) + seg(kRunad, kRunad, "\x10"),
       {"seg $2080-$2080 @2", "seg $02E0-$02E0 @7"},
       0x2010,
       true},
      {"RUNAD's high byte in the first segment",
       ffff() + seg(kRunad + 1, kRunad + 1, "\x30"),
       {"seg $02E1-$02E1 @2"},
       0x30E1,
       true},
      {"INITAD's halves",
       ffff() + seg(0x2000, 0x2000) + seg(kInitad + 1, kInitad + 1, "\x31") +
           seg(kInitad, kInitad, "\x40") +
           seg(kInitad + 1, kInitad + 1, "\x32") +
           seg(kInitad, kInitad + 1, word(0x0000)),
       {"seg $2000-$2000 @2", "seg $02E3-$02E3 @7", "init $3100 after @11",
        "seg $02E2-$02E2 @12", "seg $02E3-$02E3 @17", "init $3240 after @21",
        "seg $02E2-$02E3 @22"},
       0x2000,
       false},
  };
  for (const Case &c : cases) {
    for (size_t step : {size_t{1}, size_t{3}, c.file.size()}) {
      Recorder r;
      XexParser p(&r);
      feed(p, c.file, step);
      EXPECT_EQ(p.fault(), XexFault::kNone) << c.name;
      EXPECT_EQ(r.events, c.events) << c.name << " step " << step;
      EXPECT_EQ(p.run(), c.run) << c.name;
      EXPECT_EQ(p.runset(), c.runset) << c.name;
    }
    // The check without a reserved range (the fast tape's) takes it too.
    XexCheck check(1, 0);
    // Only the error is compared, so a case may give warnings here, such as one that sets an init
    // address in page zero.
    feed(check.parser(), c.file, 5);
    EXPECT_EQ(check.error(), "") << c.name;
  }
}

// The offsets fit records of 128 bytes: 127 / 128 is 0, while 133 / 128 and 144 / 128 are both 1.
// Three init segments thus give two records, and the ordinary segment between the last two must
// not make record 1 count again.
TEST(XexCheck, CountsTheRecordsThatEndInitSegmentsOnce) {
  // Init segments end at offsets 127 (record 0), 133 and 144 (both record 1).
  const std::string init = seg(kInitad, kInitad + 1, word(0x2000));
  // The first segment carries 116 data bytes, so it ends at offset 121 (2 + 4 + 116 bytes). The
  // 6-byte init segment after it then ends exactly on 127, the last byte of record 0; one byte
  // more would move it into record 1.
  const std::string file = ffff() + seg(0x2000, 0x2000 + 127 - 2 - 6 - 4) +
                           init + init + seg(0x3000, 0x3000) + init;
  XexCheck check(0x0700, 0x097F);
  feed(check.parser(), file, 64);
  // Stops the test on a refused file, for which the count below would say nothing useful.
  ASSERT_EQ(check.error(), "");
  EXPECT_EQ(check.initrecords(), 2u);
}

}  // namespace
