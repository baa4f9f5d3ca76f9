#include "fsk_demod.h"

#include <algorithm>
#include <cmath>

namespace {

const double kPi = 3.14159265358979323846;

// The high-pass in front of the correlators: fourth-order Butterworth at
// 2 kHz, two octaves below the space tone, so that hum, rumble and DC are
// gone (50 Hz comes out some 130 dB down) while both tones pass within
// 0.02 dB.
const double kHighpassHz = 2000;
const double kButterworthQ[2] = {0.54119610, 1.30656296};

// The correlation window: 1 / (mark - space) seconds, 0.75 ms, in which
// the two tones are orthogonal: a steady space tone gives no mark output
// and the other way round.  It is also short enough (0.45 of a bit at 600
// baud) to keep the soft level's edges sharp; the bits themselves are
// decided over the whole bit (bitlevel).
const double kWindowSeconds = 1.0 / (kScanMarkHz - kScanSpaceHz);

// A tone is present when the two correlators hold at least this share of
// the window's power, both smoothed over about a millisecond: 1 for a clean
// tone, about 4 / window samples for white noise (0.12 at 44100 Hz, 0.24 at
// 22050 Hz), so the share asked is twice the noise's, and at least 0.25.
// Without a tone, the line level keeps its state: hiss between programs
// makes no edges.  Below a floor far under any recording's hiss (digital
// silence) the soft level itself is 0.
const double kToneShareMin = 0.25;
const double kToneShareNoise = 8;  // over the window's samples
const double kToneSmoothingSeconds = 0.001;
const double kSilentPower = 1e-9;  // mean square a sample, about -90 dBFS

// The line level flips at a soft level of +-0.25: clear of the noise that
// a tone at 0 dB SNR leaves on it, well inside a bit's +-1.
const double kHysteresis = 0.25;

// Bit rates a record may have: 600 and 720 baud and well beyond a tape
// running 20 % slow or fast.
const double kMinBaud = 400;
const double kMaxBaud = 1000;

// Speed bytes: 55 55 and the next start bit are 21 tone changes one bit
// apart, each within 30 % of a bit of where the average puts it.
const int kSyncEdges = 21;
const double kSyncSlack = 0.3;
// And mark before them, on average at least this soft level over this many
// bits: records lie behind gaps of 100 ms and more, while inside a record
// no 20 bits are mostly mark (a byte holds a start bit of space).
const double kSyncLeadBits = 20;
const double kSyncLeadLevel = 0.1;

// The level the speed bytes are looked for in is smoothed over this long,
// and flips at a smaller level (+-0.1): the smoothing has taken most noise
// off it, and a tape far off speed gives a weaker level.
const double kSyncSmoothingSeconds = 0.0004;
const double kSyncHysteresis = 0.1;

// Runs shorter than this (0.6 of a bit at 1000 baud) are noise.
const double kGlitchSeconds = 0.0006;

// A change to space with less space tone than this after it, and then no
// tone for kToneGoneSeconds, is the tone stopping, not a space.
const double kSpaceHeardSeconds = 0.0005;
const double kToneGoneSeconds = 0.001;

// A record ends where no start bit comes for this many bit periods.
const double kEndBits = 20;

// A start-bit edge is believed when the soft level falls by at least this
// much across it (2 for clean tones); a weaker step keeps the byte on the
// clock of the bytes before it.
const double kEdgeStep = 0.5;

// A start bit is space by at least this much: the level of a start bit in
// silence, or in the ringing after a recording stops, is near 0 however
// the sign falls.
const double kStartLevel = 0.1;
// A bit whose tones together are weaker than this part of the record's
// usual strength lies in a dropout: the machine's comparator sees noise
// there, so the record is damaged even when the bits came out right.
const double kDropoutStrength = 0.2;
// How fast the record's usual strength follows its bytes.
const double kStrengthTracking = 0.1;

// A byte's own length may differ this much from the tracked period; its
// bits are spaced this far from the tracked period towards it.
const double kByteSlack = 0.1;
const double kByteLength = 0.5;

// The bit period follows each byte's measured length this fast.
const double kPeriodTracking = 0.2;

// Signal pieces go out after this much steady tone (or this many edges),
// so that memory stays bounded.
const double kSignalFlushSeconds = 0.1;
const std::size_t kSignalFlushEdges = 30000;

// A lone space shorter than this (0.3 of a bit at 600 baud) in the middle
// of tone is a click, not signal.
const double kClickSeconds = 0.0005;

// No record is longer than a CAS chunk can hold.
const std::size_t kMaxRecordBytes = 65535;

// Audio below this rate goes through the upsampler (Upsampler): at 22050
// Hz and over the mark tone has four samples a cycle or more, which the
// correlators below were made for.
const unsigned kDirectRate = 22050;
// Its low-pass: a transition up to this wide (from a tone as high as
// half the rate less half of it to its mirror image), this far down, and
// no longer than this many input samples, which bounds the work a sample
// (from about 10700 Hz down, the filter is the shorter for it and keeps
// the mirror image out less).
const double kUpsampleTransitionHz = 2000;
const double kUpsampleStopDb = 60;
const std::size_t kUpsampleMaxTaps = 640;

// The soft level and the audio are kept for this long (as a power of two
// of samples): far more than the most any decision looks back, the 20
// bits of mark before a record's speed bytes and the speed bytes
// themselves (0.1 s at 400 baud).
const double kSoftSeconds = 0.68;
std::size_t softlength(unsigned rate_hz) {
  std::size_t n = 1;
  while (static_cast<double>(n) < kSoftSeconds * rate_hz) n *= 2;
  return n;
}

// Phase of a 32-bit accumulator to complex exponentials.
const unsigned kTableBits = 12;
std::vector<std::complex<double>> maketable() {
  std::vector<std::complex<double>> table(1u << kTableBits);
  for (std::size_t i = 0; i < table.size(); ++i)
    table[i] = std::polar(1.0, -2 * kPi * i / table.size());
  return table;
}
const std::vector<std::complex<double>> &rotations() {
  static const std::vector<std::complex<double>> table = maketable();
  return table;
}

std::uint32_t phasestep(double hz, unsigned rate_hz) {
  return static_cast<std::uint32_t>(std::llround(hz / rate_hz * 4294967296.0));
}

}  // namespace

