// The recorder model: standard tapes our tools make read at every set of
// the model's range, the receiver's rules on level edges made by hand, and
// "fsk " chunks round trip through the tones and the model.
#include "recorder_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "cas_reader.h"
#include "scan_image.h"
#include "tape_signal.h"
#include "test_util.h"
#include "wav_writer.h"

namespace {

const unsigned kRate = 44100;

std::vector<CasChunk> chunksof(const std::string &image) {
  std::istringstream in(image);
  CasReader reader(in);
  std::vector<CasChunk> chunks;
  CasChunk chunk;
  CasError error;
  while (reader.next(chunk, error) == CasStatus::kChunk)
    chunks.push_back(chunk);
  EXPECT_TRUE(error.message.empty()) << error.message;
  return chunks;
}

// A CAS image of "fsk " chunks as tapewav plays them: each its gap of
// mark in ms and its runs in 0.1 ms units, space first.
std::string fskimage(
    const std::vector<std::pair<unsigned, std::vector<unsigned>>> &chunks) {
  std::string image = "FUJI";
  image += std::string("\0\0\0\0", 4);
  for (const auto &chunk : chunks) {
    std::string body;
    for (unsigned u : chunk.second) {
      body += static_cast<char>(u & 0xFF);
      body += static_cast<char>(u >> 8);
    }
    image += "fsk ";
    image += static_cast<char>(body.size() & 0xFF);
    image += static_cast<char>(body.size() >> 8);
    image += static_cast<char>(chunk.first & 0xFF);
    image += static_cast<char>(chunk.first >> 8);
    image += body;
  }
  return image;
}

// The image as tapewav plays it: 16-bit mono samples at kRate, as floats.
std::vector<float> audioof(const std::string &image) {
  const std::vector<CasChunk> chunks = chunksof(image);
  SampleCounter counter(kRate);
  {
    TapeSignal signal(counter);
    for (const CasChunk &c : chunks) signal.play(c);
  }
  std::ostringstream wav;
  WavFormat format;
  format.rate = kRate;
  WavWriter writer(wav, format, counter.samples());
  {
    TapeSignal signal(writer);
    for (const CasChunk &c : chunks) signal.play(c);
  }
  EXPECT_TRUE(writer.finish());
  const std::string bytes = wav.str();
  std::vector<float> samples;
  for (std::size_t i = kWavHeaderLength; i + 1 < bytes.size(); i += 2) {
    const auto v = static_cast<std::int16_t>(
        static_cast<unsigned char>(bytes[i]) |
        static_cast<unsigned char>(bytes[i + 1]) << 8);
    samples.push_back(static_cast<float>(v) / 32768);
  }
  return samples;
}

struct Collected : ScanSink {
  std::vector<ScanRecord> records;
  std::vector<std::vector<double>> signals;
  std::vector<double> gaps;
  void record(const ScanRecord &r) override { records.push_back(r); }
  void signal(double gap, const std::vector<double> &edges) override {
    gaps.push_back(gap);
    signals.push_back(edges);
  }
  void end(double) override {}
};

Collected receive(const std::vector<float> &audio, const RecorderParams &p) {
  Collected sink;
  RecorderDemodulator model(kRate, p, sink);
  // In blocks, as tapescan feeds it.
  for (std::size_t at = 0; at < audio.size(); at += 4096)
    model.feed(audio.data() + at,
               std::min<std::size_t>(4096, audio.size() - at));
  model.finish();
  return sink;
}

std::vector<RecorderParams> everyset() {
  std::vector<RecorderParams> sets{recordernominal()};
  for (const RecorderParams &p : recordercorners()) sets.push_back(p);
  return sets;
}

// Every standard tape tapefab makes reads at the nominal set and at every
// corner, every record good and as the image has it, with timing margin
// to spare: the corners are decoders that do a recorder's job.
TEST(RecorderModel, ReadsEveryStandardTapeAtEverySet) {
  TempDir dir;
  writefile(dir.path("in.xex"), validxex(700, 11));
  const char *const options[] = {"", "/z", "/f", "/s", "/g", "/b"};
  const std::vector<RecorderParams> sets = everyset();
  ASSERT_EQ(sets.size(), 22u);
  for (const char *option : options) {
    std::vector<std::string> args{dir.path("in.xex"), dir.path("out.cas")};
    if (*option != '\0') args.push_back(option);
    const RunResult made = runprogram(TAPEFAB_BIN, args);
    ASSERT_EQ(made.status, 0) << option << made.out;
    const std::string image = readfile(dir.path("out.cas"));
    std::vector<std::vector<unsigned char>> want;
    for (const CasChunk &c : chunksof(image))
      if (c.type == CasChunk::Type::kData) want.push_back(c.body);
    const std::vector<float> audio = audioof(image);
    for (const RecorderParams &p : sets) {
      SCOPED_TRACE(std::string("tapefab ") + option + ", set " + p.name);
      const Collected got = receive(audio, p);
      // Nothing but records, save a glitch as the tone begins (a narrow
      // filter rises more slowly than a wide one).
      for (const std::vector<double> &edges : got.signals)
        EXPECT_LT(edges.back(), 0.01);
      ASSERT_EQ(got.records.size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got.records[i].status, ScanRecord::Status::kGood) << i;
        EXPECT_EQ(got.records[i].bytes, want[i]) << i;
        // At 600 baud a quarter of half a bit to spare at every set; at
        // 720 baud (/f) the most unequal corner (q8-2) keeps 8 %.
        EXPECT_GT(got.records[i].margin,
                  std::string(option) == "/f" ? 0.05 : 0.25)
            << i;
      }
    }
  }
}

