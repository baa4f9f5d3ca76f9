#include "recorder_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cas_reader.h"

namespace {

const double kPi = 3.14159265358979323846;

// The amplifier's input coupling capacitor: a first-order high-pass.
const double kCouplingHz = 100;

// The circuit runs at this rate or more (the recording's rate times a
// whole number), its input interpolated by a windowed sinc of this many
// taps a phase.
const double kMinInternalHz = 88200;

// A clipped tone is nearly a square wave of amplitude 1, whose fundamental
// (what a band-pass at its frequency passes) has amplitude 4 / pi: the
// envelope of a clean tone, the unit of the comparator's hysteresis.
const double kToneEnvelope = 4 / kPi;

// The OS times the speed bytes with VCOUNT, which counts pairs of scan
// lines (NTSC: 15734.26 lines a second), and turns the count of one
// character (10 bits) into POKEY's divisor: AUDF+7 = 1000 at 88 counts,
// proportionally (the OS's table, interpolated); POKEY's bit rate is then
// 1789790 / (2 (AUDF+7)).
const double kLinePairSeconds = 2 / 15734.26;
const double kDivisorPerCount = 1000.0 / 88;
const double kPokeyClockHz = 1789790;

// Speed bytes: 20 level changes, each within this share of a bit of the
// mean spacing (the decoder makes marks and spaces a little longer or
// shorter than they were; noise moves single edges).
const double kSyncSlack = 0.45;
// Each pair of runs within this share of two bits.
const double kSyncPairSlack = 0.2;
// No record is slower than this: a run this long is no speed byte.
const double kMaxSyncRun = 1.0 / 300;
// Nor faster than this: the OS's table ends at 895 baud, and POKEY's
// sampling half way fails past 900 baud (doc/recorder.md); faster signal
// (a turbo block's pilot, 1000 bits a second) is other signal, for a
// loader that times the level.
const double kMaxRecordBaud = 900;
// A record ends when no start bit comes within this many bits.
const double kEndBits = 20;
// The longest record kept: past it, a stream of bytes (noise read as data)
// is ended and a new one looked for.
const std::size_t kMaxRecordBytes = 32768;
// Other signal goes out once the level has held mark this long after it, or
// when this many of its edges are waiting.
const double kSignalQuietSeconds = 0.05;
const std::size_t kMaxSignalEdges = 20000;
// The OS listens for a record's first start bit from 0.16 s after it is
// called (its wait for the gap), which a loader reading records with the
// standard 0.25 s gaps does as soon as the record before has ended: so the
// last 0.09 s before a record are heard, and a level change there spoils
// the OS's rate measurement.
const double kListenSeconds = 0.09;
// Blank tape played after a recording's end.
const double kRunOutSeconds = 0.05;

// The attack a name leaves out: the diode charges the capacitor that the
// resistor discharges, so their times go together (the nominal 0.05 ms
// against 0.8).
const double kAttackShare = 1.0 / 16;
// The hysteresis a name leaves out: the nominal set's.
const double kDefaultHysteresis = RecorderParams().hysteresis;

RecorderParams corner(double markq, double spaceq, double decay_ms,
                      double lowpass_ms, double threshold,
                      double hysteresis = kDefaultHysteresis) {
  RecorderParams p;
  p.mark_q = markq;
  p.space_q = spaceq;
  p.decay_ms = decay_ms;
  p.attack_ms = decay_ms * kAttackShare;
  p.lowpass_ms = lowpass_ms;
  p.threshold = threshold;
  p.hysteresis = hysteresis;
  p.name = recordername(p);
  return p;
}

// A positive number, all of `text`.
bool parsenumber(const std::string &text, double &value) {
  if (text.empty() || text.find_first_not_of("0123456789.") != std::string::npos)
    return false;
  char *end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size();
}

// Names like "q5-slow-lp2500-th0.65": the Q of both filters, the
// envelope (fast: 0.02 and 0.6 ms; slow: 0.08 and 1.0 ms), the low-pass's
// -3 dB frequency and the switching point.
bool parseenvelopename(const std::vector<std::string> &parts, RecorderParams &p) {
  if (parts.size() != 4 || (parts[1] != "fast" && parts[1] != "slow"))
    return false;
  double q = 0, hz = 0, threshold = 0;
  if (parts[0][0] != 'q' || !parsenumber(parts[0].substr(1), q) ||
      parts[2].compare(0, 2, "lp") != 0 || !parsenumber(parts[2].substr(2), hz) ||
      parts[3].compare(0, 2, "th") != 0 ||
      !parsenumber(parts[3].substr(2), threshold) || hz <= 0)
    return false;
  p = RecorderParams();
  p.mark_q = p.space_q = q;
  const bool slow = parts[1] == "slow";
  p.attack_ms = slow ? 0.08 : 0.02;
  p.decay_ms = slow ? 1.0 : 0.6;
  p.lowpass_ms = 1000 / (2 * kPi * hz);
  p.threshold = threshold;
  return true;
}

// "q8-3-d1.5-rc0.3-th0.35[-hH][-aA]", as recordername() writes them.
bool parsevalues(const std::vector<std::string> &parts, RecorderParams &p) {
  // q, the second Q, d, rc and th in that order; then h and a, each at
  // most once.
  if (parts.size() < 5 || parts.size() > 7) return false;
  p = RecorderParams();
  bool attack = false, hysteresis = false;
  const char *const fixed[] = {"q", "", "d", "rc", "th"};
  double *const fields[] = {&p.mark_q, &p.space_q, &p.decay_ms, &p.lowpass_ms,
                            &p.threshold};
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::string prefix;
    double *field;
    if (i < 5) {
      prefix = fixed[i];
      field = fields[i];
    } else if (!hysteresis && parts[i][0] == 'h') {
      prefix = "h";
      field = &p.hysteresis;
      hysteresis = true;
    } else if (!attack && parts[i][0] == 'a') {
      prefix = "a";
      field = &p.attack_ms;
      attack = true;
    } else {
      return false;
    }
    if (parts[i].compare(0, prefix.size(), prefix) != 0 ||
        !parsenumber(parts[i].substr(prefix.size()), *field))
      return false;
  }
  if (!attack) p.attack_ms = p.decay_ms * kAttackShare;
  p.name = recordername(p);
  return true;
}