unsigned char recordchecksum(const unsigned char *bytes, std::size_t count) {
  unsigned sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sum += bytes[i];
    if (sum > 255) sum -= 255;
  }
  return static_cast<unsigned char>(sum);
}

ToneCorrelator::ToneCorrelator(unsigned rate_hz)
    : window_(static_cast<unsigned>(
          std::max(4L, std::lround(kWindowSeconds * rate_hz)))),
      markstep_(phasestep(kScanMarkHz, rate_hz)),
      spacestep_(phasestep(kScanSpaceHz, rate_hz)),
      marks_(window_),
      spaces_(window_),
      powers_(window_) {
  // The RBJ cookbook's high-pass sections.
  const double w = 2 * kPi * kHighpassHz / rate_hz;
  for (int i = 0; i < 2; ++i) {
    const double alpha = std::sin(w) / (2 * kButterworthQ[i]);
    const double a0 = 1 + alpha;
    Biquad &f = highpass_[i];
    f.b0 = (1 + std::cos(w)) / 2 / a0;
    f.b1 = -(1 + std::cos(w)) / a0;
    f.b2 = f.b0;
    f.a1 = -2 * std::cos(w) / a0;
    f.a2 = (1 - alpha) / a0;
  }
}

ToneCorrelator::Output ToneCorrelator::push(float sample) {
  return correlate(sample);
}

ToneCorrelator::Output ToneCorrelator::correlate(float sample) {
  const double x = highpass_[1].step(highpass_[0].step(sample));
  const auto &table = rotations();
  const std::complex<double> m = x * table[markphase_ >> (32 - kTableBits)];
  const std::complex<double> s = x * table[spacephase_ >> (32 - kTableBits)];
  markphase_ += markstep_;
  spacephase_ += spacestep_;
  marksum_ += m - marks_[at_];
  spacesum_ += s - spaces_[at_];
  powersum_ += x * x - powers_[at_];
  marks_[at_] = m;
  spaces_[at_] = s;
  powers_[at_] = x * x;
  if (++at_ == window_) at_ = 0;
  return {std::abs(marksum_), std::abs(spacesum_), std::max(powersum_, 0.0), x};
}

