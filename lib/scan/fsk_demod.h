// FSK demodulator: cassette audio back into records and signal lengths.
//
// Samples (at any rate at which both tones lie below half the rate, any
// level, either polarity) go in block by block; what comes out, in tape order, is
//
//   - every record: a run of bytes found by its speed bytes $55 $55 (ten
//     bits a byte: a start bit of space, eight data bits low bit first, a
//     stop bit of mark), with the tone before it (the gap), its measured
//     bit rate, its weakest bit's margin and its status;
//   - every other stretch of signal (a tone change that starts no record)
//     as the times of its tone changes, so nothing on the tape is lost.
//
// doc/tapescan.md says how each bit is decided and why.  In short: the
// audio is high-passed, correlated over about 0.75 ms with both tones (a
// window in which the two tones are orthogonal), and the difference of the
// two magnitudes over their sum is the soft line level, from -1 (space) to
// +1 (mark), 0 where no tone is present.  A record starts at 21 evenly
// spaced tone changes (the two speed bytes and the next start bit), which
// give its bit period; each byte is timed from its own start-bit edge, each
// bit decided by both tones' correlation over the whole bit, at the tones
// the record's speed puts them.  A record ends where no start bit follows
// for 20 bit periods.
//
// Memory is fixed by the rate, not by the recording's length; nothing here
// prints.
#ifndef TAPEFAB_FSK_DEMOD_H_
#define TAPEFAB_FSK_DEMOD_H_

#include <complex>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// The standard tones: POKEY's two-tone mode as the OS sets it up.
const double kScanMarkHz = 5327;
const double kScanSpaceHz = 3995;

struct ScanRecord {
  enum class Status {
    kGood,        // $55 $55 first, the last byte the checksum of the others
    kChecksum,    // every byte framed, but the sum or speed bytes are wrong
    kUnreadable,  // bytes without a start or stop bit, tone lost
  };
  Status status = Status::kGood;
  std::vector<unsigned char> bytes;
  double start_seconds = 0;  // the first start bit's edge
  double end_seconds = 0;    // the end of the last stop bit
  double gap_seconds = 0;    // tone (or silence) since the previous piece
  double baud = 0;           // bits a second, over the whole record
  double margin = 0;         // the weakest bit's soft level, 0 to 1
  unsigned framing_errors = 0;
  // Bits whose tones fell far below the record's usual strength: in a
  // dropout, where the machine would most likely misread them, even when
  // the bytes came out right (the status then stays good).
  unsigned dropouts = 0;
  // Through the recorder model: level changes in the gap just before the
  // record, where the OS is already listening for its first start bit and
  // would start timing the speed bytes from one (the record is then not
  // good).
  unsigned clicks = 0;
  // For a record that is not good: the times of its tone changes, the
  // first a change to space, the last back to mark (as for signal pieces).
  std::vector<double> edges_seconds;
};

// A turbo block found in other signal (turbo_scan.h): its level's runs
// read as the turbo loader reads them.
struct TurboBlock {
  double start_seconds = 0;  // its first change to space
  double end_seconds = 0;    // the change to mark that ends its bits
  double gap_seconds = 0;    // since the previous piece
  // Every whole byte read up to its end: where a block runs into noise (a
  // recording's end) a few more than the block's (turbolength).
  std::vector<unsigned char> bytes;
  double bits = 0;        // a second, timed on its pilot
  // For each byte, its weakest run's margin up to the byte's last bit
  // (TurboRead::margins), from 0 to 1.
  std::vector<double> margins;
  // Its tone changes (the first to space, the last back to mark), as for
  // signal pieces.
  std::vector<double> edges_seconds;
};

class ScanSink {
 public:
  virtual ~ScanSink() = default;
  virtual void record(const ScanRecord &record) = 0;
  // A turbo block (from a TurboFinder in front of the sink); by default
  // the signal it is.
  virtual void turbo(const TurboBlock &block) {
    signal(block.gap_seconds, block.edges_seconds);
  }
  // Signal that is no record: `gap_seconds` of tone or silence, then the
  // tone changes at `edges_seconds` (an even number: the first to space,
  // the last back to mark).
  virtual void signal(double gap_seconds,
                      const std::vector<double> &edges_seconds) = 0;
  // The recording ended `gap_seconds` after the last piece.
  virtual void end(double gap_seconds) = 0;
};

// Audio at a rate below 22050 Hz (down to one above twice the mark tone),
// brought to 22050 Hz or more by a whole factor, so that the demodulator
// works as at the rates it was made for: the samples with zeros between
// them, through a low-pass at half the input rate (a Kaiser-windowed sinc,
// applied phase by phase).  Below 22050 Hz a real tone near half the rate
// has its mirror image (at the rate less the tone) within a few hundred
// hertz of it, which the short correlators cannot tell from the tone; the
// low-pass can.  At 22050 Hz and over, the factor is 1 and nothing is done.
class Upsampler {
 public:
  explicit Upsampler(unsigned rate_hz);

  unsigned factor() const { return factor_; }
  unsigned rate_hz() const { return rate_ * factor_; }  // coming out
  // Input samples the filter holds, and how many output samples the output
  // lags the input by.
  std::size_t taps() const { return taps_; }
  double delay() const { return delay_; }

