// Scan report: tapescan's digitising sink and its check; see scan_report.h.
#include "scan_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "lz.h"
#include "turbo_scan.h"

namespace {

// The channel with the stronger tones is found over this much audio.
const double kProbeSeconds = 60;

// Where the bytes `got` first differ from the image's `want`: " (byte N)",
// or, where one is the start of the other, both lengths.
std::string wherebytesdiffer(const std::vector<unsigned char> &want,
                             const std::vector<unsigned char> &got) {
  // Stops at the first unequal byte or at the end of the shorter run, so neither vector is read
  // past its end.
  std::size_t at = 0;
  while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
  // A byte number, counted from 0, is given when both runs still hold a byte there. With want 1 2
  // 3 and got 1 2 the loop stops at 2, the end of got, and the lengths are told instead: " (2
  // bytes, the image's 3)".
  if (at < want.size() && at < got.size())
    return " (byte " + std::to_string(at) + ")";
  return " (" + std::to_string(got.size()) + " bytes, the image's " +
         std::to_string(want.size()) + ")";
}

}  // namespace

std::string scanclock(double seconds) {
  if (seconds < 0) seconds = 0;
  // Rounded to whole tenths before it is split, so that a carry reaches the minutes: 59.96 s
  // becomes 600 tenths and prints as 1:00.0, where rounding the seconds by themselves would give
  // 0:60.0.
  const auto tenths = static_cast<long long>(std::floor(seconds * 10 + 0.5));
  const long long s = tenths / 10;
  char text[64];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", s / 3600,
                  s / 60 % 60, s % 60, tenths % 10);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld.%lld", s / 60, s % 60,
                  tenths % 10);
  return text;
}