Upsampler::Upsampler(unsigned rate_hz) : rate_(std::max(rate_hz, 1u)) {
  if (rate_ >= kDirectRate) return;
  factor_ = (kDirectRate + rate_ - 1) / rate_;
  // The low-pass: cut off at half the input rate, where a tone and its
  // mirror image lie the same distance away, with the transition as wide
  // as the mark tone leaves (up to kUpsampleTransitionHz) and stopping
  // kUpsampleStopDb down.
  const double out = static_cast<double>(rate_) * factor_;
  const double transition = std::min(
      kUpsampleTransitionHz, std::max(1.0, rate_ - 2 * kScanMarkHz));
  // Kaiser's estimates of the length and the window's shape.
  const double length = (kUpsampleStopDb - 7.95) /
                        (2.285 * 2 * kPi * transition / out);
  taps_ = std::min<std::size_t>(
      kUpsampleMaxTaps,
      std::max<std::size_t>(4, static_cast<std::size_t>(
                                   std::ceil(length / factor_))));
  const std::size_t n = taps_ * factor_;
  const double beta = 0.1102 * (kUpsampleStopDb - 8.7);
  const auto bessel = [](double x) {  // I0, by its series
    double sum = 1, term = 1;
    for (int k = 1; k < 50; ++k) {
      term *= (x / (2 * k)) * (x / (2 * k));
      sum += term;
    }
    return sum;
  };
  const double cutoff = rate_ / 2.0 / out;  // of the output rate
  const double middle = (static_cast<double>(n) - 1) / 2;
  coefficients_.assign(n, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) - middle;
    const double sinc = t == 0 ? 1 : std::sin(2 * kPi * cutoff * t) /
                                         (2 * kPi * cutoff * t);
    const double r = t / (middle + 0.5);
    const double window = bessel(beta * std::sqrt(std::max(0.0, 1 - r * r))) /
                          bessel(beta);
    // A gain of the factor makes up for the zeros put in; phase p holds
    // the taps p, p + factor, ...
    coefficients_[(i % factor_) * taps_ + i / factor_] = static_cast<float>(
        factor_ * 2 * cutoff * sinc * window);
  }
  delay_ = middle;
  history_.assign(2 * taps_, 0.0f);
}

void Upsampler::push(float sample, float *out) {
  // The newest input first: history_[at_ .. at_ + taps_).
  at_ = at_ == 0 ? taps_ - 1 : at_ - 1;
  history_[at_] = sample;
  history_[at_ + taps_] = sample;
  const float *x = &history_[at_];
  for (unsigned p = 0; p < factor_; ++p) {
    const float *h = &coefficients_[p * taps_];
    float sum = 0;
    for (std::size_t j = 0; j < taps_; ++j) sum += h[j] * x[j];
    out[p] = sum;
  }
}

FskDemodulator::FskDemodulator(unsigned rate_hz, ScanSink &sink)
    : upsampler_(rate_hz),
      upsampled_(upsampler_.factor()),
      rate_(upsampler_.rate_hz()),
      sink_(sink),
      correlator_(rate_),
      delay_(correlator_.window_samples() / 2.0 + upsampler_.delay()),
      toneweight_(1 / (kToneSmoothingSeconds * rate_)),
      smoothing_(std::max(1u, static_cast<unsigned>(std::lround(
                                  kSyncSmoothingSeconds * rate_)))),
      toneshare_(std::max(kToneShareMin,
                          kToneShareNoise / correlator_.window_samples())),
      softmask_(softlength(rate_) - 1),
      soft_(softmask_ + 1, 0.0f),
      audio_(softmask_ + 1, 0.0f),
      markstep_(phasestep(kScanMarkHz, rate_)),
      spacestep_(phasestep(kScanSpaceHz, rate_)),
      spaceheardsamples_(kSpaceHeardSeconds * rate_),
      tonegonesamples_(kToneGoneSeconds * rate_) {
  lastend_ = delay_;
}