// Level edges of records laid by hand, straight into the receiver.
struct Level {
  std::vector<std::pair<double, bool>> edges;
  double t = 0;
  bool mark = true;
  void hold(bool m, double seconds) {
    if (m != mark) edges.push_back({t, m});
    mark = m;
    t += seconds;
  }
  void byte(unsigned v, double bit, bool stop = true) {
    hold(false, bit);
    for (int k = 0; k < 8; ++k) hold((v >> k & 1) != 0, bit);
    hold(stop, bit);
  }
  void record(const std::vector<unsigned char> &bytes, double baud,
              int badstop = -1) {
    for (std::size_t i = 0; i < bytes.size(); ++i)
      byte(bytes[i], 1 / baud, static_cast<int>(i) != badstop);
  }
  Collected play() const {
    Collected sink;
    PokeyReceiver receiver(sink);
    for (const auto &e : edges) receiver.edge(e.first, e.second);
    receiver.finish(t + 0.5);
    return sink;
  }
};

std::vector<unsigned char> goodrecord(unsigned seed) {
  std::vector<unsigned char> r{0x55, 0x55, 0xFC};
  const std::string data = randombytes(128, seed);
  r.insert(r.end(), data.begin(), data.end());
  r.push_back(recordchecksum(r.data(), r.size()));
  return r;
}

TEST(PokeyReceiver, ReadsRecordsAsTheMachineDoes) {
  const std::vector<unsigned char> good = goodrecord(3);
  std::vector<unsigned char> badsum = good;
  badsum[40] ^= 0x10;
  struct Case {
    const char *name;
    double baud;
    int badstop;  // the byte without its stop bit, or -1
    const std::vector<unsigned char> *bytes;
    ScanRecord::Status status;
  } const cases[] = {
      {"600 baud", 600, -1, &good, ScanRecord::Status::kGood},
      // The OS measures the rate from the speed bytes: any tape speed.
      {"700 baud", 700, -1, &good, ScanRecord::Status::kGood},
      {"500 baud", 500, -1, &good, ScanRecord::Status::kGood},
      {"checksum", 600, -1, &badsum, ScanRecord::Status::kChecksum},
      // POKEY's framing error: the OS fails the record.
      {"no stop bit", 600, 70, &good, ScanRecord::Status::kUnreadable},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Level level;
    level.hold(true, 1.0);
    level.record(*c.bytes, c.baud, c.badstop);
    level.hold(true, 0.25);
    level.record(good, c.baud);
    const Collected got = level.play();
    ASSERT_EQ(got.records.size(), 2u);
    EXPECT_TRUE(got.signals.empty());
    EXPECT_EQ(got.records[0].status, c.status);
    if (c.status != ScanRecord::Status::kUnreadable) {
      EXPECT_EQ(got.records[0].bytes, *c.bytes);
    }
    EXPECT_EQ(got.records[1].status, ScanRecord::Status::kGood);
    EXPECT_EQ(got.records[1].bytes, good);
    EXPECT_NEAR(got.records[0].baud, c.baud, c.baud * 0.002);
    EXPECT_NEAR(got.records[1].gap_seconds, 0.25, 0.001);
    // Edges where the tape put them: all the margin lost is the OS's
    // measurement in whole VCOUNT counts.
    EXPECT_GT(got.records[1].margin, 0.8);
  }
}

