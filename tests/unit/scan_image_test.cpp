// The scan's image and the demodulator on signals made here: exact tones
// from the same TapeSignal tapewav plays, fed in memory.
#include "scan_image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fsk_demod.h"
#include "tape_signal.h"
#include "test_util.h"

namespace {

ScanRecord goodrecord(double baud, double gap_seconds) {
  ScanRecord r;
  r.bytes = {0x55, 0x55, 0xFC, 1, 2};
  r.bytes.push_back(recordchecksum(r.bytes.data(), r.bytes.size()));
  r.baud = baud;
  r.gap_seconds = gap_seconds;
  return r;
}

// Rates: the standard ones when within 8 %, the gap scaled with them; any
// other rate as measured, in a baud chunk only when it changes.
TEST(ScanImage, DeclaresRatesAndScalesGaps) {
  std::ostringstream out;
  {
    ScanImage image(out, "test");
    image.record(goodrecord(576, 0.260));  // 4 % slow: 600, 250 ms
    image.record(goodrecord(600.4, 0.250));
    image.record(goodrecord(745, 0.3));  // 3.5 % fast 720
    image.record(goodrecord(540, 0.3));  // 10 % slow: as measured
  }
  const std::vector<ImageChunk> c = imagechunks(out.str());
  ASSERT_EQ(c.size(), 8u);
  EXPECT_EQ(c[0].type, "FUJI");
  EXPECT_EQ(std::string(c[0].body.begin(), c[0].body.end()), "test");
  EXPECT_EQ(c[1].type, "baud");
  EXPECT_EQ(c[1].aux, 600u);
  EXPECT_EQ(c[2].type, "data");
  EXPECT_EQ(c[2].aux, 250u);
  EXPECT_EQ(c[3].type, "data");
  EXPECT_EQ(c[3].aux, 250u);
  EXPECT_EQ(c[4].aux, 720u);
  EXPECT_EQ(c[5].aux, 310u);
  EXPECT_EQ(c[6].aux, 540u);
  EXPECT_EQ(c[7].aux, 300u);
  EXPECT_EQ(c[7].body, goodrecord(540, 0).bytes);
}

// What no field holds whole: a gap over 65535 ms, a run over 65535 units,
// more lengths than one chunk's body; and a record that is not good goes
// out as its signal.
TEST(ScanImage, SplitsWhatNoFieldHolds) {
  std::ostringstream out;
  std::vector<double> edges = {100.0, 107.0};  // 7 s of space
  double t = 107.0;
  for (int i = 0; i < 20000; ++i) {  // 40000 lengths of 1 ms
    edges.push_back(t += 0.001);
    edges.push_back(t += 0.001);
  }
  ScanRecord bad = goodrecord(600, 0.25);
  bad.status = ScanRecord::Status::kChecksum;
  bad.edges_seconds = {200.0, 200.00167, 200.0050, 200.00667};
  {
    ScanImage image(out, "");
    image.signal(70.0, edges);
    image.record(bad);
  }
  const std::vector<ImageChunk> c = imagechunks(out.str());
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[1].type, "fsk ");
  EXPECT_EQ(c[1].aux, 65535u);
  EXPECT_TRUE(c[1].body.empty());
  EXPECT_EQ(c[2].type, "fsk ");
  EXPECT_EQ(c[2].aux, 4465u);
  const std::vector<unsigned short> first = lengthsof(c[2].body),
                                    second = lengthsof(c[3].body);
  ASSERT_EQ(first.size(), 32766u);
  EXPECT_EQ(first[0], 65535u);
  EXPECT_EQ(first[1], 0u);
  EXPECT_EQ(first[2], 4465u);
  EXPECT_EQ(first[3], 10u);
  EXPECT_EQ(c[3].aux, 0u);
  EXPECT_EQ(first.size() + second.size(), 3u + 40000);
  for (unsigned l : second) EXPECT_EQ(l, 10u);
  EXPECT_EQ(c[4].type, "fsk ");
  EXPECT_EQ(c[4].aux, 250u);
  EXPECT_EQ(lengthsof(c[4].body), (std::vector<unsigned short>{17, 33, 17}));
}

// Exact tones into the demodulator, as floats.
class Synth : public ToneSink {
 public:
  explicit Synth(unsigned rate) : rate_(rate) {}
  void play(Tone tone, std::uint32_t n, std::uint32_t per) override {
    end_ += static_cast<double>(n) / per;
    const double hz = tone == Tone::kMark ? kScanMarkHz : kScanSpaceHz;
    while (static_cast<double>(samples.size()) < end_ * rate_) {
      samples.push_back(static_cast<float>(0.5 * std::sin(phase_)));
      phase_ += 2 * M_PI * hz / rate_;
    }
  }
  std::vector<float> samples;