double FskDemodulator::seconds(double samples) const {
  return (samples - delay_) / rate_;
}

void FskDemodulator::feed(const float *samples, std::size_t count) {
  if (upsampler_.factor() == 1) {
    run(samples, count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    upsampler_.push(samples[i], upsampled_.data());
    run(upsampled_.data(), upsampled_.size());
  }
}

// The one loop over step (which the compiler then keeps inline).
void FskDemodulator::run(const float *samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) step(samples[i]);
}

void FskDemodulator::step(float sample) {
  const ToneCorrelator::Output o = correlator_.correlate(sample);
  const double window = correlator_.window_samples();
  const double tone = o.mark * o.mark + o.space * o.space;
  tone_ += toneweight_ * (tone - tone_);
  power_ += toneweight_ * (window * o.power / 2 - power_);
  const bool silent = o.power <= kSilentPower * window;
  const bool present = !silent && tone_ > toneshare_ * power_ &&
                       static_cast<double>(n_) < quietfrom_;
  const double level = present ? (o.mark - o.space) / (o.mark + o.space) : 0;
  soft_[n_ & softmask_] = static_cast<float>(level);
  audio_[n_ & softmask_] = !silent && static_cast<double>(n_) < audioend_
                               ? static_cast<float>(o.filtered)
                               : 0.0f;

  // The line level, its edges placed at the zero crossing before the flip.
  const double now = static_cast<double>(n_);
  if ((previous_ >= 0) != (level >= 0))
    lastzero_ = now - 1 + previous_ / (previous_ - level);
  previous_ = level;
  ++n_;
  // A flip needs the level past the threshold, with a tone.
  if (present && (mark_ ? level < -kHysteresis : level > kHysteresis)) {
    mark_ = !mark_;
    onedge({lastzero_, !mark_});
    spaceheard_ = 0;
    tonegone_ = 0;
  } else if (!mark_) {
    // A change to space that hardly any space tone follows before the tone
    // is gone is the tone stopping (its last moments leak into the space
    // correlator), not a space: it is taken back.
    if (present) {
      tonegone_ = 0;
      if (level < -kHysteresis) ++spaceheard_;
    } else if (++tonegone_ > tonegonesamples_ &&
               spaceheard_ < spaceheardsamples_) {
      mark_ = true;
      if (!pending_.empty() && pending_.back().falling) pending_.pop_back();
    }
  }

  // The speed bytes are looked for in the level smoothed over a few tenths
  // of a millisecond, which noise flips far less often; its edges are late
  // by half the smoothing, taken off again.
  smoothsum_ += level - (n_ > smoothing_ ? soft(n_ - 1 - smoothing_) : 0.0);
  const double smooth = smoothsum_ / smoothing_;
  if ((smoothprevious_ >= 0) != (smooth >= 0))
    smoothzero_ = now - 1 + smoothprevious_ / (smoothprevious_ - smooth) -
                  (smoothing_ - 1) / 2.0;
  smoothprevious_ = smooth;
  if (present &&
      (smoothmark_ ? smooth < -kSyncHysteresis : smooth > kSyncHysteresis)) {
    smoothmark_ = !smoothmark_;
    onsyncedge({smoothzero_, !smoothmark_});
  }

  if (inrecord_) {
    decodebytes();
  } else if (mark_ && !pending_.empty() &&
             (now - pending_.back().at > kSignalFlushSeconds * rate_ ||
              pending_.size() > kSignalFlushEdges)) {
    flushsignal(now);
  }
}

void FskDemodulator::onedge(const Edge &edge) {
  if (!inrecord_) {
    // Other signal starts with a change to space.
    if (!pending_.empty() || edge.falling) pending_.push_back(edge);
    return;
  }
  pending_.push_back(edge);
  if (hunting_ && edge.falling && edge.at > huntfrom_) resync(edge.at);
}