bool parsename(const std::string &name, RecorderParams &p) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t dash = name.find('-', from);
    parts.push_back(name.substr(from, dash - from));
    if (dash == std::string::npos) break;
    from = dash + 1;
  }
  if (parseenvelopename(parts, p))
    p.name = name;
  else if (!parsevalues(parts, p))
    return false;
  auto within = [](double v, double lo, double hi) { return v >= lo && v <= hi; };
  return within(p.mark_q, 0.5, 50) && within(p.space_q, 0.5, 50) &&
         within(p.decay_ms, 1e-3, 10) && within(p.attack_ms, 1e-3, 10) &&
         within(p.lowpass_ms, 1e-3, 10) && within(p.threshold, 0.01, 0.99) &&
         within(p.hysteresis, 0, 0.5);
}

}  // namespace

RecorderParams recordernominal() {
  RecorderParams p;
  p.name = "nominal";
  return p;
}

std::string recordername(const RecorderParams &p) {
  char name[160];
  int n = std::snprintf(name, sizeof name, "q%g-%g-d%g-rc%g-th%g", p.mark_q,
                        p.space_q, p.decay_ms, p.lowpass_ms, p.threshold);
  if (p.hysteresis != kDefaultHysteresis)
    n += std::snprintf(name + n, sizeof name - static_cast<std::size_t>(n),
                       "-h%g", p.hysteresis);
  if (std::fabs(p.attack_ms - p.decay_ms * kAttackShare) > 1e-9)
    std::snprintf(name + n, sizeof name - static_cast<std::size_t>(n), "-a%g",
                  p.attack_ms);
  return name;
}