// A click in a gap is other signal, and the record after it still reads,
// unless the click falls where the OS already listens; the edges of a
// record that is not good come out for the image.
TEST(PokeyReceiver, KeepsWhatIsNoRecordAsEdges) {
  const std::vector<unsigned char> good = goodrecord(5);
  Level level;
  level.hold(true, 1.0);
  level.hold(false, 0.0003);
  level.hold(true, 0.2);
  level.record(good, 600, 10);
  level.hold(true, 0.25);
  level.record(good, 600);
  // A click 50 ms before a record, where the OS already listens: it
  // would time the speed bytes from it.
  level.hold(true, 0.2);
  level.hold(false, 0.0003);
  level.hold(true, 0.05);
  level.record(good, 600);
  const Collected got = level.play();
  ASSERT_EQ(got.signals.size(), 2u);
  ASSERT_EQ(got.signals[0].size(), 2u);
  EXPECT_NEAR(got.signals[0][1] - got.signals[0][0], 0.0003, 1e-9);
  EXPECT_NEAR(got.gaps[0], 1.0, 1e-9);
  ASSERT_EQ(got.records.size(), 3u);
  EXPECT_EQ(got.records[0].status, ScanRecord::Status::kUnreadable);
  const std::vector<double> &edges = got.records[0].edges_seconds;
  ASSERT_FALSE(edges.empty());
  EXPECT_EQ(edges.size() % 2, 0u);
  EXPECT_NEAR(edges.front(), 1.2003, 1e-9);
  EXPECT_EQ(got.records[1].status, ScanRecord::Status::kGood);
  EXPECT_EQ(got.records[1].clicks, 0u);
  EXPECT_EQ(got.records[2].status, ScanRecord::Status::kUnreadable);
  EXPECT_EQ(got.records[2].clicks, 1u);
  EXPECT_EQ(got.records[2].bytes, good);
}

// A fast tape's block: far more level changes than one piece holds, and
// a pilot of $55 bytes at 1200 baud, faster than any record.  It comes out
// as pieces whose gaps are the mark runs between them, and as "fsk "
// chunks (ScanImage joins pieces that close) whose lengths are the level's
// to the 0.1 ms unit.
TEST(PokeyReceiver, CutsLongSignalWithoutLosingARun) {
  Level level;
  level.hold(true, 1.0);
  for (int i = 0; i < 40; ++i) level.byte(0x55, 1 / 1200.0);
  const std::string random = randombytes(6000, 8);
  for (unsigned char c : random) level.byte(c, 1 / 1200.0);
  level.hold(true, 0.5);
  const Collected got = level.play();
  EXPECT_TRUE(got.records.empty());
  ASSERT_GT(got.signals.size(), 1u);
  std::vector<double> joined;
  for (std::size_t i = 0; i < got.signals.size(); ++i) {
    const std::vector<double> &piece = got.signals[i];
    EXPECT_EQ(piece.size() % 2, 0u) << i;
    if (i > 0) {
      EXPECT_EQ(got.gaps[i], piece.front() - joined.back()) << i;
    }
    joined.insert(joined.end(), piece.begin(), piece.end());
  }
  ASSERT_EQ(joined.size(), level.edges.size());
  for (std::size_t i = 0; i < joined.size(); ++i)
    ASSERT_EQ(joined[i], level.edges[i].first) << i;
  // As the image holds them: every length to the unit.
  std::ostringstream out;
  {
    ScanImage image(out, "test");
    for (std::size_t i = 0; i < got.signals.size(); ++i)
      image.signal(got.gaps[i], got.signals[i]);
  }
  std::vector<double> lengths;
  for (const CasChunk &c : chunksof(out.str()))
    if (c.type == CasChunk::Type::kFsk)
      for (std::size_t i = 0; i + 1 < c.body.size(); i += 2)
        lengths.push_back((c.body[i] | c.body[i + 1] << 8) / 10000.0);
  ASSERT_EQ(lengths.size(), level.edges.size() - 1);
  // Rounded from the piece's start, so that rounding never adds up: each
  // change within half a unit of where it was.
  double at = level.edges[0].first;
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    at += lengths[i];
    ASSERT_NEAR(at, level.edges[i + 1].first, 0.00005 + 1e-9) << i;
  }
}

