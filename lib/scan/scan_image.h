// The CAS image of a scanned recording.
//
//   "FUJI"  a description naming the tool
//   "baud"  before the first record, and again wherever a record's measured
//           rate calls for another: the standard 600 or 720 when the record
//           runs within 8 % of it (a tape a little fast or slow), else the
//           measured rate
//   "data"  every good record, its aux the gap before it in ms (at the
//           declared rate: a gap on a tape measured at 576 baud and declared
//           600 is shortened by 4 %, as the tape would play at its speed)
//   "fsk "  everything else (records that are not good, other signal): its
//           aux the gap before it in ms, its body the signal's lengths in
//           units of 0.1 ms, alternating space and mark, starting with
//           space, as players render them
//
// A gap longer than a chunk's aux can hold (65.5 s) goes out as empty
// "fsk " chunks of 65535 ms first; a signal longer than one chunk's body is
// continued in further "fsk " chunks with no gap; a length past 65535 units
// is split by a mark of length 0.  Nothing here prints; write errors show
// in the stream's state.
#ifndef TAPEFAB_SCAN_IMAGE_H_
#define TAPEFAB_SCAN_IMAGE_H_

#include <ostream>
#include <string>
#include <vector>

#include "fsk_demod.h"

// The rate a "baud" chunk declares for a record measured at `baud`.
unsigned declaredbaud(double baud);

class ScanImage {
 public:
  // Writes the "FUJI" chunk with `description`.
  ScanImage(std::ostream &out, const std::string &description);

  void record(const ScanRecord &record);
  // Signal pieces that follow one another by less than kJoinSeconds are
  // joined into one (the mark between them kept to the 0.1 ms, not rounded
  // to a gap's whole ms); so a piece goes out with the next record, the
  // next piece after a longer gap, or finish.
  void signal(double gap_seconds, const std::vector<double> &edges_seconds);
  // Writes what is still pending: at the end (the destructor does too).
  void finish();
  ~ScanImage() { flush(); }

 private:
  void flush();
  std::vector<double> pending_;  // the edges of the signal not yet written
  double pendinggap_ = 0;
  void chunk(const char *type, unsigned aux,
             const std::vector<unsigned char> &body);
  unsigned gap(double seconds);

  std::ostream &out_;
  unsigned baud_ = 0;  // declared by the last "baud" chunk; 0 before one
};

#endif  // TAPEFAB_SCAN_IMAGE_H_