std::vector<RecorderParams> recordercorners() {
  std::vector<RecorderParams> corners;
  // Q of the mark and the space filter, decay ms, low-pass ms, switching
  // point, hysteresis: the points of the range's edges that still read a
  // standard tape (doc/recorder.md, "Why these values").
  struct Point {
    double markq, spaceq, decay, lowpass, threshold, hysteresis;
  };
  const double h = kDefaultHysteresis;
  static const Point kPoints[] = {
      // The slow: every time constant at its upper bound.
      {8, 8, 1.5, 0.3, 0.35, h},
      {8, 8, 1.5, 0.3, 0.65, h},
      {8, 8, 1.5, 0.3, 0.5, 0.2},
      {8, 8, 1.2, 0.3, 0.5, h},
      // Narrow filters, quick envelopes and low-pass.
      {8, 8, 0.3, 0.05, 0.35, h},
      {8, 8, 0.3, 0.05, 0.65, h},
      // Wide filters, slow envelopes and low-pass.
      {2, 2, 1.5, 0.3, 0.35, h},
      {2, 2, 1.5, 0.3, 0.65, h},
      // The fast: wide filters, the quickest envelopes and low-pass that
      // do not chatter on the tones.
      {2, 2, 0.6, 0.05, 0.35, h},
      {2, 2, 0.6, 0.05, 0.65, h},
      {2, 2, 0.3, 0.0884, 0.65, h},
      {4, 4, 0.8, 0.0884, 0.5, 0.05},
      // The unequal: each filter's Q on its own.
      {3, 7, 0.8, 0.0884, 0.35, h},
      {3, 7, 0.8, 0.0884, 0.65, h},
      {7, 3, 0.8, 0.0884, 0.35, h},
      {7, 3, 0.8, 0.0884, 0.65, h},
      {8, 2, 0.8, 0.0884, 0.35, h},
      {8, 3, 0.3, 0.05, 0.35, h},
      {8, 3, 0.3, 0.05, 0.65, h},
      {7, 3, 1.5, 0.3, 0.35, h},
      {3, 8, 1.5, 0.3, 0.65, h},
  };
  for (const Point &p : kPoints)
    corners.push_back(corner(p.markq, p.spaceq, p.decay, p.lowpass,
                             p.threshold, p.hysteresis));
  return corners;
}

bool findrecorder(const std::string &name, RecorderParams &params) {
  if (name == "nominal") {
    params = recordernominal();
    return true;
  }
  const std::vector<RecorderParams> corners = recordercorners();
  for (std::size_t i = 0; i < corners.size(); ++i) {
    if (corners[i].name == name || std::to_string(i + 1) == name) {
      params = corners[i];
      return true;
    }
  }
  return parsename(name, params);
}

RecorderDecoder::RecorderDecoder(unsigned rate_hz, const RecorderParams &p)
    : rate_(rate_hz) {
  // The circuit is analogue: run it at kMinInternalHz or more, so that the
  // envelopes see their tones' peaks whatever the recording's rate.
  factor_ =
      std::max(1u, static_cast<unsigned>(std::ceil(kMinInternalHz / rate_hz)));
  const double internal = static_cast<double>(rate_hz) * factor_;
  if (factor_ > 1) {
    // Windowed-sinc low-pass at the internal rate, cut at 0.45 of the
    // recording's rate, split into factor_ phases (polyphase).
    const unsigned taps = kTapsPerPhase * factor_;
    const double cut = 0.45 / factor_;  // of the internal rate
    std::vector<double> h(taps);
    const double middle = (taps - 1) / 2.0;
    for (unsigned i = 0; i < taps; ++i) {
      const double x = i - middle;
      const double sinc =
          x == 0 ? 2 * cut : std::sin(2 * kPi * cut * x) / (kPi * x);
      const double window = 0.42 - 0.5 * std::cos(2 * kPi * i / (taps - 1)) +
                            0.08 * std::cos(4 * kPi * i / (taps - 1));
      h[i] = sinc * window * factor_;
    }
    // Phase p's taps, oldest sample first: h[p + factor_ * (T - 1 - m)].
    taps_.assign(taps, 0.0);
    for (unsigned phase = 0; phase < factor_; ++phase)
      for (unsigned m = 0; m < kTapsPerPhase; ++m)
        taps_[phase * kTapsPerPhase + m] =
            h[phase + factor_ * (kTapsPerPhase - 1 - m)];
    history_.assign(2 * kTapsPerPhase, 0.0);
    delay_ = middle;
  }
  gain_ = std::pow(10.0, p.clip_gain_db / 20);
  // First-order high-pass as a biquad: y = a (y1 + x - x1).
  const double rc = 1 / (2 * kPi * kCouplingHz);
  const double a = rc / (rc + 1.0 / internal);
  coupling_.b0 = a;
  coupling_.b1 = -a;
  coupling_.a1 = -a;
  // Band-pass, constant peak gain 1 (the audio EQ cookbook's form).
  auto bandpass = [&](Biquad &f, double hz, double q) {
    const double w = 2 * kPi * hz / internal;
    const double alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    f.b0 = alpha / a0;
    f.b1 = 0;
    f.b2 = -alpha / a0;
    f.a1 = -2 * std::cos(w) / a0;
    f.a2 = (1 - alpha) / a0;
  };
  bandpass(mark_, kScanMarkHz, p.mark_q);
  bandpass(space_, kScanSpaceHz, p.space_q);
  attack_ = 1 - std::exp(-1 / (p.attack_ms / 1000 * internal));
  decay_ = std::exp(-1 / (p.decay_ms / 1000 * internal));
  hysteresis_ = p.hysteresis * kToneEnvelope;
  lowpass_ = 1 - std::exp(-1 / (p.lowpass_ms / 1000 * internal));
  threshold_ = p.threshold;
}