// The filters take time to settle: a burst of the other tone much shorter
// than a bit never reaches the line, a longer one comes through about as
// long as it was.
TEST(RecorderDecoder, ShortBurstsDoNotReachTheLine) {
  struct Lengths : LevelSink {
    std::vector<double> at;
    void edge(double s, bool) override { at.push_back(s); }
    void advance(double) override {}
  };
  for (const double burst : {0.0002, 0.002}) {
    // Mark, a burst of space, mark again: as tapewav plays an "fsk "
    // chunk (0.1 ms units).
    const unsigned units = static_cast<unsigned>(std::lround(burst * 10000));
    const std::string image = fskimage({{500, {units, 100}}});
    const std::vector<float> audio = audioof(image);
    RecorderDecoder decoder(kRate, recordernominal());
    Lengths lengths;
    decoder.feed(audio.data(), audio.size(), lengths);
    if (burst < 0.001) {
      EXPECT_TRUE(lengths.at.empty()) << burst;
    } else {
      ASSERT_EQ(lengths.at.size(), 2u) << burst;
      EXPECT_NEAR(lengths.at[1] - lengths.at[0], burst, 0.0003);
    }
  }
}

// What each stage's value does to the level, as the circuit would: runs
// of 5 ms with runs of 1 ms of the other tone between them, played as
// tapewav plays an "fsk " chunk, through two decoders that differ in one
// value (or in the two filters' Q, swapped).
struct Response {
  double todelay[2] = {0, 0};  // mean delay of a change to space, to mark
  double onems[2] = {0, 0};    // what a 1 ms space run, mark run comes out as
};

Response respond(const RecorderParams &p) {
  // Units of 0.1 ms, space first: 5 ms space, 1 ms mark, ... then 1 ms
  // space, 5 ms mark, ..., the last running on into the mark after.
  std::vector<unsigned> units;
  for (int i = 0; i < 12; ++i) units.insert(units.end(), {50, 10});
  for (int i = 0; i < 12; ++i) units.insert(units.end(), {10, 50});
  // 500 ms of mark first, and 500 ms after.
  const std::string image = fskimage({{500, units}, {500, {}}});
  const std::vector<float> audio = audioof(image);
  struct Edges : LevelSink {
    std::vector<double> at;
    void edge(double s, bool) override { at.push_back(s); }
    void advance(double) override {}
  } edges;
  RecorderDecoder decoder(kRate, p);
  decoder.feed(audio.data(), audio.size(), edges);
  // Past a glitch as the tone begins.
  while (!edges.at.empty() && edges.at[0] < 0.1)
    edges.at.erase(edges.at.begin());
  Response r;
  EXPECT_EQ(edges.at.size(), units.size()) << p.name;
  if (edges.at.size() != units.size()) return r;
  double t = 0.5;
  unsigned n[2] = {0, 0}, m[2] = {0, 0};
  for (std::size_t i = 0; i < units.size(); ++i) {
    const int level = i % 2 == 0 ? 0 : 1;  // the level the change goes to
    r.todelay[level] += edges.at[i] - t;
    ++n[level];
    if (units[i] == 10 && i + 1 < units.size()) {
      r.onems[level] += edges.at[i + 1] - edges.at[i];
      ++m[level];
    }
    t += units[i] / 10000.0;
  }
  for (int level = 0; level < 2; ++level) {
    r.todelay[level] /= n[level];
    r.onems[level] /= m[level];
  }
  return r;
}