 private:
  unsigned rate_;
  double end_ = 0, phase_ = 0;
};

struct Collect : ScanSink {
  std::vector<ScanRecord> records;
  std::vector<std::pair<double, std::vector<double>>> signals;
  void record(const ScanRecord &r) override { records.push_back(r); }
  void signal(double gap, const std::vector<double> &edges) override {
    signals.push_back({gap, edges});
  }
  void end(double) override {}
};

CasChunk chunk(CasChunk::Type type, unsigned aux,
               std::vector<unsigned char> body) {
  CasChunk c;
  c.type = type;
  c.aux = aux;
  c.body = std::move(body);
  return c;
}

// A record of any length, a bad one, and signal that is no record: each
// comes back with its bytes, rate, gap and times, the rest as tone changes
// where they were played.
// Signal handed out in pieces a short mark run apart (a turbo block the
// receiver cut for length) is one chunk, that mark kept to the 0.1 ms; a
// piece after a longer gap starts a chunk of its own, and a good record
// ends the signal before it.
TEST(ScanImage, JoinsSignalPiecesCloseTogether) {
  std::ostringstream out;
  {
    ScanImage image(out, "");
    image.signal(0.5, {10.0, 10.0008, 10.0026, 10.0034});  // S 8, M 18, S 8
    image.signal(0.0016, {10.005, 10.0058});  // a mark of 1.6 ms, then S 8
    image.signal(0.2, {10.2058, 10.2066});    // 200 ms later
    image.record(goodrecord(600, 0.25));
  }
  const std::vector<ImageChunk> c = imagechunks(out.str());
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[1].aux, 500u);
  EXPECT_EQ(lengthsof(c[1].body), (std::vector<unsigned short>{8, 18, 8, 16, 8}));
  EXPECT_EQ(c[2].aux, 200u);
  EXPECT_EQ(lengthsof(c[2].body), (std::vector<unsigned short>{8}));
  EXPECT_EQ(c[3].type, "baud");
  EXPECT_EQ(c[4].type, "data");
}

TEST(FskDemodulator, RecordsAndSignalAtTheirTimes) {
  for (unsigned rate : {11025u, 16000u, 22050u, 44100u, 96000u}) {
    Synth synth(rate);
    TapeSignal signal(synth);
    std::vector<unsigned char> record = {0x55, 0x55, 0xFC};
    for (int i = 0; i < 1024; ++i)
      record.push_back(static_cast<unsigned char>(i * 7));
    record.push_back(recordchecksum(record.data(), record.size()));
    std::vector<unsigned char> bad = record;
    bad[100] ^= 0x10;
    // Signal lengths: 3 ms space, 2 ms mark, 5 ms space.
    const std::vector<unsigned char> fsk = {30, 0, 20, 0, 50, 0};
    signal.play(chunk(CasChunk::Type::kBaud, 720, {}));
    signal.play(chunk(CasChunk::Type::kData, 1000, record));
    signal.play(chunk(CasChunk::Type::kData, 300, bad));
    signal.play(chunk(CasChunk::Type::kFsk, 400, fsk));
    signal.play(chunk(CasChunk::Type::kData, 500, record));
    Collect sink;
    FskDemodulator demodulator(rate, sink);
    demodulator.feed(synth.samples.data(), synth.samples.size());
    demodulator.finish();
    ASSERT_EQ(sink.records.size(), 3u) << rate;
    const double recordseconds = 10.0 * record.size() / 720;
    for (int i : {0, 2}) {
      EXPECT_EQ(sink.records[i].status, ScanRecord::Status::kGood) << rate;
      EXPECT_EQ(sink.records[i].bytes, record) << rate;
      EXPECT_NEAR(sink.records[i].baud, 720, 0.5) << rate;
      // 0.95 at 600 baud; at 11025 Hz what the mark tone spreads past
      // half the rate folds back near it (0.34).
      EXPECT_GT(sink.records[i].margin, rate < 16000 ? 0.3 : 0.6) << rate;
    }
    EXPECT_NEAR(sink.records[0].gap_seconds, 1.0, 0.0005) << rate;
    EXPECT_NEAR(sink.records[0].start_seconds, 1.0, 0.0005) << rate;
    EXPECT_NEAR(sink.records[0].end_seconds, 1.0 + recordseconds, 0.0005)
        << rate;
    EXPECT_EQ(sink.records[1].status, ScanRecord::Status::kChecksum) << rate;
    EXPECT_EQ(sink.records[1].bytes, bad) << rate;
    EXPECT_NEAR(sink.records[1].gap_seconds, 0.3, 0.0005) << rate;
    // The bad record's tone changes: its first at its start, its last at
    // its end.
    const std::vector<double> &e = sink.records[1].edges_seconds;
    ASSERT_GE(e.size(), 2u);
    EXPECT_EQ(e.size() % 2, 0u);
    const double badstart = 1.0 + recordseconds + 0.3;
    EXPECT_NEAR(e.front(), badstart, 0.0002) << rate;
    EXPECT_LE(e.back(), badstart + recordseconds + 0.0002) << rate;
    ASSERT_EQ(sink.signals.size(), 1u) << rate;
    const double fskstart = badstart + recordseconds + 0.4;
    const std::vector<double> &f = sink.signals[0].second;
    ASSERT_EQ(f.size(), 4u) << rate;
    const double expected[] = {0, 0.003, 0.005, 0.010};
    for (int i = 0; i < 4; ++i)
      EXPECT_NEAR(f[i], fskstart + expected[i], 0.0002) << rate << " " << i;
    EXPECT_NEAR(sink.records[2].gap_seconds, 0.5, 0.0005) << rate;
  }
}