void RecorderDecoder::step(double x, LevelSink &sink) {
  const double clipped = std::tanh(gain_ * coupling_.step(x));
  const double m = mark_.step(clipped);
  const double s = space_.step(clipped);
  // The diode conducts while the filter's output is above the capacitor.
  markenv_ =
      m > markenv_ ? markenv_ + (m - markenv_) * attack_ : markenv_ * decay_;
  spaceenv_ = s > spaceenv_ ? spaceenv_ + (s - spaceenv_) * attack_
                            : spaceenv_ * decay_;
  const double difference = markenv_ - spaceenv_;
  if (comparator_ && difference < -hysteresis_) comparator_ = false;
  if (!comparator_ && difference > hysteresis_) comparator_ = true;
  const double before = rc_;
  rc_ += ((comparator_ ? 1.0 : 0.0) - rc_) * lowpass_;
  ++internal_;
  if (level_ != (rc_ > threshold_) && before != rc_) {
    level_ = !level_;
    // Between the two samples, where the RC crossed the switching point,
    // less the interpolator's delay, in the recording's time.
    const double at = static_cast<double>(internal_ - 1) +
                      (threshold_ - before) / (rc_ - before) - delay_;
    sink.edge(std::max(0.0, at) / (static_cast<double>(rate_) * factor_),
              level_);
  }
}

void RecorderDecoder::feed(const float *samples, std::size_t count,
                           LevelSink &sink) {
  for (std::size_t i = 0; i < count; ++i) {
    if (factor_ == 1) {
      step(samples[i], sink);
    } else {
      // The history twice over, newest last, so that every phase reads
      // kTapsPerPhase samples in a row.
      history_[at_] = history_[at_ + kTapsPerPhase] = samples[i];
      const double *x = &history_[at_ + 1];
      for (unsigned phase = 0; phase < factor_; ++phase) {
        const double *h = &taps_[phase * kTapsPerPhase];
        double y = 0;
        for (unsigned m = 0; m < kTapsPerPhase; ++m) y += h[m] * x[m];
        step(y, sink);
      }
      at_ = at_ + 1 == kTapsPerPhase ? 0 : at_ + 1;
    }
    ++n_;
  }
  sink.advance(static_cast<double>(n_) / rate_);
}

PokeyReceiver::PokeyReceiver(ScanSink &sink) : sink_(sink) {}

void PokeyReceiver::edge(double seconds, bool mark) {
  edges_.push_back({seconds, mark});
  known_ = seconds;
  run();
}

void PokeyReceiver::advance(double seconds) {
  known_ = std::max(known_, seconds);
  run();
}

void PokeyReceiver::finish(double seconds) {
  known_ = std::max(known_, seconds);
  ended_ = true;
  run();
  if (state_ == State::kReceiving) endrecord();
  flushsignal(true);
  sink_.end(std::max(0.0, known_ - lastend_));
}

bool PokeyReceiver::levelat(double t) const {
  // The last edge at or before t decides; before the first one the level
  // was the opposite of it (edges alternate), mark before any.
  auto after = std::upper_bound(
      edges_.begin(), edges_.end(), t,
      [](double value, const Edge &e) { return value < e.at; });
  if (after == edges_.begin())
    return edges_.empty() ? levelbefore_ : !edges_.front().mark;
  return std::prev(after)->mark;
}

double PokeyReceiver::margin(double t, double half) const {
  auto after = std::upper_bound(
      edges_.begin(), edges_.end(), t,
      [](double value, const Edge &e) { return value < e.at; });
  double nearest = half;
  if (after != edges_.end()) nearest = std::min(nearest, after->at - t);
  if (after != edges_.begin())
    nearest = std::min(nearest, t - std::prev(after)->at);
  return std::max(0.0, nearest / half);
}

void PokeyReceiver::run() {
  for (;;) {
    const bool progress = state_ == State::kIdle ? trymeasure() : receivebyte();
    if (!progress) break;
  }
  if (state_ == State::kIdle) flushsignal(false);
}

