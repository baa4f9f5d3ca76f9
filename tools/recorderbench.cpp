// recorderbench: measures candidate tape encodings through the recorder
// model (lib/scan/recorder_model.h) at its nominal set and every corner, under
// the degradations a real tape brings, for doc/recorder.md and the fast
// tape's design.  Built beside the tests, never installed.
//
//   recorderbench table [--bits=N] [--only=PREFIX]
//                                    every encoding and rate (or those whose
//                                    label starts with PREFIX), every set,
//                                    every degradation: a markdown table of
//                                    the weakest margin (or the errors)
//   recorderbench turbo [--rates=A,B,...] [--blocks=N] [--bytes=N]
//                                    turbo blocks (lib/tape/turbo_tape.h) at
//                                    each rate (default: every rate a bit
//                                    of whole 0.1 ms units gives from 1000
//                                    to 2000 bit/s; tapefab offers some),
//                                    N blocks of 1024 bytes a cell (random,
//                                    long runs of $00 and $FF,
//                                    alternations), clean (40 dB of noise)
//                                    and as from a worn tape (4 % slow or
//                                    fast, drift, wow, flutter, 20 dB of
//                                    noise, band, 8 bits), degraded in
//                                    process; read as the loader reads
//                                    them (readturboblock): a row a set,
//                                    the weakest margin (how near a change
//                                    came to a sample of the loader's, as a
//                                    share of half a bit) or the blocks
//                                    that read wrong (bench/rates.sh: the
//                                    same through wavwarp and sox)
//   recorderbench runmap X [--bytes=N] [--seeds=K]
//                                    what each set does to a turbo block's
//                                    runs at X bit/s by their length and by
//                                    the run before, and what a reader with
//                                    two biases a level would keep
//   recorderbench delays             the decoder's delay for a change to
//                                    space and to mark, every set
//   recorderbench render ENC X OUT.wav
//                                    the clean test signal of encoding ENC
//                                    at X (bit/s for nrz, runs and turbo;
//                                    the short run in us for cycle and
//                                    half), as WAV
//   recorderbench read ENC X IN.wav [SET]
//                                    that signal read back from a WAV (after
//                                    sox or wavwarp) through SET (default:
//                                    all), a line for each set
//
// --sets=A,B,... anywhere: those sets (names or numbers, or any decoder's
// values by name, lib/scan/recorder_model.h) instead of the nominal set
// and every corner.
//
// The encodings, each in the standard tones, a leader of mark first:
//   nrz    8N1 bytes back to back at X bit/s (as POKEY sends them): 40
//          bytes of $55 for the receiver to measure the bit time from (the
//          mean of their falling-edge spacings), then the data; each bit
//          read half way, timed from its byte's start-bit edge
//   uart   the nrz tape read as nrz reads it, every sampling point moved
//          by half the difference of the two polarities' delays (a
//          quarter of the pilot's mean space run less its mean mark run)
//   runs   the nrz tape read by the lengths of the level's runs, each
//          less its polarity's bias, in whole bit times (readruns)
//   cycle  a bit a whole cycle of the level: space then mark, each X us
//          for a 0 and 2X for a 1; read from one change to space to the
//          next, against a threshold half way between the two cycle lengths
//          measured on a pilot of 0s and 1s (so speed and the decoder's
//          delays drop out)
//   turbo  a turbo block (lib/tape/turbo_tape.h) at X bit/s: pilot, pause,
//          the bytes with stuffed bits; read as the turbo loader reads it
//          (readturboblock)
//   half   a bit every run of the level (space and mark alternate), X us
//          for a 0 and 2X for a 1; each run read against a threshold of its
//          own polarity, measured on the pilot (the decoder stretches one
//          polarity and shrinks the other)
// Margins: nrz and uart, how far the worst sampling point lies from the
// nearest change of the level, as a share of half a bit; runs, 1 - 2 x the
// worst run's distance from a whole number of bits; cycle and half, how
// far the worst length lies from the threshold, as a share of the distance
// from the threshold to the nominal length measured on the pilot; turbo,
// readturboblock's: how near a change came to one of the loader's
// samples, as a share of half a bit.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "recorder_model.h"
#include "turbo_tape.h"