  // The factor() output samples of one input sample.
  void push(float sample, float *out);

 private:
  unsigned rate_;
  unsigned factor_ = 1;
  std::size_t taps_ = 0;
  double delay_ = 0;
  std::vector<float> coefficients_;  // factor_ phases of taps_ each
  std::vector<float> history_;       // the last taps_ inputs, twice over
  std::size_t at_ = 0;
};

// A second-order filter section (direct form I), its coefficients
// normalised so that a0 is 1.
struct Biquad {
  double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double step(double x) {
    const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

// The front end alone: filter and tone correlators.  Also used to choose
// the channel that carries the stronger signal.
class ToneCorrelator {
 public:
  explicit ToneCorrelator(unsigned rate_hz);

  struct Output {
    double mark;      // magnitude of the mark tone over the window
    double space;     // of the space tone
    double power;     // sum of the squared filtered samples in the window
    double filtered;  // the sample after the high-pass
  };
  Output push(float sample);

  // Samples in the correlation window.
  unsigned window_samples() const { return window_; }

 private:
  // push, kept inline in the demodulator's loop over every sample (a call
  // a sample would cost a tenth of its time).
  friend class FskDemodulator;
  [[gnu::always_inline]] inline Output correlate(float sample);

  Biquad highpass_[2];
  unsigned window_;
  std::uint32_t markstep_, spacestep_;
  std::uint32_t markphase_ = 0, spacephase_ = 0;
  std::vector<std::complex<double>> marks_, spaces_;
  std::vector<double> powers_;
  std::complex<double> marksum_, spacesum_;
  double powersum_ = 0;
  std::size_t at_ = 0;
};

class FskDemodulator {
 public:
  FskDemodulator(unsigned rate_hz, ScanSink &sink);

  void feed(const float *samples, std::size_t count);
  // The recording ended: a record under way ends, every piece goes out.
  void finish();

 private:
  struct Edge {
    double at;     // in soft-level samples
    bool falling;  // to space
  };
  void run(const float *samples, std::size_t count);
  // Inline in run, the one loop over every sample.
  [[gnu::always_inline]] inline void step(float sample);
  void onedge(const Edge &edge);
  bool findsync();
  void decodebytes();
  void resync(double at);
  double bitlevel(double from, double to, double *strength = nullptr) const;
  bool findstep(double expected, double period, double &at) const;
  enum class Framing { kByte, kNoStart, kNoStop, kWait };
  Framing decodebyte(double start, bool refine);
  void afterbyte(Framing framing, double start);
  void endrecord(double end);
  void flushsignal(double before);
  double soft(std::uint64_t n) const { return soft_[n & softmask_]; }
  double seconds(double samples) const;


  Upsampler upsampler_;
  std::vector<float> upsampled_;
  unsigned rate_;  // after the upsampler: all samples below are at it
  ScanSink &sink_;
  ToneCorrelator correlator_;
  double delay_;        // soft-level samples behind the audio
  double toneweight_;   // of a sample in the smoothed tone and power
  unsigned smoothing_;  // samples of the level the speed bytes are found in
  double toneshare_;    // of the power the tones must hold
  double tone_ = 0, power_ = 0;  // smoothed
  // The soft level of the latest samples, a power of two of them (the
  // mask one less), indexed by the sample's number.
  std::size_t softmask_;
  std::vector<float> soft_;
  // The filtered audio where a tone is present (0 elsewhere), for the bit
  // decisions, and the tones' phase steps a sample.
  std::vector<float> audio_;
  std::uint32_t markstep_, spacestep_;
  std::uint64_t n_ = 0;       // soft-level samples so far
  double audioend_ = 1e300;   // the recording's end, once known
  double quietfrom_ = 1e300;  // and where the soft level passes it

  // The line level with hysteresis and its last zero crossings.
  bool mark_ = true;
  double previous_ = 0;
  double lastzero_ = 0;
  // Since the last change to space: samples of space tone, and samples
  // without a tone in a row (a change to space the tone stopping made is
  // taken back).
  double spaceheardsamples_, tonegonesamples_;
  unsigned spaceheard_ = 0, tonegone_ = 0;

  // The smoothed level and its edges, for finding speed bytes.
  double smoothsum_ = 0, smoothprevious_ = 0, smoothzero_ = 0;
  bool smoothmark_ = true;
  void onsyncedge(const Edge &edge);
  // The latest of them.
  std::deque<Edge> history_;
  // Edges not yet handed out: other signal, or the record under way.
  std::vector<Edge> pending_;
  double lastend_ = 0;  // where the last piece handed out ended

  // The record under way.
  bool inrecord_ = false;
  ScanRecord record_;
  double period_ = 0;       // samples a bit, tracked
  double strength_ = 0;     // the tones' usual strength in this record
  double recordstart_ = 0;  // first start-bit edge
  double nextstart_ = 0;    // expected start of the next byte
  double laststart_ = 0;    // start of the last byte decoded
  bool hunting_ = false;    // no start bit where one was due
  double huntfrom_ = 0;
  bool resynced_ = false;  // the next byte's start was found by hunting
};

// The checksum of a record: 8-bit sum with end-around carry.
unsigned char recordchecksum(const unsigned char *bytes, std::size_t count);

#endif  // TAPEFAB_FSK_DEMOD_H_