// Looks for speed bytes from the next falling edge on.  True when it
// decided something (a record starts, or this edge starts none).
bool PokeyReceiver::trymeasure() {
  std::size_t i = searchfrom_;
  while (i < edges_.size() && edges_[i].mark) ++i;
  searchfrom_ = i;
  if (i >= edges_.size()) return false;
  const std::size_t have = std::min(edges_.size(), i + 20);
  bool fail = false;
  for (std::size_t j = i + 1; j < have; ++j)
    if (edges_[j].at - edges_[j - 1].at > kMaxSyncRun) fail = true;
  if (!fail && have < i + 20) {
    if (!ended_ && known_ - edges_[have - 1].at <= kMaxSyncRun) return false;
    fail = true;
  }
  double bit = 0;
  if (!fail) {
    bit = (edges_[i + 10].at - edges_[i].at) / 10;
    if (bit < 1 / kMaxRecordBaud) fail = true;
    for (std::size_t j = i + 1; j < i + 20; ++j) {
      const double run = edges_[j].at - edges_[j - 1].at;
      if (std::fabs(run - bit) > kSyncSlack * bit) fail = true;
      // A space and a mark together are two bits whatever the decoder
      // does to either polarity: held tighter, they tell speed bytes from
      // other signal of runs of one and two bits.
      if (j >= i + 2) {
        const double pair = edges_[j].at - edges_[j - 2].at;
        if (std::fabs(pair - 2 * bit) > kSyncPairSlack * 2 * bit) fail = true;
      }
    }
  }
  if (fail) {
    searchfrom_ = i + 1;
    return true;
  }

  // A record: what came before it is other signal.
  if (i > 0) {
    std::vector<double> times;
    for (std::size_t j = 0; j < i; ++j) times.push_back(edges_[j].at);
    sink_.signal(times.front() - lastend_, times);
    lastend_ = times.back();
    lastclick_ = times.back();
    levelbefore_ = edges_[i - 1].mark;
    edges_.erase(edges_.begin(), edges_.begin() + static_cast<long>(i));
  }
  const double start = edges_[0].at;
  const double tenth = edges_[10].at;
  // The OS's measurement: whole VCOUNT counts between the two edges.
  const double counts = std::floor(tenth / kLinePairSeconds) -
                        std::floor(start / kLinePairSeconds);
  const double divisor = std::round(counts * kDivisorPerCount);
  period_ = divisor > 0 ? 2 * divisor / kPokeyClockHz : bit;
  record_ = ScanRecord();
  record_.bytes = {0x55, 0x55};  // stored by the OS, not received
  record_.start_seconds = start;
  record_.gap_seconds = start - lastend_;
  record_.baud = 1 / bit;
  record_.margin = 1;
  if (lastclick_ >= 0 && start - lastclick_ < kListenSeconds)
    record_.clicks = 1;
  // The sync bytes' own edges, as the OS needs them: each change within a
  // bit of where the measured rate puts it.
  for (std::size_t j = 1; j < 20; ++j) {
    const double off = std::fabs(edges_[j].at - start - j * bit);
    record_.margin = std::min(record_.margin, std::max(0.0, 1 - 2 * off / bit));
  }
  readyfrom_ = edges_[19].at;
  recordstart_ = start;
  state_ = State::kReceiving;
  return true;
}

// POKEY's receiver: the next byte from its start bit.  True when it
// decided something (a byte, or the record's end).
bool PokeyReceiver::receivebyte() {
  if (known_ < readyfrom_ && !ended_) return false;
  const double limit = readyfrom_ + kEndBits * period_;
  double start = -1;
  if (!levelat(readyfrom_)) {
    start = readyfrom_;
  } else {
    auto after = std::upper_bound(
        edges_.begin(), edges_.end(), readyfrom_,
        [](double value, const Edge &e) { return value < e.at; });
    for (; after != edges_.end(); ++after)
      if (!after->mark) break;
    if (after != edges_.end() && after->at <= limit) {
      start = after->at;
    } else if (after != edges_.end() || known_ > limit || ended_) {
      endrecord();
      return true;
    } else {
      return false;
    }
  }
  const double stop = start + 9.5 * period_;
  if (known_ < stop && !ended_) return false;
  if (ended_ && known_ < stop) {
    // The recording stops inside the byte: what came is not a byte.
    ++record_.framing_errors;
    endrecord();
    return true;
  }
  const double half = period_ / 2;
  unsigned byte = 0;
  double weakest = margin(start + half, half);
  for (int k = 1; k <= 8; ++k) {
    const double t = start + (k + 0.5) * period_;
    if (levelat(t)) byte |= 1u << (k - 1);
    weakest = std::min(weakest, margin(t, half));
  }
  if (!levelat(stop)) ++record_.framing_errors;
  weakest = std::min(weakest, margin(stop, half));
  record_.margin = std::min(record_.margin, weakest);
  record_.bytes.push_back(static_cast<unsigned char>(byte));
  record_.end_seconds = start + 10 * period_;
  laststart_ = start;
  readyfrom_ = stop;
  if (record_.bytes.size() >= kMaxRecordBytes) endrecord();
  return true;
}