namespace {

const double kPi = 3.14159265358979323846;
const unsigned kRate = 44100;
const double kAmplitude = 0.5;  // as tapewav renders by default
const double kLeaderSeconds = 0.5;
const double kTailSeconds = 0.05;
const unsigned kPilotBytes = 40;
const unsigned kPilotCycles = 200;  // each of 0s and then 1s

struct Piece {
  bool mark;
  double seconds;  // on the tape at nominal speed
};

struct Degradation {
  std::string name;
  double speed = 1;
  double drift = 0;  // change of speed a second
  double wow = 0, wowhz = 0, flutter = 0, flutterhz = 0;
  double snr_db = 1e9;
  bool band = false, eightbit = false;
};

// The two ways of playing the turbo tables compare: clean (a computer's or
// a phone's audio: 40 dB of noise and nothing else) and a worn cassette
// (every degradation at once, 20 dB of noise, 8 bits), played 4 % slow and
// speeding up, or 4 % fast and slowing down.
struct Playing {
  Degradation clean, slow, fast;
};
Playing playings() {
  Playing p;
  p.clean.name = "clean";
  p.clean.snr_db = 40;
  p.slow.name = "tape";
  p.slow.speed = 0.96;
  p.slow.drift = 0.08 / 60;
  p.slow.wow = p.slow.flutter = 0.005;
  p.slow.wowhz = 1;
  p.slow.flutterhz = 10;
  p.slow.snr_db = 20;
  p.slow.band = p.slow.eightbit = true;
  p.fast = p.slow;
  p.fast.speed = 1.04;
  p.fast.drift = -0.08 / 60;
  return p;
}

std::vector<Degradation> degradations() {
  std::vector<Degradation> list;
  auto add = [&](const char *name) {
    list.push_back(Degradation());
    list.back().name = name;
    return &list.back();
  };
  add("clean");
  add("speed -4%")->speed = 0.96;
  add("speed +4%")->speed = 1.04;
  {
    Degradation *d = add("drift from -4%, +8%/min");
    d->speed = 0.96;
    d->drift = 0.08 / 60;
  }
  {
    Degradation *d = add("wow 0.5% 1 Hz");
    d->wow = 0.005;
    d->wowhz = 1;
  }
  {
    Degradation *d = add("flutter 0.5% 10 Hz");
    d->flutter = 0.005;
    d->flutterhz = 10;
  }
  add("noise 20 dB")->snr_db = 20;
  add("band 300-7000 Hz")->band = true;
  add("8-bit")->eightbit = true;
  {
    Degradation *d = add("all at once");
    d->speed = 0.96;
    d->drift = 0.08 / 60;
    d->wow = 0.005;
    d->wowhz = 1;
    d->flutter = 0.005;
    d->flutterhz = 10;
    d->snr_db = 20;
    d->band = true;
    d->eightbit = true;
  }
  {
    // The same without the drift: what a block pays that follows the
    // speed, or is short.
    list.push_back(list.back());
    list.back().name = "all, no drift";
    list.back().drift = 0;
  }
  return list;
}

// Butterworth sections (the audio EQ cookbook's low- and high-pass).
Biquad section(double hz, double q, bool highpass) {
  const double w = 2 * kPi * hz / kRate;
  const double alpha = std::sin(w) / (2 * q);
  const double c = std::cos(w);
  const double a0 = 1 + alpha;
  Biquad f;
  if (highpass) {
    f.b0 = (1 + c) / 2 / a0;
    f.b1 = -(1 + c) / a0;
  } else {
    f.b0 = (1 - c) / 2 / a0;
    f.b1 = (1 - c) / a0;
  }
  f.b2 = f.b0;
  f.a1 = -2 * c / a0;
  f.a2 = (1 - alpha) / a0;
  return f;
}

// The pieces as audio, phase-continuous, played at the degradation's speed
// profile, then degraded.
std::vector<float> render(const std::vector<Piece> &pieces,
                          const Degradation &d, unsigned seed) {
  double total = 0;
  for (const Piece &p : pieces) total += p.seconds;
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(total * kRate * 1.1));
  std::size_t at = 0;
  double pieceend = pieces.empty() ? 0 : pieces[0].seconds;
  double tape = 0, phase = 0, t = 0;
  while (at < pieces.size()) {
    const double speed = d.speed * (1 + d.drift * t) *
                         (1 + d.wow * std::sin(2 * kPi * d.wowhz * t)) *
                         (1 + d.flutter * std::sin(2 * kPi * d.flutterhz * t));
    const double hz = (pieces[at].mark ? kScanMarkHz : kScanSpaceHz) * speed;
    out.push_back(static_cast<float>(kAmplitude * std::sin(2 * kPi * phase)));
    phase += hz / kRate;
    phase -= std::floor(phase);
    tape += speed / kRate;
    t += 1.0 / kRate;
    while (at < pieces.size() && tape >= pieceend) {
      ++at;
      if (at < pieces.size()) pieceend += pieces[at].seconds;
    }
  }
  if (d.snr_db < 1e8) {
    std::mt19937 random(seed);
    std::normal_distribution<double> gauss(
        0, kAmplitude / std::sqrt(2.0) / std::pow(10, d.snr_db / 20));
    for (float &x : out) x = static_cast<float>(x + gauss(random));
  }
  if (d.band) {
    const double q1 = 0.5411961, q2 = 1.3065630;  // 4th-order Butterworth
    Biquad f[] = {section(300, q1, true), section(300, q2, true),
                  section(7000, q1, false), section(7000, q2, false)};
    for (float &x : out) {
      double y = x;
      for (Biquad &s : f) y = s.step(y);
      x = static_cast<float>(y);
    }
  }
  if (d.eightbit)
    for (float &x : out)
      x = static_cast<float>(
          std::max(-128.0,
                   std::min(127.0, std::round(static_cast<double>(x) * 128))) /
          128);
  return out;
}

struct Edges : LevelSink {
  std::vector<double> at;
  std::vector<bool> mark;
  void edge(double seconds, bool m) override {
    at.push_back(seconds);
    mark.push_back(m);
  }
  void advance(double) override {}
};

// The level's edges after most of the leader (where a filter's start-up,
// sox's among them, may have made some).
Edges decode(const std::vector<float> &audio, const RecorderParams &params,
             double from = kLeaderSeconds * 0.8) {
  RecorderDecoder decoder(kRate, params);
  Edges all;
  decoder.feed(audio.data(), audio.size(), all);
  const std::vector<float> blank(kRate / 20, 0.0f);
  decoder.feed(blank.data(), blank.size(), all);
  Edges edges;
  std::size_t i = 0;
  while (i < all.at.size() && all.at[i] < from) ++i;
  if (i % 2 != 0) ++i;  // from a change to space
  edges.at.assign(all.at.begin() + static_cast<long>(i), all.at.end());
  edges.mark.assign(all.mark.begin() + static_cast<long>(i), all.mark.end());
  return edges;
}

enum class Encoding { kNrz, kUart, kRuns, kCycle, kHalf, kTurbo };

bool parseencoding(const std::string &name, Encoding &e) {
  if (name == "nrz")
    e = Encoding::kNrz;
  else if (name == "uart")
    e = Encoding::kUart;
  else if (name == "runs")
    e = Encoding::kRuns;
  else if (name == "cycle")
    e = Encoding::kCycle;
  else if (name == "half")
    e = Encoding::kHalf;
  else if (name == "turbo")
    e = Encoding::kTurbo;
  else
    return false;
  return true;
}

std::vector<unsigned char> payload(unsigned bits, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned char> bytes((bits + 7) / 8);
  for (unsigned char &b : bytes) b = static_cast<unsigned char>(random() & 255);
  return bytes;
}

bool bitof(const std::vector<unsigned char> &bytes, std::size_t i) {
  return (bytes[i / 8] >> (i % 8)) & 1;
}

// The turbo rate whose bit, in whole 0.1 ms units, is nearest 1 / x.
TurboRate turbofor(double x) {
  return turborate(static_cast<unsigned>(std::max(1.0, std::round(1e4 / x))));
}