void FskDemodulator::onsyncedge(const Edge &edge) {
  // A run shorter than any bit is noise: it and the edge before it are
  // taken back.
  if (!history_.empty() &&
      edge.at - history_.back().at < kGlitchSeconds * rate_) {
    history_.pop_back();
  } else {
    history_.push_back(edge);
    if (history_.size() > kSyncEdges + 1) history_.pop_front();
  }
  if (!inrecord_ && findsync()) decodebytes();
}

// A start bit after all, late: the byte clock slipped or a bit was lost.
// Reads on from it (a framing error once a byte is there).
void FskDemodulator::resync(double at) {
  hunting_ = false;
  resynced_ = true;
  nextstart_ = at;
}

bool FskDemodulator::findsync() {
  if (history_.size() < static_cast<std::size_t>(kSyncEdges)) return false;
  const std::size_t first = history_.size() - kSyncEdges;
  const Edge &start = history_[first];
  if (!start.falling) return false;
  const double span = history_.back().at - start.at;
  const double period = span / (kSyncEdges - 1);
  if (period < rate_ / kMaxBaud || period > rate_ / kMinBaud) return false;
  // Least squares: at = t0 + i * period, i = 0..20.
  double sumi = 0, sumt = 0, sumii = 0, sumit = 0;
  for (int i = 0; i < kSyncEdges; ++i) {
    const double t = history_[first + i].at - start.at;
    if (i > 0) {
      const double step = t - (history_[first + i - 1].at - start.at);
      if (std::fabs(step - period) > kSyncSlack * period) return false;
    }
    sumi += i;
    sumt += t;
    sumii += static_cast<double>(i) * i;
    sumit += i * t;
  }
  const double n = kSyncEdges;
  const double fitted = (n * sumit - sumi * sumt) / (n * sumii - sumi * sumi);
  const double t0 = start.at + (sumt - fitted * sumi) / n;
  // Mostly mark before the speed bytes (noise may have made edges there).
  double lead = 0;
  const auto leadfrom = static_cast<std::int64_t>(t0 - kSyncLeadBits * fitted);
  const auto leadto = static_cast<std::int64_t>(t0 - fitted);
  for (std::int64_t i = std::max<std::int64_t>(leadfrom, 0); i < leadto; ++i)
    lead += soft(static_cast<std::uint64_t>(i));
  if (lead < kSyncLeadLevel * static_cast<double>(leadto - leadfrom))
    return false;

  // The tones move with the tape's speed: the bit decisions correlate
  // with them where the record's rate says they are, taking whichever of
  // the standard rates as the one it was written at.
  // the standard rates gives the clearer speed bytes as the one it was
  // written at (a tape at 660 baud may be 600 fast or 720 slow).
  const double baud = rate_ / fitted;
  double clearest = -1;
  std::uint32_t mark = 0, space = 0;
  for (double standard : {600.0, 720.0}) {
    markstep_ = phasestep(kScanMarkHz * baud / standard, rate_);
    spacestep_ = phasestep(kScanSpaceHz * baud / standard, rate_);
    const double offset = (correlator_.window_samples() - 1) / 2.0;
    double clarity = 0;
    for (int bit = 0; bit < 2 * 10; ++bit) {
      const double from = t0 - offset + (bit + 0.05) * fitted;
      const double level = bitlevel(from, from + 0.9 * fitted);
      clarity += bit % 2 == 0 ? -level : level;  // 0 1 0 1 ...
    }
    if (clarity > clearest) {
      clearest = clarity;
      mark = markstep_;
      space = spacestep_;
    }
  }
  markstep_ = mark;
  spacestep_ = space;

  // Whatever came before the record is other signal.
  flushsignal(start.at - 0.5);
  inrecord_ = true;
  hunting_ = false;
  resynced_ = false;
  record_ = ScanRecord();
  period_ = fitted;
  recordstart_ = t0;
  laststart_ = t0;
  // The first byte where the speed bytes' edges put it.  Without its start
  // bit (the edges were there, the bit decision does not see space) the
  // record reads on from their clock, a byte lost: a framing error, for
  // the speed bytes are not whole.
  const Framing framing = decodebyte(t0, false);
  if (framing == Framing::kNoStart) {
    ++record_.framing_errors;
    nextstart_ = t0 + 10 * period_;
  } else {
    afterbyte(framing, t0);
  }
  return true;
}

