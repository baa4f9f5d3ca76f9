// Scan report: what tapescan makes of the records the demodulator finds,
// whatever holds the recording and wherever its lines go.
//
//   ScanDigitiser   the image of a recording (scan_image), and a warning
//                   for each of the first records that are not good
//   ScanReport      the check: a line per record, per turbo block and per
//                   piece of other signal, then the totals, the comparison with the image
//                   the recording was made from, and PASS or FAIL; each
//                   line also kept as data (ReportRow) for a table
//   ChannelProbe    the tones' energy in the first minute of a channel,
//                   to pick the channel that carries the tape
//
// Lines go out through `say` without a line end or the program's name;
// the caller prints them.
#ifndef TAPEFAB_SCAN_REPORT_H_
#define TAPEFAB_SCAN_REPORT_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "fsk_demod.h"
#include "scan_image.h"

using ScanSay = std::function<void(const std::string &)>;

// Warnings about records that are not good stop after this many.
const unsigned kScanWarningsShown = 10;

// Through the recorder model, other signal this long fails the check.
const double kLongSignalSeconds = 0.1;

// A good turbo block whose weakest run keeps less margin than this is said
// to be close to the edge: through the recorder model and atari800, blocks
// this close fail now and then (doc/turbo-tape.md, "The rates").
const double kTurboLowMargin = 0.20;

// m:ss.s, or h:mm:ss.s past an hour.
std::string scanclock(double seconds);

// "1 record", "2 records".
std::string counted(unsigned n, const char *noun);

// Read well: good, and no bit in a dropout.
bool clean(const ScanRecord &r);

// "good", "dropout", "click just before it", "checksum error",
// "unreadable".
const char *statusname(const ScanRecord &r);

// The check's first line: "NAME: WAV, 16-bit, 44100 Hz, mono, 0:12.3"
// (`channel` 0-based, of `channels`).
std::string recordingline(const std::string &name,
                          const std::string &description, unsigned rate_hz,
                          unsigned channels, unsigned channel,
                          std::uint64_t frames);

// Counts tape files and records as a person reads them: a tape file ends
// with its end-of-file record (control byte FE).
struct Numbering {
  unsigned file = 1, record = 0, total = 0;
  bool ended = false;
  void next(const ScanRecord &r);
  std::string where() const;
};

// The digitising run's sink: the image on `out`, described by
// `description` in its "FUJI" chunk, and a warning per record that is not
// good (the first kScanWarningsShown of them).
class ScanDigitiser : public ScanSink {
 public:
  ScanDigitiser(std::ostream &out, const std::string &description,
                const std::string &inname, ScanSay say);

  void record(const ScanRecord &r) override;
  void signal(double gap, const std::vector<double> &edges) override;
  void end(double) override { image_.finish(); }

  // The warnings after the run: the count of those not shown, and a
  // recording without a record.
  void finish();

  unsigned good() const { return good_; }
  unsigned bad() const { return bad_; }

 private:
  ScanImage image_;
  std::string inname_;
  ScanSay say_;
  Numbering numbering_;
  unsigned good_ = 0, bad_ = 0;
};

// A line of the check, as data.
struct ReportRow {
  enum class Kind { kRecord, kBlock, kSignal };
  Kind kind = Kind::kRecord;
  bool record = true;             // kind is kRecord
  unsigned file = 0, number = 0;  // a record's place, 1-based; a block's
                                  // number, from 0
  std::string at;                 // scanclock() of its start
  double gap_ms = 0, baud = 0;    // baud: a block's bits a second
  std::size_t bytes = 0;
  double margin = 0;          // 0 to 1
  std::string status;         // statusname(), a block's "good", "CRC
                              // error" or "misread", or what other signal
                              // is kept as
  bool differs = false;       // from the image checked against
  bool bad = false;           // counts against the check
  double length_seconds = 0;  // of other signal
  std::string line;           // as printed
};

class ScanReport : public ScanSink {
 public:
  // `image`: the "data" chunks of the image to compare with, or nullptr.
  // With `failonsignal` (through the recorder model) other signal longer
  // than kLongSignalSeconds fails the check: a record the machine would
  // not read.  With `keeprows` every line is also kept in rows().  With
  // `imagesignal` (the image has "fsk " chunks of its own, read by its
  // loader) a record that is not good and no part of a turbo block is
  // listed as other signal, not judged (what is left of a damaged block can
  // start like a record).  The image's records must still all come, good
  // and in order.
  // `blocks`: the image's turbo blocks' bytes (imageturboblocks), or
  // nullptr.  Turbo blocks (from a TurboFinder in front) are judged as the
  // loader reads them: each must hold its CRC and, with an image, be the
  // image's block of the same number, as many as it has; one whose image
  // block holds no CRC (a test tape's measured block, whose runs its
  // program times) must read as the image's block does ("misread" if not).
  ScanReport(const std::vector<std::vector<unsigned char>> *image, ScanSay say,
             bool failonsignal = false, bool keeprows = false,
             bool imagesignal = false,
             const std::vector<std::vector<unsigned char>> *blocks = nullptr);

  void record(const ScanRecord &r) override;
  void turbo(const TurboBlock &b) override;
  void signal(double, const std::vector<double> &edges) override;
  void end(double) override {}

  // Says the totals; true when everything passed.
  bool summary(const std::string &imagename);

  // The totals in one line, for a run over many recorder sets.
  std::string brief() const;

  const std::vector<ReportRow> &rows() const { return rows_; }

 private:
  // Says a piece of other signal from `start`, `seconds` long, and what
  // became of it (`what`), and keeps its row; `bad`: it counts against the
  // check.
  void othersignal(double start, double seconds, const char *what, bool bad);

  const std::vector<std::vector<unsigned char>> *image_;
  ScanSay say_;
  // Through the recorder model, long other signal is a record lost.
  bool failonsignal_;
  bool keeprows_;
  bool imagesignal_;
  std::vector<ReportRow> rows_;
  Numbering numbering_;
  unsigned good_ = 0, checksum_ = 0, unreadable_ = 0, dropout_ = 0;
  unsigned other_ = 0;
  unsigned longsignal_ = 0;
  double weakest_ = -1;
  std::string weakestwhere_;
  std::string firstdiff_;
  std::string firstbadblock_;
  const std::vector<std::vector<unsigned char>> *blocks_;
  unsigned turbo_ = 0, turbogood_ = 0;
  double turboweakest_ = -1;
  unsigned turboweakestat_ = 0;
};

// The strength of the tape's tones in one channel, over its first minute.
class ChannelProbe {
 public:
  explicit ChannelProbe(unsigned rate_hz);
  // Takes the next block; false once the probe has heard enough.
  bool feed(const float *samples, std::size_t count);
  double energy() const { return energy_; }

 private:
  Upsampler upsampler_;
  std::vector<float> upsampled_;
  ToneCorrelator correlator_;
  std::uint64_t limit_;
  std::uint64_t done_ = 0;
  double energy_ = 0;
};

#endif  // TAPEFAB_SCAN_REPORT_H_