// The tape of an encoding: leader, pilot, data, tail.
std::vector<Piece> tape(Encoding e, double x,
                        const std::vector<unsigned char> &data) {
  std::vector<Piece> p{{true, kLeaderSeconds}};
  if (e == Encoding::kTurbo) {
    // The turbo tape's block (lib/tape/turbo_tape.h) at the rate nearest x
    // with a bit of whole 0.1 ms units (its pilot that rate's), its runs
    // stretched or shrunk to bits of 1 / x seconds: at every rate tapefab
    // offers, the block as tapefab writes it.  A space first.
    const TurboRate rate = turbofor(x);
    bool mark = false;
    for (unsigned short length : turboblock(data, rate)) {
      p.push_back({mark, length / static_cast<double>(rate.bit) / x});
      mark = !mark;
    }
  } else if (e == Encoding::kNrz || e == Encoding::kUart || e == Encoding::kRuns) {
    const double bit = 1 / x;
    auto byte = [&](unsigned v) {
      p.push_back({false, bit});
      for (int k = 0; k < 8; ++k) p.push_back({(v >> k & 1) != 0, bit});
      p.push_back({true, bit});
    };
    for (unsigned i = 0; i < kPilotBytes; ++i) byte(0x55);
    for (unsigned char v : data) byte(v);
  } else {
    const double run = x / 1e6;
    // The pilot: 0s, then 1s, then a 0 to end on; then the data.
    std::vector<bool> bits;
    for (unsigned i = 0; i < kPilotCycles; ++i) bits.push_back(false);
    for (unsigned i = 0; i < kPilotCycles; ++i) bits.push_back(true);
    for (std::size_t i = 0; i < data.size() * 8; ++i)
      bits.push_back(bitof(data, i));
    bool mark = false;
    for (bool b : bits) {
      if (e == Encoding::kCycle) {
        p.push_back({false, b ? 2 * run : run});
        p.push_back({true, b ? 2 * run : run});
      } else {
        p.push_back({mark, b ? 2 * run : run});
        mark = !mark;
      }
    }
    // A last change to space ends the last cycle; a half tape ends on a
    // mark run.
    if (e == Encoding::kCycle || !mark) p.push_back({false, run});
  }
  p.push_back({true, kTailSeconds});
  return p;
}

struct Result {
  unsigned errors = 0;  // bits wrong or missing
  double margin = 1;    // the weakest
};

// nrz: a UART on the level, its bit time from the pilot.
Result readnrz(const Edges &edges, const std::vector<unsigned char> &data,
               bool corrected) {
  Result r;
  const std::size_t total = kPilotBytes + data.size();
  // Falling edges of the pilot's bytes: each $55 has 5 changes to space.
  std::vector<double> falls;
  for (std::size_t i = 0; i < edges.at.size(); ++i)
    if (!edges.mark[i]) falls.push_back(edges.at[i]);
  const std::size_t pilotfalls = kPilotBytes * 5;
  if (falls.size() < pilotfalls) {
    r.errors = static_cast<unsigned>(data.size() * 8);
    r.margin = 0;
    return r;
  }
  // 5 falls a byte, 2 bits apart: a straight line through them.
  const double bit = (falls[pilotfalls - 1] - falls[0]) /
                     (2.0 * static_cast<double>(pilotfalls - 1));
  // uart: the sampling points moved by half the difference of the two
  // polarities' delays, measured on the pilot's runs (each one bit long):
  // a quarter of the mean space run less the mean mark run.
  double shift = 0;
  if (corrected) {
    double sum[2] = {0, 0};
    unsigned n[2] = {0, 0};
    const std::size_t pilotruns = kPilotBytes * 10;
    for (std::size_t i = pilotruns / 4;
         i < pilotruns * 3 / 4 && i + 1 < edges.at.size(); ++i) {
      const unsigned p = edges.mark[i] ? 1 : 0;
      sum[p] += edges.at[i + 1] - edges.at[i];
      ++n[p];
    }
    if (n[0] > 0 && n[1] > 0) shift = (sum[0] / n[0] - sum[1] / n[1]) / 4;
  }
  auto levelat = [&](double t) {
    auto it = std::upper_bound(edges.at.begin(), edges.at.end(), t);
    if (it == edges.at.begin()) return true;
    return static_cast<bool>(
        edges.mark[static_cast<std::size_t>(it - edges.at.begin()) - 1]);
  };
  auto margin = [&](double t) {
    auto it = std::upper_bound(edges.at.begin(), edges.at.end(), t);
    double nearest = bit / 2;
    if (it != edges.at.end()) nearest = std::min(nearest, *it - t);
    if (it != edges.at.begin()) nearest = std::min(nearest, t - *(it - 1));
    return nearest / (bit / 2);
  };
  double ready = falls[0] - bit;
  std::size_t got = 0;
  std::size_t e = 0;
  while (got < total) {
    // The next change to space at or after `ready`, or space there.
    double start;
    if (!levelat(ready)) {
      start = ready;
    } else {
      while (e < edges.at.size() && (edges.at[e] <= ready || edges.mark[e]))
        ++e;
      if (e >= edges.at.size()) break;
      start = edges.at[e];
    }
    unsigned v = 0;
    double weakest = margin(start + bit / 2 + shift);
    for (int k = 1; k <= 8; ++k) {
      const double t = start + (k + 0.5) * bit + shift;
      if (levelat(t)) v |= 1u << (k - 1);
      weakest = std::min(weakest, margin(t));
    }
    const double stop = start + 9.5 * bit + shift;
    weakest = std::min(weakest, margin(stop));
    if (got >= kPilotBytes) {
      const unsigned want = data[got - kPilotBytes];
      const unsigned wrong = v ^ want;
      for (int k = 0; k < 8; ++k) r.errors += (wrong >> k) & 1;
      if (!levelat(stop)) ++r.errors;
      r.margin = std::min(r.margin, weakest);
    }
    ++got;
    ready = stop;
  }
  if (got < total) r.errors += static_cast<unsigned>((total - got) * 8);
  if (r.errors > 0) r.margin = 0;
  return r;
}