void FskDemodulator::decodebytes() {
  while (inrecord_) {
    if (hunting_) {
      if (static_cast<double>(n_) > huntfrom_ + kEndBits * period_)
        endrecord(laststart_ + 10 * period_);
      return;
    }
    if (static_cast<double>(n_) < nextstart_ + 11.5 * period_ + 2) return;
    const double start = nextstart_;
    const Framing framing = decodebyte(start, true);
    if (framing == Framing::kWait) return;
    afterbyte(framing, start);
    if (record_.bytes.size() >= kMaxRecordBytes) {
      endrecord(laststart_ + 10 * period_);
    }
  }
}

// After a byte whose start bit was expected at `start`: the framing error
// it makes, and a hunt for the next start bit when it was not whole.
void FskDemodulator::afterbyte(Framing framing, double start) {
  // A byte found by hunting, or one without its stop bit, is a framing
  // error; a missing start bit only once a byte follows (or it is the
  // record's end).
  if ((resynced_ && framing != Framing::kNoStart) ||
      framing == Framing::kNoStop)
    ++record_.framing_errors;
  resynced_ = false;
  if (framing == Framing::kByte) return;
  // Hunt for the next start bit, as a UART does: after a missing start bit
  // from half a bit on, after a missing stop bit from its middle.  It may
  // have come already.
  hunting_ = true;
  huntfrom_ = framing == Framing::kNoStart ? start + period_ / 2
                                           : laststart_ + 9.5 * period_;
  for (const Edge &edge : pending_)
    if (edge.falling && edge.at > huntfrom_) {
      resync(edge.at);
      break;
    }
}

// Decides one byte whose start bit is expected at `start` (in soft-level
// samples).  With `refine`, the start-bit edge is looked for within half a
// bit of there first.  A byte without its stop bit is kept, and said so.
// The falling step from a stop bit to a start bit expected at `expected`
// (soft-level samples), looked for within half a bit: the point where the
// sum of the soft level from the stop bit's start on is largest (a matched
// filter for a step).  False when the level falls by less than kEdgeStep
// across it.
bool FskDemodulator::findstep(double expected, double period,
                              double &at) const {
  const auto lo = static_cast<std::int64_t>(std::floor(expected - period / 2));
  const auto hi = static_cast<std::int64_t>(std::ceil(expected + period / 2));
  const auto from = static_cast<std::int64_t>(std::floor(expected - period));
  double sum = 0, best = -1e30;
  std::int64_t found = lo;
  for (std::int64_t i = std::max<std::int64_t>(from, 0); i <= hi; ++i) {
    if (i >= lo && sum > best) {
      best = sum;
      found = i;
    }
    sum += soft(static_cast<std::uint64_t>(i));
  }
  const auto half = std::max<std::int64_t>(1, std::llround(period / 2));
  double before = 0, after = 0;
  for (std::int64_t i = 0; i < half; ++i) {
    if (found - 1 - i >= 0)
      before += soft(static_cast<std::uint64_t>(found - 1 - i));
    after += soft(static_cast<std::uint64_t>(found + i));
  }
  if ((before - after) / half < kEdgeStep) return false;
  at = found - 0.5;
  return true;
}