void PokeyReceiver::endrecord() {
  // Every edge up to the last stop bit's sample is the record's; the
  // pieces handed out start with a change to space and end with one back
  // to mark.
  std::size_t n = 0;
  while (n < edges_.size() && edges_[n].at <= readyfrom_) ++n;
  std::size_t kept = n;
  if (kept > 0 && !edges_[kept - 1].mark) --kept;
  record_.edges_seconds.clear();
  for (std::size_t j = 0; j < kept; ++j)
    record_.edges_seconds.push_back(edges_[j].at);
  if (record_.framing_errors > 0 || record_.clicks > 0)
    record_.status = ScanRecord::Status::kUnreadable;
  else if (iscassetterecord(record_.bytes))
    record_.status = ScanRecord::Status::kGood;
  else
    record_.status = ScanRecord::Status::kChecksum;
  if (record_.end_seconds < record_.start_seconds)
    record_.end_seconds = readyfrom_;
  // The tape's rate over the whole record, from start bit to start bit
  // (the speed bytes' edges alone move with the decoder's jitter).
  if (record_.bytes.size() > 3 && laststart_ > recordstart_)
    record_.baud = 10.0 * static_cast<double>(record_.bytes.size() - 1) /
                   (laststart_ - recordstart_);
  sink_.record(record_);
  lastend_ = kept > 0 ? std::max(record_.end_seconds, edges_[kept - 1].at)
                      : record_.end_seconds;
  // A trailing change to space stays for what follows.
  if (kept > 0) levelbefore_ = edges_[kept - 1].mark;
  edges_.erase(edges_.begin(), edges_.begin() + static_cast<long>(kept));
  searchfrom_ = 0;
  state_ = State::kIdle;
  record_ = ScanRecord();
}

// Other signal out: once the level has rested at mark, or when too much of
// it waits, or (all) at the end.  Only edges no record can start from.
void PokeyReceiver::flushsignal(bool all) {
  std::size_t n = std::min(searchfrom_, edges_.size());
  if (all) n = edges_.size();
  if (n == 0) return;
  const bool quiet = n == edges_.size() && edges_[n - 1].mark &&
                     known_ - edges_[n - 1].at >= kSignalQuietSeconds;
  if (!all && !quiet && n < kMaxSignalEdges) return;
  // Whole space-mark pairs from the front.
  if (n % 2 != 0) --n;
  if (n == 0) return;
  std::vector<double> times;
  for (std::size_t j = 0; j < n; ++j) times.push_back(edges_[j].at);
  // A piece cut for length (signal that goes on, a fast tape's block) is
  // followed by the next with a gap of one mark run, which ScanImage joins
  // back (pieces closer than 50 ms are one).
  sink_.signal(times.front() - lastend_, times);
  lastend_ = times.back();
  lastclick_ = times.back();
  levelbefore_ = edges_[n - 1].mark;
  edges_.erase(edges_.begin(), edges_.begin() + static_cast<long>(n));
  searchfrom_ -= std::min(searchfrom_, n);
}

RecorderDemodulator::RecorderDemodulator(unsigned rate_hz,
                                         const RecorderParams &params,
                                         ScanSink &sink)
    : rate_(rate_hz), decoder_(rate_hz, params), receiver_(sink) {}

void RecorderDemodulator::feed(const float *samples, std::size_t count) {
  decoder_.feed(samples, count, receiver_);
}

void RecorderDemodulator::finish() {
  // The tape plays on past the recording's end: blank tape, which lets the
  // filters give out what they still hold.
  const std::vector<float> blank(
      static_cast<std::size_t>(kRunOutSeconds * rate_), 0.0f);
  decoder_.feed(blank.data(), blank.size(), receiver_);
  receiver_.finish(static_cast<double>(decoder_.samples()) / rate_);
}