// runs: the same tape read by the lengths of the level's runs, each turned
// into a whole number of bits after taking off its polarity's bias (the
// decoder stretches one polarity and shrinks the other), all measured on
// the pilot, whose runs are all one bit long.
Result readruns(const Edges &edges, const std::vector<unsigned char> &data) {
  Result r;
  // The bits sent, framing included, after the pilot.
  std::vector<bool> want;
  for (unsigned char v : data) {
    want.push_back(false);
    for (int k = 0; k < 8; ++k) want.push_back((v >> k & 1) != 0);
    want.push_back(true);
  }
  // Every bit of the pilot is a run of its own: 10 a byte.
  const std::size_t pilotruns = kPilotBytes * 10;
  if (edges.at.size() < pilotruns + 2) {
    r.errors = static_cast<unsigned>(want.size());
    r.margin = 0;
    return r;
  }
  // Calibration over the middle of the pilot.
  double sum[2] = {0, 0};
  unsigned n[2] = {0, 0};
  for (std::size_t i = pilotruns / 4; i < pilotruns * 3 / 4; ++i) {
    const unsigned p = edges.mark[i] ? 1 : 0;
    sum[p] += edges.at[i + 1] - edges.at[i];
    ++n[p];
  }
  const double space = sum[0] / n[0], mark = sum[1] / n[1];
  const double bit = (space + mark) / 2;
  const double bias[2] = {space - bit, mark - bit};
  std::vector<bool> got;
  for (std::size_t i = pilotruns; i + 1 < edges.at.size(); ++i) {
    const unsigned p = edges.mark[i] ? 1 : 0;
    const double bits = (edges.at[i + 1] - edges.at[i] - bias[p]) / bit;
    const double whole = std::max(1.0, std::round(bits));
    // Every run is a bit at least: below one there is no boundary to
    // come near (a run that vanishes shows as errors).
    const double off =
        whole == 1 ? std::max(0.0, bits - whole) : std::fabs(bits - whole);
    r.margin = std::min(r.margin, 1 - 2 * off);
    for (int k = 0; k < static_cast<int>(whole); ++k) got.push_back(p == 1);
    if (got.size() >= want.size()) break;
  }
  // The level rests at mark after the last change.
  if (!edges.mark.empty() && edges.mark.back())
    while (got.size() < want.size()) got.push_back(true);
  for (std::size_t i = 0; i < want.size(); ++i)
    if (i >= got.size() || got[i] != want[i]) ++r.errors;
  if (r.errors > 0) r.margin = 0;
  return r;
}

// cycle and half: lengths against thresholds from the pilot.
Result readlengths(Encoding enc, const Edges &edges,
                   const std::vector<unsigned char> &data) {
  Result r;
  const std::size_t bits = data.size() * 8;
  // The lengths, in tape order: cycles from change to space to change to
  // space; or every run (the first a space).
  std::vector<double> lengths;
  std::vector<bool> spaces;  // half: whether the run is a space
  for (std::size_t i = 0; i + 1 < edges.at.size(); ++i) {
    if (enc == Encoding::kCycle) {
      if (edges.mark[i]) continue;
      std::size_t j = i + 1;
      while (j < edges.at.size() && edges.mark[j]) ++j;
      if (j >= edges.at.size()) break;
      lengths.push_back(edges.at[j] - edges.at[i]);
    } else {
      lengths.push_back(edges.at[i + 1] - edges.at[i]);
      spaces.push_back(!edges.mark[i]);
    }
  }
  if (lengths.size() < 2 * kPilotCycles + bits) {
    r.errors = static_cast<unsigned>(bits);
    r.margin = 0;
    return r;
  }
  // Calibration: the middle half of each pilot, per polarity for half.
  double zero[2] = {0, 0}, one[2] = {0, 0};
  unsigned count[2] = {0, 0};
  for (std::size_t i = kPilotCycles / 4; i < kPilotCycles * 3 / 4; ++i) {
    const unsigned p = enc == Encoding::kHalf && spaces[i] ? 1 : 0;
    zero[p] += lengths[i];
    one[p] += lengths[i + kPilotCycles];
    ++count[p];
  }
  double threshold[2], low[2], high[2];
  for (int p = 0; p < 2; ++p) {
    if (count[p] == 0) continue;
    low[p] = zero[p] / count[p];
    high[p] = one[p] / count[p];
    threshold[p] = (low[p] + high[p]) / 2;
  }
  // A lost or extra length shifts everything after it: count those as
  // errors by comparing in order.
  for (std::size_t i = 0; i < bits; ++i) {
    const std::size_t k = 2 * kPilotCycles + i;
    const unsigned p = enc == Encoding::kHalf && spaces[k] ? 1 : 0;
    const bool one = lengths[k] > threshold[p];
    if (one != bitof(data, i)) ++r.errors;
    const double m =
        one ? (lengths[k] - threshold[p]) / (high[p] - threshold[p])
            : (threshold[p] - lengths[k]) / (threshold[p] - low[p]);
    r.margin = std::min(r.margin, m);
  }
  if (r.errors > 0) r.margin = 0;
  return r;
}

// turbo: the block read as the turbo loader reads it (readturboblock,
// sample by sample, its work on each sample and byte counted), the runs
// the level's, change to change, from its first change to space (the
// pilot's first bit) on.  Margin: readturboblock's, how near a change came
// to one of the loader's samples as a share of half a bit.
Result readturbo(const Edges &edges, const std::vector<unsigned char> &data) {
  Result r;
  std::size_t first = 0;
  while (first < edges.mark.size() && edges.mark[first]) ++first;
  std::vector<double> runs;
  for (std::size_t i = first; i + 1 < edges.at.size(); ++i)
    runs.push_back(edges.at[i + 1] - edges.at[i]);
  // The block ends in mark, which the tail holds.
  if (!edges.mark.empty() && edges.mark.back()) runs.push_back(kTailSeconds);
  const std::vector<unsigned char> got =
      readturboblock(runs, data.size(), 1, &r.margin);
  for (std::size_t i = 0; i < data.size(); ++i)
    for (int k = 0; k < 8; ++k)
      if (i >= got.size() || ((got[i] ^ data[i]) >> k & 1) != 0) ++r.errors;
  if (r.errors > 0) r.margin = 0;
  return r;
}

Result measure(Encoding enc, const std::vector<float> &audio,
               const RecorderParams &params,
               const std::vector<unsigned char> &data) {
  const Edges edges = decode(audio, params);
  switch (enc) {
    case Encoding::kNrz:
    case Encoding::kUart:
      return readnrz(edges, data, enc == Encoding::kUart);
    case Encoding::kRuns:
      return readruns(edges, data);
    case Encoding::kTurbo:
      return readturbo(edges, data);
    default:
      return readlengths(enc, edges, data);
  }
}

// The sets --sets= names, instead of the nominal set and every corner.
std::vector<RecorderParams> chosensets;