FskDemodulator::Framing FskDemodulator::decodebyte(double start, bool refine) {
  double at = 0;
  if (refine && findstep(start, period_, at)) start = at;
  // The byte's own length, from its start bit to the next byte's, when one
  // follows: wow and flutter change the speed within a record faster than
  // the period follows from byte to byte.  Half way to it: a step found in
  // noise is off by a few samples, which a whole byte's length multiplies.
  double period = period_;
  if (findstep(start + 10 * period_, period_, at) &&
      std::fabs((at - start) / 10 - period_) < kByteSlack * period_)
    period += kByteLength * ((at - start) / 10 - period);

  // Each bit: both tones correlated over the whole bit (less a twentieth
  // of a bit at each end, for the timing's jitter), where the audio lies half a
  // window before the soft level; the level is their magnitudes' difference
  // over their sum.
  const double offset = (correlator_.window_samples() - 1) / 2.0;
  const double guard = period / 20;
  double levels[10], strengths[10], strength = 0;
  for (int bit = 0; bit < 10; ++bit) {
    const double from = start - offset + bit * period + guard;
    levels[bit] = bitlevel(from, from + period - 2 * guard, &strengths[bit]);
    strength += strengths[bit] / 10;
  }
  // A start bit where the clock puts one only needs to be space; one
  // found by hunting must be clearly so, not the noise of a tape's end.
  if (levels[0] >= (resynced_ ? -kHysteresis : -kStartLevel))
    return Framing::kNoStart;
  // And it comes from the tone, not from the tone stopping: where the
  // tones have stopped at the start or the stop bit and do not come back
  // in the next byte (silence, hiss, hum or a click after a record's last
  // byte), there is no byte, and the record ends unless a start bit comes
  // back (afterbyte's hunt).  Where they come back, the byte lies in a
  // dropout inside the record, read as any other (and its bits counted).
  if (!record_.bytes.empty() &&
      std::min(strengths[0], strengths[9]) < kDropoutStrength * strength_) {
    if (static_cast<double>(n_) < start + 21.5 * period + 2)
      return Framing::kWait;
    double next = 0;
    for (int bit = 10; bit < 20; ++bit) {
      const double from = start - offset + bit * period + guard;
      double s = 0;
      bitlevel(from, from + period - 2 * guard, &s);
      next += s / 10;
    }
    if (next < kDropoutStrength * strength_) return Framing::kNoStart;
  }

  unsigned byte = 0;
  double weakest = -levels[0];
  for (int bit = 1; bit <= 8; ++bit) {
    if (levels[bit] > 0) byte |= 1u << (bit - 1);
    weakest = std::min(weakest, std::fabs(levels[bit]));
  }
  weakest = std::min(weakest, std::max(levels[9], 0.0));
  if (record_.bytes.empty() || weakest < record_.margin)
    record_.margin = weakest;
  if (record_.bytes.empty()) strength_ = strength;
  bool dropped = false;
  for (int bit = 0; bit < 10; ++bit)
    dropped = dropped || strengths[bit] < kDropoutStrength * strength_;
  if (dropped)
    ++record_.dropouts;
  else
    strength_ += kStrengthTracking * (strength - strength_);
  record_.bytes.push_back(static_cast<unsigned char>(byte));

  // The bit period follows the tape's speed from byte to byte.
  if (record_.bytes.size() > 1 && refine) {
    const double measured = (start - laststart_) / 10;
    if (std::fabs(measured - period_) < 0.1 * period_)
      period_ += kPeriodTracking * (measured - period_);
  }
  laststart_ = start;
  nextstart_ = start + 10 * period_;
  return levels[9] > 0 ? Framing::kByte : Framing::kNoStop;
}

// The soft level of the audio from `from` to `to` (sample positions): the
// magnitudes of both tones' correlations over it, their difference over
// their sum; 0 without a tone.
double FskDemodulator::bitlevel(double from, double to,
                                double *strength) const {
  const auto &table = rotations();
  const auto a = static_cast<std::int64_t>(std::ceil(std::max(from, 0.0)));
  const auto b = static_cast<std::int64_t>(std::floor(to));
  std::complex<double> mark, space;
  for (std::int64_t i = a; i <= b; ++i) {
    const auto n = static_cast<std::uint64_t>(i);
    const double x = audio_[n & softmask_];
    mark +=
        x *
        table[static_cast<std::uint32_t>(n * markstep_) >> (32 - kTableBits)];
    space +=
        x *
        table[static_cast<std::uint32_t>(n * spacestep_) >> (32 - kTableBits)];
  }
  const double m = std::abs(mark), s = std::abs(space);
  if (strength)
    *strength = b >= a ? (m + s) / static_cast<double>(b - a + 1) : 0;
  return m + s > 0 ? (m - s) / (m + s) : 0;
}