// Bytes at 600 baud as exact tones, framed as on tape, after 0.2 s of mark
// and before 0.2 s of it, with the space tone's phase turned over half way
// through the first start bit (or, with `every`, through every space bit):
// the short correlators still see space there (the edges are where they
// were, with two more where the phase turns), the correlation over the
// whole bit sees no tone, so no start bit.
std::vector<float> spacesturned(unsigned rate,
                                const std::vector<unsigned char> &bytes,
                                bool every) {
  std::vector<float> out;
  double phase = 0, t = 0;
  auto play = [&](bool mark, double seconds, bool turn) {
    const double hz = mark ? kScanMarkHz : kScanSpaceHz;
    const double end = t + seconds, half = t + seconds / 2;
    while (static_cast<double>(out.size()) < end * rate) {
      if (turn && static_cast<double>(out.size()) >= half * rate) {
        phase += M_PI;
        turn = false;
      }
      out.push_back(static_cast<float>(0.5 * std::sin(phase)));
      phase += 2 * M_PI * hz / rate;
    }
    t = end;
  };
  const double bit = 1.0 / 600;
  play(true, 0.2, false);
  for (size_t i = 0; i < bytes.size(); ++i) {
    play(false, bit, every || i == 0);
    for (int b = 0; b < 8; ++b)
      play(bytes[i] >> b & 1, bit, every && !(bytes[i] >> b & 1));
    play(true, bit, false);
  }
  play(true, 0.2, false);
  return out;
}

// Speed bytes whose edges are all there but whose first start bit the bit
// decision does not see: the record is read on from the speed bytes'
// clock, without its first byte, and it is not good (a byte is lost, not
// a checksum wrong).  When not one byte frames, what was found is no
// record: its tone changes come out as other signal, never as a record of
// no bytes.
TEST(FskDemodulator, SpeedBytesWithoutAStartBit) {
  std::vector<unsigned char> record = {0x55, 0x55, 0xFC, 1, 2, 3};
  record.push_back(recordchecksum(record.data(), record.size()));
  for (unsigned rate : {11025u, 16000u, 22050u, 44100u}) {
    {
      const std::vector<float> audio = spacesturned(rate, record, false);
      Collect sink;
      FskDemodulator demodulator(rate, sink);
      demodulator.feed(audio.data(), audio.size());
      demodulator.finish();
      ASSERT_EQ(sink.records.size(), 1u) << rate;
      const ScanRecord &r = sink.records[0];
      EXPECT_EQ(r.bytes, std::vector<unsigned char>(record.begin() + 1,
                                                    record.end()))
          << rate;
      EXPECT_EQ(r.status, ScanRecord::Status::kUnreadable) << rate;
      EXPECT_EQ(r.framing_errors, 1u) << rate;
      EXPECT_NEAR(r.start_seconds, 0.2, 0.0005) << rate;
    }
    {
      const std::vector<float> audio =
          spacesturned(rate, {0x55, 0x55, 0xFF}, true);
      Collect sink;
      FskDemodulator demodulator(rate, sink);
      demodulator.feed(audio.data(), audio.size());
      demodulator.finish();
      for (const ScanRecord &r : sink.records)
        ADD_FAILURE() << rate << ": a record of " << r.bytes.size()
                      << " bytes";
      // The tone changes from the first start bit to the last stop bit.
      ASSERT_EQ(sink.signals.size(), 1u) << rate;
      const std::vector<double> &e = sink.signals[0].second;
      ASSERT_GE(e.size(), 22u) << rate;
      EXPECT_NEAR(e.front(), 0.2, 0.0002) << rate;
      EXPECT_NEAR(e.back(), 0.2 + 21 / 600.0, 0.0002) << rate;
    }
  }
}

}  // namespace