TEST(RecorderDecoder, EachStageDoesWhatItsCircuitDoes) {
  struct Case {
    const char *what;
    const char *more, *less;  // the decoders compared
    // Signs expected of more - less: delay to space, to mark, 1 ms space,
    // 1 ms mark (0: not checked).
    int todelay[2], onems[2];
  } const cases[] = {
      // A narrow filter takes longer to build up and rings longer.
      {"a higher Q delays the change", "q8-8-d0.8-rc0.0884-th0.5",
       "q2-2-d0.8-rc0.0884-th0.5", {1, 1}, {0, 0}},
      // The old tone's envelope holds on for longer.
      {"a longer decay delays the change", "q4-4-d1.5-rc0.0884-th0.5",
       "q4-4-d0.3-rc0.0884-th0.5", {1, 1}, {0, 0}},
      {"a slower low-pass delays the change", "q4-4-d0.8-rc0.3-th0.5",
       "q4-4-d0.8-rc0.05-th0.5", {1, 1}, {0, 0}},
      // The narrow filter's tone comes late and leaves late: its runs are
      // shortened, the other tone's stretched.
      {"a narrower mark filter biases toward space", "q7-3-d0.8-rc0.0884-th0.5",
       "q3-7-d0.8-rc0.0884-th0.5", {-1, 1}, {1, -1}},
      // Under the middle of the swing, the RC falling from mark reaches it
      // late and rising from space early.
      {"a low switching point stretches mark runs", "q4-4-d0.8-rc0.3-th0.65",
       "q4-4-d0.8-rc0.3-th0.35", {-1, 1}, {1, -1}},
      {"more hysteresis delays the change", "q4-4-d0.8-rc0.0884-th0.5-h0.2",
       "q4-4-d0.8-rc0.0884-th0.5-h0.05", {1, 1}, {0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RecorderParams more, less;
    ASSERT_TRUE(findrecorder(c.more, more));
    ASSERT_TRUE(findrecorder(c.less, less));
    const Response a = respond(more), b = respond(less);
    for (int level = 0; level < 2; ++level) {
      // At least 20 us apart, a tenth of a cycle of either tone.
      if (c.todelay[level] != 0) {
        EXPECT_GT(c.todelay[level] * (a.todelay[level] - b.todelay[level]),
                  20e-6)
            << level << ": " << a.todelay[level] << " " << b.todelay[level];
      }
      if (c.onems[level] != 0) {
        EXPECT_GT(c.onems[level] * (a.onems[level] - b.onems[level]), 20e-6)
            << level << ": " << a.onems[level] << " " << b.onems[level];
      }
    }
  }
}

// tapewav renders "fsk " chunks as the tones, and what the model makes of
// them has the chunk's lengths: tapescan --recorder gives the chunk back.
TEST(RecorderModel, FskChunksRoundTrip) {
  // Runs of 1.2 to 4 ms, space first, after a gap of mark; every eighth
  // 4 ms, longer than any speed byte, so that no stretch of them looks
  // like the start of a record.
  std::vector<unsigned> units;
  const std::string random = randombytes(400, 9);
  for (unsigned char c : random)
    units.push_back(units.size() % 8 == 7 ? 40 : 12 + c % 29);
  // 1000 ms of mark first, 500 ms to end.
  const std::string image = fskimage({{1000, units}, {500, {}}});
  const std::vector<float> audio = audioof(image);
  for (const RecorderParams &p : everyset()) {
    SCOPED_TRACE(p.name);
    Collected got = receive(audio, p);
    ASSERT_TRUE(got.records.empty());
    // A glitch as the tone begins, where a narrow filter rises more
    // slowly than a wide one, is no part of the chunk.
    while (!got.signals.empty() && got.signals[0].back() < 0.01) {
      got.signals.erase(got.signals.begin());
      got.gaps.erase(got.gaps.begin());
      got.gaps[0] = got.signals[0].front();
    }
    ASSERT_EQ(got.signals.size(), 1u);
    std::ostringstream out;
    {
      ScanImage scanned(out, "test");
      scanned.signal(got.gaps[0], got.signals[0]);
    }
    const std::vector<CasChunk> back = chunksof(out.str());
    ASSERT_EQ(back.size(), 2u);
    ASSERT_EQ(back[1].type, CasChunk::Type::kFsk);
    // The gap comes back late by the decoder's delay, under 2 ms.
    EXPECT_NEAR(back[1].aux, 1000, 2.5);
    // The last mark run runs on into the mark after the chunk: no edge
    // ends it.
    ASSERT_EQ(back[1].body.size(), 2 * units.size() - 2);
    long total = 0, want = 0;
    std::vector<double> error[2];  // each run's, space runs and mark runs
    for (std::size_t i = 0; i + 1 < units.size(); ++i) {
      const unsigned u = back[1].body[2 * i] | back[1].body[2 * i + 1] << 8;
      error[i % 2].push_back(static_cast<double>(u) - units[i]);
      total += u;
      want += units[i];
    }
    // Each run within 0.3 ms (at a corner 0.4 ms: its envelopes remember
    // the run before) of its length once its level's mean shift is taken
    // off (the decoder delays a change to one level more than one to the
    // other; a reader measures that on a pilot), and that shift under
    // 0.4 ms; the model moves single edges, never the sum, which moves
    // only by the difference of the first and the last change's delay.
    for (int level = 0; level < 2; ++level) {
      double mean = 0;
      for (double e : error[level]) mean += e;
      mean /= static_cast<double>(error[level].size());
      EXPECT_LT(std::fabs(mean), 4.0) << level;
      for (std::size_t i = 0; i < error[level].size(); ++i)
        EXPECT_NEAR(error[level][i], mean, p.name == "nominal" ? 3.0 : 4.0)
            << level << " " << i;
    }
    EXPECT_NEAR(static_cast<double>(total), static_cast<double>(want), 5.0);
  }
}

// Sets by "nominal", a corner's number, a corner's name, or any decoder's
// values by the same pattern; every corner's name reads back as its values.
TEST(RecorderModel, FindsSetsByNameAndNumber) {
  RecorderParams p;
  EXPECT_TRUE(findrecorder("nominal", p));
  EXPECT_EQ(p.name, "nominal");
  const std::vector<RecorderParams> corners = recordercorners();
  ASSERT_EQ(corners.size(), 21u);
  EXPECT_TRUE(findrecorder("21", p));
  EXPECT_EQ(p.name, corners[20].name);
  for (const RecorderParams &c : corners) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(findrecorder(c.name, p));
    EXPECT_EQ(p.mark_q, c.mark_q);
    EXPECT_EQ(p.space_q, c.space_q);
    EXPECT_EQ(p.decay_ms, c.decay_ms);
    EXPECT_EQ(p.attack_ms, c.attack_ms);
    EXPECT_EQ(p.lowpass_ms, c.lowpass_ms);
    EXPECT_EQ(p.threshold, c.threshold);
    EXPECT_EQ(p.hysteresis, c.hysteresis);
  }
  struct Case {
    const char *name;
    bool found;
    double markq = 0, spaceq = 0, decay = 0, attack = 0, lowpass = 0,
           threshold = 0, hysteresis = 0;
  } const cases[] = {
      {"q8-8-d1.2-rc0.3-th0.5", true, 8, 8, 1.2, 0.075, 0.3, 0.5, 0.1},
      {"q3-7-d0.8-rc0.1-th0.4-h0.15-a0.03", true, 3, 7, 0.8, 0.03, 0.1, 0.4,
       0.15},
      {"q3-7-d0.8-rc0.1-th0.4-a0.03-h0.15", true, 3, 7, 0.8, 0.03, 0.1, 0.4,
       0.15},
      // Names by envelope (slow: 0.08 / 1.0 ms) and the low-pass's -3 dB
      // frequency.
      {"q5-slow-lp2500-th0.65", true, 5, 5, 1.0, 0.08, 0.0636620, 0.65, 0.1},
      {"q3-fast-lp1000-th0.35", true, 3, 3, 0.6, 0.02, 0.1591549, 0.35, 0.1},
      {"q3-medium-lp1000-th0.35", false},
      {"22", false},
      {"0", false},
      {"fast", false},
      {"q3-7-d0.8-rc0.1", false},                // no switching point
      {"q3-7-rc0.1-d0.8-th0.5", false},          // out of order
      {"q3-7-d0.8-rc0.1-th0.5-h0.1-h0.2", false},  // twice
      {"q3-7-d0.8-rc0.1-th1.5", false},          // not on the swing
      {"q0.1-7-d0.8-rc0.1-th0.5", false},        // no band-pass
      {"q3-7-d0-rc0.1-th0.5", false},
      {"q3-7-d0.8-rc0.1-th0.5-x1", false},
      {"q3-7-d0.8x-rc0.1-th0.5", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(findrecorder(c.name, p), c.found);
    if (!c.found) continue;
    EXPECT_EQ(p.mark_q, c.markq);
    EXPECT_EQ(p.space_q, c.spaceq);
    EXPECT_DOUBLE_EQ(p.decay_ms, c.decay);
    EXPECT_DOUBLE_EQ(p.attack_ms, c.attack);
    EXPECT_NEAR(p.lowpass_ms, c.lowpass, 1e-6);
    EXPECT_DOUBLE_EQ(p.threshold, c.threshold);
    EXPECT_DOUBLE_EQ(p.hysteresis, c.hysteresis);
    // Named by its values, the same way whatever order h and a came in
    // (a name by envelope and frequency as it was given).
    if (std::string(c.name).find("-lp") == std::string::npos) {
      EXPECT_EQ(p.name, recordername(p));
    } else {
      EXPECT_EQ(p.name, c.name);
    }
  }
}

}  // namespace
