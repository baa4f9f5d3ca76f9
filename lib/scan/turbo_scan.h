// Turbo blocks in a recording: the blocks of a turbo tape
// (doc/turbo-tape.md) found in what a demodulator (FskDemodulator, or the
// recorder model's level) hands out as other signal, each read as the
// turbo loader reads it (readturbo, lib/tape/turbo_tape.h, in seconds):
// the bit time timed on its own pilot, the reader followed sample by
// sample, the stuffed bits dropped, the CRC-16 over its bytes.  Nothing
// here depends on what the bytes mean or on the bit time.
//
// TurboFinder sits between a demodulator and its sink.  Good records pass
// straight on.  Records that are not good and pieces of signal are held
// while they follow one another within kTurboHoldSeconds (a block's pilot
// can start like a record, so one block may come as both), then searched:
// wherever 64 runs after 8 more are a pilot (each within half a bit of its
// level's mean, the bit shorter than kTurboSlowestBit), a block starts,
// and it ends where readturbo, without a count, ends it (a run longer than
// any inside a block, the mark after its last bit; or noise).  Each
// block goes to the sink as one TurboBlock, in time order with the rest;
// every piece with no part in a block goes on as it came, and what is left
// of a piece a block took part of goes on as signal.  Nothing here prints.
#ifndef TAPEFAB_TURBO_SCAN_H_
#define TAPEFAB_TURBO_SCAN_H_

#include <vector>

#include "fsk_demod.h"

// A pilot's bit is shorter than this (800 bits a second): shorter than
// any standard record's (600 or 720 baud, 1.39 ms or longer, 10 % fast
// included), whose runs may come in a stretch as even as a pilot's.
const double kTurboSlowestBit = 0.00125;

// Pieces closer than this are searched together: the pieces of one block
// are never further apart than one of its runs, and blocks lie 100 ms and
// more apart.
const double kTurboHoldSeconds = 0.05;

class TurboFinder : public ScanSink {
 public:
  explicit TurboFinder(ScanSink &sink) : sink_(sink) {}

  void record(const ScanRecord &r) override;
  void signal(double gap, const std::vector<double> &edges) override;
  void end(double gap) override;

 private:
  struct Piece {
    bool isrecord = false;
    ScanRecord record;  // when isrecord
    double gap = 0;
    std::vector<double> edges;
  };
  void hold(Piece piece);
  void flush();

  ScanSink &sink_;
  std::vector<Piece> held_;
};

// Where a block runs into noise (the tones stop after its last bit, at a
// recording's end), what the noise makes of it reads as up to this many
// bytes more.
const std::size_t kTurboNoiseBytes = 8;

// The length of a block read from a recording, `bytes` (TurboBlock), as
// far as its CRC-16 holds: of the lengths up to kTurboNoiseBytes shorter
// than all it read, the longest whose CRC-16 is 0 (the loader knows its
// blocks' lengths; without an image the check does not).  0 when none.
std::size_t turbolength(const std::vector<unsigned char> &bytes);

// An image's turbo blocks: of its "fsk " chunks' lengths
// (readcheckimage), those that start with a pilot, read as the loader
// reads them, each chunk's last mark lasting into the mark after it as in
// a recording.
std::vector<std::vector<unsigned char>> imageturboblocks(
    const std::vector<std::vector<unsigned short>> &signals);

#endif  // TAPEFAB_TURBO_SCAN_H_