std::vector<RecorderParams> allsets() {
  if (!chosensets.empty()) return chosensets;
  std::vector<RecorderParams> sets{recordernominal()};
  for (const RecorderParams &p : recordercorners()) sets.push_back(p);
  return sets;
}

// Numbers separated by commas.
std::vector<double> numbers(const std::string &list) {
  std::vector<double> out;
  std::size_t from = 0;
  while (from <= list.size()) {
    const std::size_t comma = std::min(list.find(',', from), list.size());
    out.push_back(std::atof(list.substr(from, comma - from).c_str()));
    from = comma + 1;
  }
  return out;
}

// What the decoder does to a turbo block's runs by their length: each
// set's mean error of the runs of 1, 2 and 3 or more bits of each level
// (ms, the level's length less the tape's), clean, at `rate`; and the
// weakest run's margin over `seeds` blocks, clean and on tape, of the
// turbo loader's reading (one bias a level, from the pilot's one-bit
// runs), of a reader that knew each level's bias for one-bit runs and
// for longer ones apart (what a pilot of one- and two-bit runs could
// measure), and of one that knew it by the run before as well (one of
// fewer than 4 bits or more): the best a reader of runs could do with
// such a table.
int runmap(double rate, unsigned bytes, unsigned seeds) {
  const unsigned bitunits = turbofor(rate).bit;
  const Playing playing = playings();
  const Degradation &clean = playing.clean, &slow = playing.slow,
                    &fast = playing.fast;
  std::printf(
      "| set | space 1, 2, 3+ bits: error, ms | mark 1, 2, 3+ "
      "| one-bit space after 1, 4+ | one-bit mark after 1, 4+ | loader clean "
      "| loader tape | two biases clean | two biases tape "
      "| by the run before too, clean | tape |\n"
      "|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const RecorderParams &p : allsets()) {
    double err[2][3] = {{0, 0, 0}, {0, 0, 0}};
    unsigned count[2][3] = {{0, 0, 0}, {0, 0, 0}};
    // A one-bit run's error after a one-bit run, after one of 4 or more.
    double after[2][2] = {{0, 0}, {0, 0}};
    unsigned aftercount[2][2] = {{0, 0}, {0, 0}};
    double margin[3][2] = {{1, 1}, {1, 1}, {1, 1}};  // [reader][clean, tape]
    bool broken[3][2] = {{false, false}, {false, false}, {false, false}};
    unsigned seed = 1;
    for (int way = 0; way < 2; ++way)
      for (unsigned k = 0; k < seeds; ++k, ++seed) {
        const Degradation &d = way == 0 ? clean : (k % 2 == 0 ? slow : fast);
        const std::vector<unsigned char> data = payload(bytes * 8, seed);
        const std::vector<unsigned short> sent = turboblock(data, turbofor(rate));
        const std::vector<Piece> pieces = tape(Encoding::kTurbo, rate, data);
        const Edges edges = decode(render(pieces, d, seed), p);
        const Result loader = readturbo(edges, data);
        margin[0][way] = std::min(margin[0][way], loader.margin);
        broken[0][way] = broken[0][way] || loader.errors > 0;
        // Run for run against what was sent (a vanished or an extra run
        // breaks the block for either reader).
        if (edges.at.size() != sent.size() || edges.mark[0]) {
          broken[1][way] = broken[2][way] = true;
          continue;
        }
        const double bit = 1 / (rate * d.speed);
        double sum[2][2] = {{0, 0}, {0, 0}};
        unsigned n[2][2] = {{0, 0}, {0, 0}};
        // [level][longer than a bit][after a run of 4 bits or more]
        double ctx[2][2][2] = {};
        unsigned nctx[2][2][2] = {};
        std::vector<double> runs;
        for (std::size_t i = 0; i + 1 < sent.size(); ++i) {
          const double length = edges.at[i + 1] - edges.at[i];
          const unsigned bits = sent[i] / bitunits;
          const unsigned level = i % 2;
          runs.push_back(length);
          if (way == 0) {
            const unsigned c = std::min(bits, 3u) - 1;
            err[level][c] += length - bits * bit;
            ++count[level][c];
            const unsigned before = i > 0 ? sent[i - 1] / bitunits : 0;
            if (bits == 1 && i > 72 && (before == 1 || before >= 4)) {
              after[level][before >= 4] += length - bit;
              ++aftercount[level][before >= 4];
            }
          }
          sum[level][bits > 1] += length - bits * bit;
          ++n[level][bits > 1];
          const bool afterlong = i > 0 && sent[i - 1] / bitunits >= 4;
          ctx[level][bits > 1][afterlong] += length - bits * bit;
          ++nctx[level][bits > 1][afterlong];
        }
        // The two-bias reader: the bit time from the pilot, as the
        // loader; each level's bias for one-bit and longer runs from the
        // block itself.
        double pilot[2] = {0, 0};
        for (std::size_t i = 8; i < 72; ++i) pilot[i % 2] += runs[i];
        const double t = (pilot[0] + pilot[1]) / 64;
        for (std::size_t i = 8; i < runs.size(); ++i) {
          const unsigned bits = sent[i] / bitunits;
          const unsigned level = i % 2;
          const double bias =
              n[level][bits > 1] > 0 ? sum[level][bits > 1] / n[level][bits > 1]
                                     : 0;
          const double got = (runs[i] - bias) / t;
          const double off = std::fabs(got - bits);
          margin[1][way] = std::min(margin[1][way], 1 - 2 * off);
          if (std::max(1.0, std::round(got)) != bits) broken[1][way] = true;
          const bool afterlong = sent[i - 1] / bitunits >= 4;
          const unsigned m = nctx[level][bits > 1][afterlong];
          const double cbias =
              m > 0 ? ctx[level][bits > 1][afterlong] / m : bias;
          const double cgot = (runs[i] - cbias) / t;
          margin[2][way] = std::min(margin[2][way], 1 - 2 * std::fabs(cgot - bits));
          if (std::max(1.0, std::round(cgot)) != bits) broken[2][way] = true;
        }
      }
    std::printf("| %s |", p.name.c_str());
    for (int level = 0; level < 2; ++level) {
      for (int c = 0; c < 3; ++c)
        std::printf("%s%+.2f", c == 0 ? " " : ", ",
                    count[level][c] > 0 ? err[level][c] / count[level][c] * 1000
                                        : 0.0);
      std::printf(" |");
    }
    for (int level = 0; level < 2; ++level)
      std::printf(" %+.2f, %+.2f |",
                  aftercount[level][0] ? after[level][0] / aftercount[level][0] * 1000 : 0.0,
                  aftercount[level][1] ? after[level][1] / aftercount[level][1] * 1000 : 0.0);
    for (int reader = 0; reader < 3; ++reader)
      for (int way = 0; way < 2; ++way)
        if (broken[reader][way])
          std::printf(" **fail** |");
        else
          std::printf(" %.0f%% |", std::max(0.0, margin[reader][way]) * 100);
    std::printf("\n");
  }
  return 0;
}