std::string counted(unsigned n, const char *noun) {
  // Anything but 1 takes the plural, 0 too: "0 records".
  return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

bool clean(const ScanRecord &r) {
  return r.status == ScanRecord::Status::kGood && r.dropouts == 0;
}

const char *statusname(const ScanRecord &r) {
  // The order decides the text. A dropout in a good record is named first; after that a click
  // hides the status, so a record with a checksum error and a click reads "click just before it".
  // Counting must therefore go by status and dropouts, not by this text.
  if (r.status == ScanRecord::Status::kGood && r.dropouts > 0) return "dropout";
  if (r.clicks > 0) return "click just before it";
  switch (r.status) {
    case ScanRecord::Status::kGood:
      return "good";
    case ScanRecord::Status::kChecksum:
      return "checksum error";
    case ScanRecord::Status::kUnreadable:
      return "unreadable";
  }
  return "";
}

std::string recordingline(const std::string &name,
                          const std::string &description, unsigned rate_hz,
                          unsigned channels, unsigned channel,
                          std::uint64_t frames) {
  std::string line =
      name + ": " + description + ", " + std::to_string(rate_hz) + " Hz, ";
  if (channels == 1)
    line += "mono";
  else
    line += "channel " + std::to_string(channel + 1) + " of " +
            std::to_string(channels);
  // The cast keeps the division in floating point: 66150 frames at 44100 Hz are 1.5 s, not 1.
  return line + ", " + scanclock(static_cast<double>(frames) / rate_hz);
}

void Numbering::next(const ScanRecord &r) {
  // The file number moves on with the record after an end-of-file record, not with that record
  // itself, so where() still places the end-of-file record in the file it closes. With end-of-file
  // as the second record, the third becomes record 1 of file 2, while total goes on to 3.
  if (ended) {
    ++file;
    record = 0;
    ended = false;
  }
  ++record;
  ++total;
  // The size is tested before byte 2 is read. A record whose status is not good never ends a file,
  // even with FE in that place, since its bytes may be misread.
  ended = r.status == ScanRecord::Status::kGood && r.bytes.size() > 2 &&
          r.bytes[2] == 0xFE;
}

std::string Numbering::where() const {
  return "record " + std::to_string(record) + " of file " +
         std::to_string(file);
}

ScanDigitiser::ScanDigitiser(std::ostream &out, const std::string &description,
                             const std::string &inname, ScanSay say)
    : image_(out, description), inname_(inname), say_(std::move(say)) {}

// Numbers the record first, because the warning below asks where() for its place. The image gets
// the record whether or not a warning was said.
void ScanDigitiser::record(const ScanRecord &r) {
  numbering_.next(r);
  if (clean(r)) {
    // Counts in the condition, so bad_ goes on rising after the warnings stop: the 10th is still
    // shown, the 11th is just counted, and finish() tells the difference.
    ++good_;
  } else if (++bad_ <= kScanWarningsShown) {
    say_(inname_ + ": " + scanclock(r.start_seconds) +
         ": warning: " + numbering_.where() + ": " + statusname(r) +
         (r.status == ScanRecord::Status::kGood
              ? ", but its checksum holds; kept as data"
              : "; kept as signal lengths"));
  }
  image_.record(r);
}

void ScanDigitiser::signal(double gap, const std::vector<double> &edges) {
  image_.signal(gap, edges);
}

// Says the closing warnings and leaves the image alone; it is end() that has the image write its
// pending signal.
void ScanDigitiser::finish() {
  if (bad_ > kScanWarningsShown)
    say_(inname_ + ": warning: " + std::to_string(bad_ - kScanWarningsShown) +
         " more records that are not good");
  if (good_ + bad_ == 0) say_(inname_ + ": warning: no cassette record found");
}

// Both image and blocks are kept as pointers, not copied, so the vectors must outlive the report
// and stay unchanged while records and blocks come in.
ScanReport::ScanReport(const std::vector<std::vector<unsigned char>> *image,
                       ScanSay say, bool failonsignal, bool keeprows,
                       bool imagesignal,
                       const std::vector<std::vector<unsigned char>> *blocks)
    : image_(image),
      say_(std::move(say)),
      failonsignal_(failonsignal),
      keeprows_(keeprows),
      imagesignal_(imagesignal),
      blocks_(blocks) {}

void ScanReport::record(const ScanRecord &r) {
  // Returns before the numbering moves on. Counting this piece as a record would shift the index
  // into the image and make each later record differ.
  if (imagesignal_ && r.status != ScanRecord::Status::kGood) {
    // Left to the image's loader, as its other signal is.
    ++other_;
    othersignal(r.start_seconds, r.end_seconds - r.start_seconds,
                "no record: signal of the image's own", false);
    return;
  }
  // The file number from before next() shows whether this record opened a new file. The first
  // record of the tape needs the test on total, since the numbering already starts at file 1.
  const unsigned file = numbering_.file;
  numbering_.next(r);
  if (numbering_.file != file || numbering_.total == 1)
    say_("file " + std::to_string(numbering_.file));
  char text[160];
  std::snprintf(text, sizeof text,
                "  record %-4u %9s  gap %6.0f ms  %4.0f baud  %4zu bytes  "
                "margin %3.0f%%  %s",
                numbering_.record, scanclock(r.start_seconds).c_str(),
                r.gap_seconds * 1000, r.baud, r.bytes.size(), r.margin * 100,
                statusname(r));
  std::string line = text;
  switch (r.status) {
    case ScanRecord::Status::kGood:
      // A good record with a dropout goes to dropout_ and not to good_, so the four counters share
      // no record and their sum in summary() is the number of records judged.
      ++(r.dropouts > 0 ? dropout_ : good_);
      break;
    case ScanRecord::Status::kChecksum:
      ++checksum_;
      break;
    case ScanRecord::Status::kUnreadable:
      ++unreadable_;
      break;
  }
  // The weakest record is the first with the lowest margin as printed (in
  // whole percent): records of the same rate often share it, and which of
  // them is lower by a hair is no fact about the tape (the page's
  // arithmetic and the native tool's differ there).
  if (clean(r) &&
      (weakest_ < 0 ||
       std::lround(r.margin * 100) < std::lround(weakest_ * 100))) {
    // Below 0 weakest_ means none yet. The strict comparison above keeps the earlier record on a
    // tie: 31.2 % after 30.8 % both round to 31, and the first one stays.
    weakest_ = r.margin;
    weakestwhere_ = numbering_.where();
  }
  bool differs = false;
  if (image_ != nullptr) {
    // The image's records are one list across its files, so the index comes from total, which
    // next() has already raised to at least 1, and not from the number within the file.
    const std::size_t i = numbering_.total - 1;
    // A record that was not read well matches nothing, whatever bytes
    // came out of it.
    const bool same = clean(r) && i < image_->size() && (*image_)[i] == r.bytes;
    if (!same) {
      differs = true;
      line += ", differs from the image";
      // Filled once and then left alone. Records and turbo blocks share it, so it names whichever
      // differed first in the order they arrived.
      if (firstdiff_.empty()) {
        firstdiff_ = numbering_.where();
        // This bound must be tested first: the branches after it index the image with i.
        if (i >= image_->size()) {
          firstdiff_ += " (the image has only " +
                        std::to_string(image_->size()) + " records)";
        } else if (!clean(r) && (*image_)[i] == r.bytes) {
          firstdiff_ += std::string(" (") + statusname(r) +
                        ": its bytes are the image's, but not to be trusted)";
        } else {
          firstdiff_ += wherebytesdiffer((*image_)[i], r.bytes);
        }
      }
    }
  }
  say_(line);
  if (keeprows_) {
    ReportRow row;
    row.file = numbering_.file;
    row.number = numbering_.record;
    row.at = scanclock(r.start_seconds);
    row.gap_ms = r.gap_seconds * 1000;
    row.baud = r.baud;
    row.bytes = r.bytes.size();
    row.margin = r.margin;
    row.status = statusname(r);
    row.differs = differs;
    // A well-read record still counts as bad in the table when it is not what the image has.
    row.bad = !clean(r) || differs;
    row.line = line;
    rows_.push_back(row);
  }
}

void ScanReport::turbo(const TurboBlock &block) {
  // Blocks count from 0, so number is also the index into blocks_, and turbo_ afterwards holds how
  // many have come.
  const unsigned number = turbo_++;
  // Its bytes as the loader reads them: as many as the image's block has
  // (the loader knows them), without an image as far as the CRC holds;
  // good when the CRC of those holds.
  // An image's block whose bytes hold no CRC (a test tape's measured
  // block: its program times the runs, it reads no bytes) is good when
  // its runs read as the image's do.
  TurboBlock b = block;
  // 0 stands for nothing usable, and the test for good below refuses it.
  std::size_t length = 0;
  bool timed = false;
  if (blocks_ != nullptr && number < blocks_->size()) {
    const std::vector<unsigned char> &want = (*blocks_)[number];
    length = std::min(b.bytes.size(), want.size());
    // A block shorter than the image's is refused outright, a longer one is cut: with 300 bytes in
    // the image, 310 read give a length of 300, and 290 give 0.
    if (length < want.size()) length = 0;
    timed = want.empty() || lzcheck(want.data(), want.size()) != 0;
  } else {
    // Also the way for a block numbered past the image's last: it can still be good by its own
    // CRC, yet it is reported as differing.
    length = turbolength(b.bytes);
  }
  // The image's block is indexed here without a bound test, which holds because timed is set true
  // only where number lies within blocks_.
  const bool good =
      length > 0 &&
      (timed ? std::equal(b.bytes.begin(),
                          b.bytes.begin() + static_cast<std::ptrdiff_t>(length),
                          (*blocks_)[number].begin())
             : lzcheck(b.bytes.data(), length) == 0);
  // The cut must come before the margin is taken, as that is looked up at the last byte kept, and
  // before the comparison with the image, where bytes left over at the end would make an equal
  // block differ.
  if (good) b.bytes.resize(length);
  const double margin = b.bytes.empty() ? 0 : b.margins[b.bytes.size() - 1];
  if (good) ++turbogood_;
  // The weakest block as the weakest record: the first at the lowest
  // margin as printed.
  if (good && (turboweakest_ < 0 || std::lround(margin * 100) <
                                         std::lround(turboweakest_ * 100))) {
    turboweakest_ = margin;
    turboweakestat_ = number;
  }
  char text[160];
  std::snprintf(text, sizeof text,
                "  block  %-4u %9s  gap %6.0f ms  %4.0f bit/s %4zu bytes  "
                "margin %3.0f%%  %s",
                number, scanclock(b.start_seconds).c_str(),
                b.gap_seconds * 1000, b.bits, b.bytes.size(), margin * 100,
                good ? "good" : timed ? "misread" : "CRC error");
  std::string line = text;
  bool differs = false;
  if (blocks_ != nullptr) {
    // Compares whole vectors, length included, after the cut above.
    const bool same =
        good && number < blocks_->size() && (*blocks_)[number] == b.bytes;
    if (!same) {
      differs = true;
      line += ", differs from the image";
      if (firstdiff_.empty()) {
        firstdiff_ = "turbo block " + std::to_string(number);
        if (number >= blocks_->size()) {
          firstdiff_ += " (the image has only " +
                        counted(static_cast<unsigned>(blocks_->size()),
                                "turbo block") +
                        ")";
        } else {
          firstdiff_ += wherebytesdiffer((*blocks_)[number], b.bytes);
        }
      }
    }
  }
  // Kept apart from firstdiff_, so that a failed block is named in the summary even when there is
  // no image to compare with.
  if (!good && firstbadblock_.empty())
    firstbadblock_ = "turbo block " + std::to_string(number) + " at " +
                     scanclock(b.start_seconds);
  say_(line);
  if (keeprows_) {
    ReportRow row;
    row.kind = ReportRow::Kind::kBlock;
    // The field starts out true, so rows that are not records must clear it along with setting
    // kind. The file number stays 0 for a block.
    row.record = false;
    row.number = number;
    row.at = scanclock(b.start_seconds);
    row.gap_ms = b.gap_seconds * 1000;
    row.baud = b.bits;
    row.bytes = b.bytes.size();
    row.margin = margin;
    row.status = good ? "good" : timed ? "misread" : "CRC error";
    row.differs = differs;
    row.bad = !good || differs;
    row.line = line;
    rows_.push_back(row);
  }
}

// Needs at least one edge, since front() and back() are read without a test. The gap is not used.
void ScanReport::signal(double, const std::vector<double> &edges) {
  ++other_;
  // Strictly longer: a piece of exactly the limit passes. Without failonsignal_ no length counts
  // against the check.
  const bool lost =
      failonsignal_ && edges.back() - edges.front() > kLongSignalSeconds;
  if (lost) ++longsignal_;
  othersignal(edges.front(), edges.back() - edges.front(),
              "kept as signal lengths", lost);
}

// Says and keeps the line but counts nothing; the callers raise other_ and longsignal_ themselves.
// The row takes the file number current at that moment.
void ScanReport::othersignal(double start, double seconds, const char *what,
                             bool bad) {
  char length[64];
  std::snprintf(length, sizeof length, "%.2f", seconds);
  const std::string line = "  other signal " + scanclock(start) + ", " +
                           length + " s, " + what;
  say_(line);
  if (keeprows_) {
    ReportRow row;
    row.kind = ReportRow::Kind::kSignal;
    row.record = false;
    row.status = what;
    row.bad = bad;
    row.file = numbering_.file;
    row.at = scanclock(start);
    row.length_seconds = seconds;
    row.line = line;
    rows_.push_back(row);
  }
}

bool ScanReport::summary(const std::string &imagename) {
  // Pieces that record() passed on as other signal are not in this sum.
  const unsigned records = good_ + checksum_ + unreadable_ + dropout_;
  // The numbering starts at file 1 before anything is read, so the product turns it into 0 files
  // when no record came.
  std::string line = counted(numbering_.file * (records > 0), "file") + ", " +
                     counted(records, "record") + ": " + std::to_string(good_) +
                     " good, " + counted(checksum_, "checksum error") + ", " +
                     std::to_string(unreadable_) + " unreadable";
  if (dropout_ > 0) line += ", " + std::to_string(dropout_) + " in a dropout";
  const std::size_t imageblocks = blocks_ != nullptr ? blocks_->size() : 0;
  // Also shown when the image has blocks and none was found, so that "0 turbo blocks" appears in
  // the totals.
  if (turbo_ > 0 || imageblocks > 0)
    line += "; " + counted(turbo_, "turbo block") + ": " +
            std::to_string(turbogood_) + " good, " +
            counted(turbo_ - turbogood_, "CRC error");
  if (other_ > 0)
    line += "; " + std::to_string(other_) + " piece" + (other_ == 1 ? "" : "s") + " of other signal";
  say_(line);
  if (weakest_ >= 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f%%", weakest_ * 100);
    say_(std::string("weakest bit of a good record: margin ") + text + ", " +
         weakestwhere_);
  }
  if (turboweakest_ >= 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%.0f%%", turboweakest_ * 100);
    say_(std::string("weakest run of a good turbo block: margin ") + text +
         ", turbo block " + std::to_string(turboweakestat_));
    // Tests the margin itself, not the rounded text: 0.196 prints as 20% and still brings the
    // note. The note does not change the result.
    if (turboweakest_ < kTurboLowMargin)
      say_(std::string("note: turbo block ") + std::to_string(turboweakestat_) +
           " reads with " + text +
           " of margin, close to the edge: a load this close fails now and "
           "then; play or record it again, or make the tape at a slower "
           "rate (the recorder test tape, tapefab --test-tape, tells which "
           "holds)");
  }
  // A recording with neither record nor block fails. One record with a checksum error, unreadable
  // or in a dropout makes good_ fall short of records and fails it too. Other signal counts
  // through longsignal_ alone.
  bool pass = records + turbo_ > 0 && good_ == records && longsignal_ == 0 &&
              turbogood_ == turbo_;
  if (longsignal_ > 0)
    say_(counted(longsignal_, "piece") +
         " of other signal over 0.1 s: level changes the machine would not "
         "read as a record");
  if (!firstbadblock_.empty())
    say_("first turbo block the loader would not read: " + firstbadblock_);
  if (image_ != nullptr) {
    // Looks for missing records only when nothing differed before, as an earlier difference is the
    // one to name. With 5 records in the image and 3 read, this names record 4, counted over the
    // whole tape and not within a file.
    if (firstdiff_.empty() && image_->size() > records) {
      firstdiff_ = "record " + std::to_string(records + 1) +
                   " of the image is missing from the recording";
    }
    // Blocks count from 0, so the number of blocks read is also the number of the first one
    // missing.
    if (firstdiff_.empty() && imageblocks > turbo_) {
      firstdiff_ = "turbo block " + std::to_string(turbo_) +
                   " of the image is missing from the recording";
    }
    if (firstdiff_.empty()) {
      say_(imagename + ": every one of its " +
           counted(static_cast<unsigned>(image_->size()), "record") +
           (imageblocks > 0
                ? " and " +
                      counted(static_cast<unsigned>(imageblocks), "turbo block")
                : std::string()) +
           " matches");
    } else {
      // The comparison can turn a pass into a fail, never the other way: a recording that matches
      // may still fail on long other signal.
      say_(imagename + ": does not match: first at " + firstdiff_);
      pass = false;
    }
  }
  say_(pass ? "PASS" : "FAIL");
  return pass;
}

// Works from the counters alone and says nothing itself. It leaves out the comparison with the
// image, so its line does not tell whether the check passed.
std::string ScanReport::brief() const {
  const unsigned records = good_ + checksum_ + unreadable_ + dropout_;
  std::string text =
      counted(records, "record") + ": " + std::to_string(good_) + " good";
  if (turbo_ > 0)
    text += ", " + counted(turbo_, "turbo block") + ": " +
            std::to_string(turbogood_) + " good";
  if (other_ > 0) text += ", " + counted(other_, "piece") + " of other signal";
  if (weakest_ >= 0) {
    char margin[64];
    std::snprintf(margin, sizeof margin, ", weakest margin %.0f%%",
                  weakest_ * 100);
    text += margin;
  }
  if (turboweakest_ >= 0) {
    char margin[64];
    std::snprintf(margin, sizeof margin, ", weakest run %.0f%%",
                  turboweakest_ * 100);
    text += margin;
  }
  return text;
}

// The order of the members matters: the upsampler must exist before its factor sizes the buffer
// and its rate sets up the correlator. The limit counts input samples, before upsampling: 60 s at
// 44100 Hz are 2646000.
ChannelProbe::ChannelProbe(unsigned rate_hz)
    : upsampler_(rate_hz),
      upsampled_(upsampler_.factor()),
      correlator_(upsampler_.rate_hz()),
      limit_(static_cast<std::uint64_t>(kProbeSeconds * rate_hz)) {}

// The limit is tested between blocks, so the block that crosses it is still taken whole. Energy is
// a sum and not a mean, so channels compare fairly when they are fed the same number of samples.
bool ChannelProbe::feed(const float *samples, std::size_t count) {
  if (done_ >= limit_) return false;
  for (std::size_t i = 0; i < count; ++i) {
    // Below 22050 Hz through the upsampler, as the demodulator hears it.
    if (upsampler_.factor() > 1)
      upsampler_.push(samples[i], upsampled_.data());
    else
      upsampled_[0] = samples[i];
    // The buffer holds one entry per upsampled step, so with a factor of 1 this runs once for each
    // input sample.
    for (float x : upsampled_) {
      const ToneCorrelator::Output o = correlator_.push(x);
      // Squares of both tones are added, so a channel scores by strength whichever tone is
      // sounding, and a negative output cannot cancel a positive one.
      energy_ += o.mark * o.mark + o.space * o.space;
    }
  }
  done_ += count;
  return done_ < limit_;
}
