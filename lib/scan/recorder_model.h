// A model of the Program Recorder's data decoder and of what the Atari makes
// of its output: what a real machine would receive from a recording.
//
// The recorder never hands the machine the tones.  Its decoder (410, 1010,
// XC12) turns them into a level on the SIO data-in line, stage by stage:
//
//   audio -> clipping amplifier -> two band-pass filters (3995, 5327 Hz)
//         -> a diode-capacitor envelope follower on each -> a comparator
//         -> an RC low-pass -> the output transistor's switching point
//         -> data-in: 1 (mark) or 0 (space)
//
// RecorderDecoder runs those stages a sample at a time (at 88.2 kHz or more:
// a recording at a lower rate is interpolated first, so that the envelope
// followers see the tones' peaks whatever the rate), each with the
// parameter of RecorderParams that sets its behaviour, in physical units.
// The circuit's component values are not published; doc/recorder.md gives
// the nominal set, the range that brackets plausible designs (its corners)
// and why.
//
// PokeyReceiver reads the level as the machine does: the OS times the first
// ten level changes of a record's speed bytes $55 $55 (falling edge to
// falling edge, in VCOUNT line pairs) and sets POKEY's bit rate from them;
// POKEY then receives each byte from its own start-bit edge, sampling the
// line half a bit on and every bit after (8N1, low bit first).  What comes
// out is the same as from the FSK demodulator (ScanSink): records (status
// good when no byte lacked its stop bit and the checksum holds; at 300 to
// 900 baud) and every other stretch of the level as its edges.  A
// stretch too long to hold (a fast tape's block) is handed out in pieces
// of 20000 edges at most, the gap between two of them one mark run.  A
// record's margin is timing margin: how far its worst sample point lies
// from the nearest edge of the level, as a share of half a bit (1 = edges
// exactly on the bit borders).
// A record with other signal in the 0.09 s before it, where the OS is
// already listening, is not good either (ScanRecord::clicks).
//
// Both stream: memory is fixed by the sample rate and the longest record,
// not by the recording's length.  Nothing here prints.
#ifndef TAPEFAB_RECORDER_MODEL_H_
#define TAPEFAB_RECORDER_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "fsk_demod.h"

struct RecorderParams {
  std::string name;
  // The clipping amplifier: gain before its diodes limit the swing.  A tone
  // this many dB under full scale just reaches the clipped level.
  double clip_gain_db = 40;
  // The band-pass filters (second order, peak gain 1 at their tone), each
  // with its own Q: the mark filter's at 5327 Hz, the space filter's at
  // 3995 Hz.
  double mark_q = 4;
  double space_q = 4;
  // The envelope followers: a diode charges the capacitor with attack_ms,
  // a resistor discharges it with decay_ms (time constants).
  double attack_ms = 0.05;
  double decay_ms = 0.8;
  // The comparator's hysteresis, as a share of a clipped tone's envelope.
  double hysteresis = 0.1;
  // The final RC low-pass: its time constant (0.0884 ms: -3 dB at 1800 Hz).
  double lowpass_ms = 1 / (2 * 3.14159265358979323846 * 1800) * 1000;
  // Where on the RC's swing (0 = space, 1 = mark) the output flips.  Off
  // 0.5, rising and falling edges are delayed differently.
  double threshold = 0.5;
};

// The nominal recorder.
RecorderParams recordernominal();
// The corners of the range (doc/recorder.md): the slow, the fast and the
// unequal decoders, each named by its values as recordername() gives them.
std::vector<RecorderParams> recordercorners();
// The name of a set of values: "q" the mark filter's Q "-" the space
// filter's, "d" the envelopes' decay in ms, "rc" the low-pass's time
// constant in ms, "th" the switching point, then "h" the hysteresis and
// "a" the attack in ms where they are not 0.1 and a sixteenth of the
// decay: "q8-3-d1.5-rc0.3-th0.35".
std::string recordername(const RecorderParams &params);
// A set by name: "nominal", a corner's number from 1, or any name of the
// form recordername() gives (a corner's, or any other decoder's: values
// in their physical range, Q 0.5 to 50, times above 0 and up to 10 ms,
// the switching point between 0 and 1, the hysteresis at most 0.5); or
// one like "q5-slow-lp2500-th0.65" (both filters' Q, a fast envelope of
// 0.02 / 0.6 ms or a slow one of 0.08 / 1.0 ms, the low-pass's -3 dB
// frequency, the switching point), which keeps that name.
bool findrecorder(const std::string &name, RecorderParams &params);