// turbo: turbo blocks at each rate through every set, played as from a
// phone or a computer (no wow, flutter or dropout; noise 40 dB under the
// tones) and as from a worn cassette (4 % slow and speeding up, or 4 %
// fast and slowing down, 8 % a minute; wow and flutter; noise 20 dB under
// the tones; a 300-7000 Hz band; 8 bits), `blocks` blocks of `bytes`
// bytes each way (random, with runs of $00, $FF, $55 and $0F/$F0 in
// them), read as the loader reads them: a row a set, the weakest margin
// or how many blocks read wrong (on tape, how many of those played fast).
int turbo(const std::vector<double> &list, unsigned bytes, unsigned blocks) {
  const Playing playing = playings();
  const Degradation &clean = playing.clean, &slow = playing.slow,
                    &fast = playing.fast;
  const std::vector<RecorderParams> sets = allsets();
  struct Cell {
    double margin = 1;
    unsigned failed = 0, fast = 0, runs = 0;
  };
  // cells[set][rate * 2 + way]
  std::vector<std::vector<Cell>> cells(sets.size(),
                                       std::vector<Cell>(list.size() * 2));
  unsigned seed = 1;
  for (std::size_t r = 0; r < list.size(); ++r)
    for (unsigned way = 0; way < 2; ++way)
      for (unsigned k = 0; k < blocks; ++k, ++seed) {
        const Degradation &d = way == 0 ? clean : (k % 2 == 0 ? slow : fast);
        std::vector<unsigned char> data = payload(bytes * 8, seed);
        for (std::size_t i = 0; i < 32 && 700 + i < data.size(); ++i) {
          data[100 + i] = 0x00;
          data[300 + i] = 0xFF;
          data[500 + i] = 0x55;
          data[700 + i] = i % 2 ? 0x0F : 0xF0;
        }
        const std::vector<float> audio =
            render(tape(Encoding::kTurbo, list[r], data), d, seed);
        for (std::size_t i = 0; i < sets.size(); ++i) {
          const Result got = measure(Encoding::kTurbo, audio, sets[i], data);
          Cell &cell = cells[i][r * 2 + way];
          cell.margin = std::min(cell.margin, got.margin);
          ++cell.runs;
          if (got.errors > 0) {
            ++cell.failed;
            if (d.speed > 1) ++cell.fast;
            std::fprintf(stderr, "%g bit/s, %s at speed %g, %s: %u bits wrong\n",
                         list[r], d.name.c_str(), d.speed,
                         sets[i].name.c_str(), got.errors);
          }
        }
      }
  std::printf(
      "Turbo blocks of %u bytes, %u a cell (on tape half of them 4 %% slow, "
      "half 4 %% fast), read as the loader reads them: the weakest margin, "
      "or how many read wrong (on tape: how many of those fast).\n\n| set |",
      bytes, blocks);
  for (double rate : list) std::printf(" %g clean | %g tape |", rate, rate);
  std::printf("\n|---|");
  for (std::size_t i = 0; i < list.size() * 2; ++i) std::printf("---|");
  std::printf("\n");
  std::vector<Cell> worst(list.size() * 2);
  for (std::size_t i = 0; i < sets.size(); ++i) {
    // Without --sets, a set's place is its number (0: nominal).
    if (chosensets.empty())
      std::printf("| %zu %s |", i, sets[i].name.c_str());
    else
      std::printf("| %s |", sets[i].name.c_str());
    for (std::size_t j = 0; j < cells[i].size(); ++j) {
      const Cell &cell = cells[i][j];
      if (cell.failed > 0 && j % 2 == 1)
        std::printf(" **%u/%u fail** (%u fast) |", cell.failed, cell.runs,
                    cell.fast);
      else if (cell.failed > 0)
        std::printf(" **%u/%u fail** |", cell.failed, cell.runs);
      else
        std::printf(" %.0f%% |", cell.margin * 100);
      worst[j].margin = std::min(worst[j].margin, cell.margin);
      if (cell.failed > 0) ++worst[j].failed;
    }
    std::printf("\n");
  }
  std::printf("| every set |");
  for (const Cell &cell : worst)
    if (cell.failed > 0)
      std::printf(" **%u %s** |", cell.failed,
                  cell.failed == 1 ? "set fails" : "sets fail");
    else
      std::printf(" %.0f%% |", cell.margin * 100);
  std::printf("\n");
  return 0;
}

std::string cell(const Result &worst, unsigned failing) {
  char text[32];
  if (failing == 0)
    std::snprintf(text, sizeof text, "%.0f%%", worst.margin * 100);
  else
    std::snprintf(text, sizeof text, "**%u fail**", failing);
  return text;
}