void FskDemodulator::endrecord(double end) {
  inrecord_ = false;
  hunting_ = false;
  history_.clear();
  if (record_.bytes.empty()) {
    // Not one byte framed after the speed bytes' edges: no record.  Its
    // tone changes stay pending, to go out as other signal.
    return;
  }
  ScanRecord &r = record_;
  const auto &b = r.bytes;
  const bool framed = r.framing_errors == 0;
  const bool sound = b.size() >= 4 && b[0] == 0x55 && b[1] == 0x55 &&
                     recordchecksum(b.data(), b.size() - 1) == b.back();
  r.status = framed && sound ? ScanRecord::Status::kGood
             : framed        ? ScanRecord::Status::kChecksum
                             : ScanRecord::Status::kUnreadable;
  r.start_seconds = seconds(recordstart_);
  r.end_seconds = seconds(end);
  r.gap_seconds = (recordstart_ - lastend_) / rate_;
  const double average =
      b.size() > 1 ? (laststart_ - recordstart_) / (10.0 * (b.size() - 1))
                   : period_;
  r.baud = rate_ / average;

  // The record's own edges; later ones stay for what follows.  Signal
  // that goes on past its end (a turbo block that started like a record)
  // keeps every change where it was: a record that ends in space ends at
  // the next change back to mark, when it has come.
  std::size_t taken = 0;
  while (taken < pending_.size() && pending_[taken].at <= end) ++taken;
  if (taken % 2 != 0 && taken < pending_.size()) ++taken;
  if (r.status != ScanRecord::Status::kGood) {
    for (std::size_t i = 0; i < taken; ++i)
      r.edges_seconds.push_back(seconds(pending_[i].at));
    if (r.edges_seconds.empty())
      r.edges_seconds.push_back(seconds(recordstart_));
    if (r.edges_seconds.size() % 2 != 0)
      r.edges_seconds.push_back(seconds(end));
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(taken));
  if (!pending_.empty() && !pending_.front().falling)
    pending_.erase(pending_.begin());
  lastend_ = end;
  sink_.record(r);
}

// Hands out the pending edges before `before` as other signal.
void FskDemodulator::flushsignal(double before) {
  std::size_t taken = 0;
  while (taken < pending_.size() && pending_[taken].at < before) ++taken;
  taken -= taken % 2;  // whole space-mark pairs only
  if (taken == 0) return;
  const bool click =
      taken == 2 && pending_[1].at - pending_[0].at < kClickSeconds * rate_;
  if (!click) {
    std::vector<double> edges;
    edges.reserve(taken);
    for (std::size_t i = 0; i < taken; ++i)
      edges.push_back(seconds(pending_[i].at));
    sink_.signal((pending_[0].at - lastend_) / rate_, edges);
    lastend_ = pending_[taken - 1].at;
  }
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(taken));
}

void FskDemodulator::finish() {
  // Silence after the end, so that the soft level catches up with the
  // audio and a record under way ends as at any gap.
  // No tone from the end on: the level is 0 from where the correlation
  // window is half past it, not whatever the filters ring with.
  // The recording's last samples are still in the upsampler (if any):
  // its end comes out that much later.
  audioend_ = static_cast<double>(n_) + upsampler_.delay();
  quietfrom_ = audioend_ + correlator_.window_samples() / 2.0;
  const std::vector<float> zeros(upsampler_.taps(), 0.0f);
  feed(zeros.data(), zeros.size());
  const double tail =
      correlator_.window_samples() + (inrecord_ ? (kEndBits + 22) * period_ : 0);
  const std::vector<float> silence(static_cast<std::size_t>(std::ceil(tail)),
                                   0.0f);
  run(silence.data(), silence.size());
  const double now = static_cast<double>(n_);
  if (inrecord_) {
    endrecord(laststart_ + 10 * period_);
  }
  // A space that lasts to the end ends with the audio.
  if (!mark_ && !pending_.empty())
    pending_.push_back({std::max(pending_.back().at, quietfrom_), false});
  flushsignal(now + 1);
  sink_.end(std::max(0.0, (now - lastend_) / rate_));
}