// Receives the data-in level's changes, in time order.
class LevelSink {
 public:
  virtual ~LevelSink() = default;
  // The level changed to `mark` at `seconds`.
  virtual void edge(double seconds, bool mark) = 0;
  // Audio has been seen up to `seconds` (no edge before it still to come).
  virtual void advance(double seconds) = 0;
};

class RecorderDecoder {
 public:
  RecorderDecoder(unsigned rate_hz, const RecorderParams &params);

  void feed(const float *samples, std::size_t count, LevelSink &sink);
  // The level now: true for mark.
  bool level() const { return level_; }
  // Samples fed so far.
  std::uint64_t samples() const { return n_; }

  // The interpolator's taps a phase.
  static const unsigned kTapsPerPhase = 16;

 private:
  void step(double x, LevelSink &sink);
  unsigned rate_;
  // The circuit runs at factor_ times the recording's rate; the input is
  // interpolated by a polyphase low-pass (taps_, kTapsPerPhase a phase,
  // over history_), which delays it by delay_ internal samples.
  unsigned factor_ = 1;
  std::vector<double> taps_;
  std::vector<double> history_;
  std::size_t at_ = 0;
  double delay_ = 0;
  std::uint64_t internal_ = 0;  // internal samples so far
  double gain_;
  Biquad coupling_;  // the amplifier's AC coupling
  Biquad mark_, space_;
  double attack_, decay_;  // a sample's share of the step, the decay factor
  double markenv_ = 0, spaceenv_ = 0;
  double hysteresis_;
  bool comparator_ = true;
  double lowpass_;  // a sample's share of the RC step
  double rc_ = 1;   // the RC's voltage, 0 (space) to 1 (mark)
  double threshold_;
  bool level_ = true;
  std::uint64_t n_ = 0;
};

// The machine's side: the OS's rate measurement and POKEY's receiver.
class PokeyReceiver : public LevelSink {
 public:
  explicit PokeyReceiver(ScanSink &sink);

  void edge(double seconds, bool mark) override;
  void advance(double seconds) override;
  // The recording ended at `seconds`: a record under way ends, every piece
  // goes out.
  void finish(double seconds);

 private:
  struct Edge {
    double at;
    bool mark;  // the level after it
  };
  void run();
  bool levelat(double t) const;
  double margin(double t, double half) const;
  bool trymeasure();
  bool receivebyte();
  void endrecord();
  void dropbefore(double t);
  void flushsignal(bool all);

  ScanSink &sink_;
  std::deque<Edge> edges_;  // not yet handed out, in order
  double known_ = 0;        // the level is known up to here
  bool ended_ = false;
  double lastend_ = 0;       // where the last piece handed out ended
  bool levelbefore_ = true;  // the level before edges_.front()
  double lastclick_ = -1;    // the last edge of other signal handed out

  enum class State { kIdle, kReceiving };
  State state_ = State::kIdle;
  std::size_t searchfrom_ = 0;  // the next edge of edges_ that may start one

  // The record under way.
  ScanRecord record_;
  double period_ = 0;     // POKEY's bit time, as the OS set it
  double readyfrom_ = 0;  // the receiver looks for a start bit from here
  double recordstart_ = 0;
  double laststart_ = 0;  // the last byte's start bit
};

// Audio in, what the machine receives out: a RecorderDecoder into a
// PokeyReceiver, fed like FskDemodulator.
class RecorderDemodulator {
 public:
  RecorderDemodulator(unsigned rate_hz, const RecorderParams &params,
                      ScanSink &sink);
  void feed(const float *samples, std::size_t count);
  void finish();

 private:
  unsigned rate_;
  RecorderDecoder decoder_;
  PokeyReceiver receiver_;
};

#endif  // TAPEFAB_RECORDER_MODEL_H_