int table(unsigned bits, const std::string &only) {
  struct Case {
    Encoding enc;
    double x;
    const char *label;
  };
  const Case cases[] = {
      {Encoding::kNrz, 600, "nrz 600 bit/s"},
      {Encoding::kNrz, 720, "nrz 720 bit/s"},
      {Encoding::kNrz, 900, "nrz 900 bit/s"},
      {Encoding::kNrz, 1050, "nrz 1050 bit/s"},
      {Encoding::kNrz, 1200, "nrz 1200 bit/s"},
      {Encoding::kNrz, 1500, "nrz 1500 bit/s"},
      {Encoding::kNrz, 1800, "nrz 1800 bit/s"},
      {Encoding::kUart, 1050, "uart 1050 bit/s"},
      {Encoding::kUart, 1200, "uart 1200 bit/s"},
      {Encoding::kUart, 1250, "uart 1250 bit/s"},
      {Encoding::kUart, 1350, "uart 1350 bit/s"},
      {Encoding::kRuns, 900, "runs 900 bit/s"},
      {Encoding::kRuns, 1050, "runs 1050 bit/s"},
      {Encoding::kRuns, 1200, "runs 1200 bit/s"},
      {Encoding::kRuns, 1250, "runs 1250 bit/s"},
      {Encoding::kRuns, 1350, "runs 1350 bit/s"},
      {Encoding::kRuns, 1500, "runs 1500 bit/s"},
      {Encoding::kRuns, 1800, "runs 1800 bit/s"},
      {Encoding::kTurbo, 1000, "turbo 1000 bit/s"},
      {Encoding::kTurbo, 1250, "turbo 1250 bit/s"},
      {Encoding::kTurbo, 1500, "turbo 1500 bit/s"},
      {Encoding::kTurbo, 2000, "turbo 2000 bit/s"},
      {Encoding::kCycle, 600, "cycle 600/1200 us (556 bit/s)"},
      {Encoding::kCycle, 500, "cycle 500/1000 us (667 bit/s)"},
      {Encoding::kCycle, 400, "cycle 400/800 us (833 bit/s)"},
      {Encoding::kCycle, 300, "cycle 300/600 us (1111 bit/s)"},
      {Encoding::kCycle, 250, "cycle 250/500 us (1333 bit/s)"},
      {Encoding::kHalf, 800, "half 800/1600 us (833 bit/s)"},
      {Encoding::kHalf, 700, "half 700/1400 us (952 bit/s)"},
      {Encoding::kHalf, 600, "half 600/1200 us (1111 bit/s)"},
      {Encoding::kHalf, 500, "half 500/1000 us (1333 bit/s)"},
      {Encoding::kHalf, 400, "half 400/800 us (1667 bit/s)"},
      {Encoding::kHalf, 300, "half 300/600 us (2222 bit/s)"},
  };
  const std::vector<Degradation> degs = degradations();
  const std::vector<RecorderParams> sets = allsets();
  std::printf(
      "Weakest margin over the nominal set and all %zu corners "
      "(%u random bits each); \"n fail\": sets with an error.\n\n",
      sets.size() - 1, bits);
  std::printf("| encoding |");
  for (const Degradation &d : degs) std::printf(" %s |", d.name.c_str());
  std::printf("\n|---|");
  for (std::size_t i = 0; i < degs.size(); ++i) std::printf("---|");
  std::printf("\n");
  unsigned seed = 1;
  for (const Case &c : cases) {
    if (std::string(c.label).rfind(only, 0) != 0) continue;
    std::printf("| %s |", c.label);
    for (const Degradation &d : degs) {
      const std::vector<unsigned char> data = payload(bits, seed);
      const std::vector<float> audio = render(tape(c.enc, c.x, data), d, seed);
      ++seed;
      Result worst;
      unsigned failing = 0;
      for (const RecorderParams &p : sets) {
        const Result r = measure(c.enc, audio, p, data);
        if (r.errors > 0) {
          ++failing;
          // Which sets fail, and how badly, for whoever looks closer.
          std::fprintf(stderr, "%s, %s: %s: %u bits wrong\n", c.label,
                       d.name.c_str(), p.name.c_str(), r.errors);
        }
        worst.margin = std::min(worst.margin, r.margin);
      }
      std::printf(" %s |", cell(worst, failing).c_str());
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  return 0;
}

// The decoder's delay from a tone change to the level's change, over many
// phases of the change.
int delays() {
  std::printf(
      "| set | delay to space, ms: mean (min-max) | to mark "
      "| mark 0.4 ms comes out as, ms | mark 1 ms | space 0.4 ms "
      "| space 1 ms |\n"
      "|---|---|---|---|---|---|---|\n");
  const Degradation clean;
  for (const RecorderParams &p : allsets()) {
    // Runs of 5 ms whose lengths are not a whole number of either tone's
    // cycles, so each change falls at another phase.
    std::vector<Piece> pieces{{true, 0.1}};
    std::vector<double> changes;
    double t = 0.1;
    for (int i = 0; i < 200; ++i) {
      const double run = 0.005 + 0.0000137 * i;
      pieces.push_back({i % 2 == 1, run});
      changes.push_back(t);
      t += run;
    }
    // Then pulses of each tone, 0.4 and 1 ms, in long runs of the other:
    // the lengths the level shows for them.
    struct Pulse {
      double at, seconds;
      bool mark;
    };
    std::vector<Pulse> pulses;
    for (bool mark : {true, false}) {
      for (double seconds : {0.0004, 0.001}) {
        for (int i = 0; i < 20; ++i) {
          pieces.push_back({!mark, 0.004});
          t += 0.004;
          pieces.push_back({mark, seconds});
          pulses.push_back({t, seconds, mark});
          t += seconds;
        }
        pieces.push_back({!mark, 0.004});
        t += 0.004;
      }
    }
    pieces.push_back({true, 0.01});
    const Edges edges = decode(render(pieces, clean, 1), p, 0);
    double sum[2] = {0, 0}, lo[2] = {1, 1}, hi[2] = {0, 0};
    unsigned n[2] = {0, 0};
    std::size_t e = 0;
    for (std::size_t i = 0; i < changes.size(); ++i) {
      while (e < edges.at.size() && edges.at[e] < changes[i]) ++e;
      if (e >= edges.at.size()) break;
      const unsigned k = edges.mark[e] ? 1 : 0;
      const double delay = edges.at[e] - changes[i];
      sum[k] += delay;
      lo[k] = std::min(lo[k], delay);
      hi[k] = std::max(hi[k], delay);
      ++n[k];
    }
    // Each pulse: the level's run of its tone that starts after it does
    // and before the next pulse; missing, 0.
    std::string shown;
    for (std::size_t group = 0; group < 4; ++group) {
      double sumlen = 0, minlen = 1, maxlen = 0;
      for (std::size_t i = group * 20; i < group * 20 + 20; ++i) {
        const double from = pulses[i].at;
        const double to = from + pulses[i].seconds + 0.003;
        double len = 0;
        auto it = std::upper_bound(edges.at.begin(), edges.at.end(), from);
        for (std::size_t k = static_cast<std::size_t>(it - edges.at.begin());
             k + 1 < edges.at.size() && edges.at[k] < to; ++k)
          if (edges.mark[k] == pulses[i].mark) {
            len = edges.at[k + 1] - edges.at[k];
            break;
          }
        sumlen += len;
        minlen = std::min(minlen, len);
        maxlen = std::max(maxlen, len);
      }
      char text[64];
      std::snprintf(text, sizeof text, " %.2f (%.2f-%.2f) |",
                    sumlen / 20 * 1000, minlen * 1000, maxlen * 1000);
      shown += text;
    }
    std::printf("| %s | %.3f (%.3f-%.3f) | %.3f (%.3f-%.3f) |%s\n",
                p.name.c_str(), sum[0] / n[0] * 1000, lo[0] * 1000,
                hi[0] * 1000, sum[1] / n[1] * 1000, lo[1] * 1000, hi[1] * 1000,
                shown.c_str());
  }
  return 0;
}
const unsigned kFileBits = 4000;
const unsigned kFileSeed = 7;
// A turbo block as long as the turbo tape's longest.
const unsigned kFileTurboBits = 1024 * 8;

unsigned filebits(Encoding enc) {
  return enc == Encoding::kTurbo ? kFileTurboBits : kFileBits;
}

int renderfile(Encoding enc, double x, const char *name) {
  const std::vector<unsigned char> data = payload(filebits(enc), kFileSeed);
  const std::vector<float> audio = render(tape(enc, x, data), Degradation(), 1);
  SF_INFO info{};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *f = sf_open(name, SFM_WRITE, &info);
  if (f == nullptr) {
    std::fprintf(stderr, "recorderbench: %s: %s\n", name, sf_strerror(nullptr));
    return 1;
  }
  sf_write_float(f, audio.data(), static_cast<sf_count_t>(audio.size()));
  sf_close(f);
  return 0;
}

int readfile(Encoding enc, const char *name, const char *set) {
  SF_INFO info{};
  SNDFILE *f = sf_open(name, SFM_READ, &info);
  if (f == nullptr || info.samplerate != static_cast<int>(kRate)) {
    std::fprintf(stderr, "recorderbench: %s: not 44100 Hz audio\n", name);
    if (f != nullptr) sf_close(f);
    return 1;
  }
  std::vector<float> frames(static_cast<std::size_t>(info.frames) *
                            static_cast<std::size_t>(info.channels));
  sf_readf_float(f, frames.data(), info.frames);
  sf_close(f);
  std::vector<float> audio;
  for (std::size_t i = 0; i < frames.size();
       i += static_cast<std::size_t>(info.channels))
    audio.push_back(frames[i]);
  const std::vector<unsigned char> data = payload(filebits(enc), kFileSeed);
  std::vector<RecorderParams> sets = allsets();
  if (set != nullptr) {
    RecorderParams p;
    if (!findrecorder(set, p)) {
      std::fprintf(stderr, "recorderbench: unknown set '%s'\n", set);
      return 1;
    }
    sets = {p};
  }
  int status = 0;
  for (const RecorderParams &p : sets) {
    const Result r = measure(enc, audio, p, data);
    std::printf("%s: %u errors, margin %.0f%%\n", p.name.c_str(), r.errors,
                r.margin * 100);
    if (r.errors > 0) status = 2;
  }
  return status;
}

int usage() {
  std::fprintf(
      stderr,
      "usage: recorderbench [--sets=A,B,...] table [--bits=N] [--only=PREFIX] |\n"
      "       turbo [--rates=A,B,...] [--blocks=N] [--bytes=N] |\n"
      "       runmap X [--bytes=N] [--seeds=K] | delays |\n"
      "       render ENC X OUT.wav | read ENC X IN.wav [SET]\n");
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  // --sets=A,B,... anywhere: those sets only.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--sets=", 0) != 0) {
      argv[kept++] = argv[i];
      continue;
    }
    std::size_t from = 7;
    while (from <= arg.size()) {
      const std::size_t comma = std::min(arg.find(',', from), arg.size());
      RecorderParams p;
      if (!findrecorder(arg.substr(from, comma - from), p)) {
        std::fprintf(stderr, "recorderbench: unknown set '%s'\n",
                     arg.substr(from, comma - from).c_str());
        return 1;
      }
      chosensets.push_back(p);
      from = comma + 1;
    }
  }
  argc = kept;
  if (argc < 2) return usage();
  const std::string command = argv[1];
  if (command == "turbo") {
    std::vector<double> list;
    for (unsigned bit = 10; bit >= 5; --bit) list.push_back(turborate(bit).bitrate);
    unsigned bytes = 1024, blocks = 8;
    for (int i = 2; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg.rfind("--rates=", 0) == 0)
        list = numbers(arg.substr(8));
      else if (arg.rfind("--bytes=", 0) == 0)
        bytes = static_cast<unsigned>(std::atoi(arg.c_str() + 8));
      else if (arg.rfind("--blocks=", 0) == 0)
        blocks = static_cast<unsigned>(std::atoi(arg.c_str() + 9));
      else
        return usage();
    }
    if (bytes < 1024 || blocks == 0) return usage();
    return turbo(list, bytes, blocks);
  }
  if (command == "table") {
    unsigned bits = 2000;
    std::string only;
    for (int i = 2; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg.rfind("--bits=", 0) == 0)
        bits = static_cast<unsigned>(std::atoi(arg.c_str() + 7));
      else if (arg.rfind("--only=", 0) == 0)
        only = arg.substr(7);
      else
        return usage();
    }
    return table(bits, only);
  }
  if (command == "delays") return delays();
  if (command == "runmap" && argc >= 3) {
    unsigned bytes = 1024, seeds = 4;
    for (int i = 3; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg.rfind("--bytes=", 0) == 0)
        bytes = static_cast<unsigned>(std::atoi(arg.c_str() + 8));
      else if (arg.rfind("--seeds=", 0) == 0)
        seeds = static_cast<unsigned>(std::atoi(arg.c_str() + 8));
      else
        return usage();
    }
    return runmap(std::atof(argv[2]), bytes, seeds);
  }
  Encoding enc;
  if ((command == "render" || command == "read") && argc >= 5 &&
      parseencoding(argv[2], enc)) {
    const double x = std::atof(argv[3]);
    if (command == "render") return renderfile(enc, x, argv[4]);
    return readfile(enc, argv[4], argc > 5 ? argv[5] : nullptr);
  }
  return usage();
}
