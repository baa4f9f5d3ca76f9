// Turbo blocks in a recording; see turbo_scan.h.
#include "turbo_scan.h"

#include <algorithm>
#include <utility>

#include "lz.h"
#include "turbo_tape.h"

namespace {

// Runs readturbo needs before it knows a pilot: the 8 it skips and the 64
// it times.
const std::size_t kPilotRuns = 72;

}  // namespace

void TurboFinder::record(const ScanRecord &r) {
  if (r.status == ScanRecord::Status::kGood || r.edges_seconds.size() < 2) {
    flush();
    sink_.record(r);
    return;
  }
  Piece piece;
  piece.isrecord = true;
  piece.record = r;
  piece.gap = r.gap_seconds;
  piece.edges = r.edges_seconds;
  hold(std::move(piece));
}

void TurboFinder::signal(double gap, const std::vector<double> &edges) {
  Piece piece;
  piece.gap = gap;
  piece.edges = edges;
  hold(std::move(piece));
}

void TurboFinder::end(double gap) {
  flush();
  sink_.end(gap);
}

void TurboFinder::hold(Piece piece) {
  if (!held_.empty() &&
      piece.edges.front() - held_.back().edges.back() >= kTurboHoldSeconds)
    flush();
  held_.push_back(std::move(piece));
}

void TurboFinder::flush() {
  if (held_.empty()) return;
  // One stream of changes, alternating: to space at even indices.
  std::vector<double> edges;
  for (const Piece &p : held_)
    edges.insert(edges.end(), p.edges.begin(), p.edges.end());
  std::vector<double> runs;
  for (std::size_t k = 0; k + 1 < edges.size(); ++k)
    runs.push_back(edges[k + 1] - edges[k]);
  // And the mark after the last change, at least this long.
  runs.push_back(kTurboHoldSeconds);

  // The blocks: their first and last change, and what they read as.
  struct Found {
    std::size_t first, last;
    TurboRead read;
  };
  std::vector<Found> blocks;
  for (std::size_t at = 0; at + kPilotRuns <= runs.size();) {
    TurboRead r = readturbo(runs, at, /*unitseconds=*/1);
    if (!r.pilot || r.bit >= kTurboSlowestBit) {
      at += 2;
      continue;
    }
    std::size_t last = std::min(r.end, edges.size() - 1);
    if (last % 2 == 0 && last + 1 < edges.size()) ++last;
    blocks.push_back({at, last, std::move(r)});
    at = last + 1;
  }
  if (blocks.empty()) {
    for (Piece &p : held_) {
      if (p.isrecord)
        sink_.record(p.record);
      else
        sink_.signal(p.gap, p.edges);
    }
    held_.clear();
    return;
  }

  // In time order: pieces no block touches as they came, each block at its
  // first change, what is left of the pieces they took as signal.
  double lastend = held_.front().edges.front() - held_.front().gap;
  std::vector<double> loose;
  const auto putloose = [&]() {
    // Whole space-mark pairs: from a change to space (an even index) to
    // one back to mark.
    if (loose.size() >= 2) {
      sink_.signal(loose.front() - lastend, loose);
      lastend = loose.back();
    }
    loose.clear();
  };
  std::size_t k = 0, b = 0;
  for (const Piece &p : held_) {
    const std::size_t from = k, to = k + p.edges.size();
    k = to;
    while (b < blocks.size() && blocks[b].last < from) ++b;
    const bool touched = b < blocks.size() && blocks[b].first < to;
    if (!touched) {
      if (p.isrecord)
        sink_.record(p.record);
      else
        sink_.signal(p.gap, p.edges);
      lastend = p.isrecord ? p.record.end_seconds : p.edges.back();
      continue;
    }
    for (std::size_t e = from; e < to; ++e) {
      while (b < blocks.size() && blocks[b].last < e) ++b;
      if (b < blocks.size() && e >= blocks[b].first) {
        if (e != blocks[b].first) continue;
        if (loose.size() % 2 != 0) loose.pop_back();
        putloose();
        const Found &f = blocks[b];
        TurboBlock block;
        block.start_seconds = edges[f.first];
        block.end_seconds = edges[f.last];
        block.gap_seconds = f.first == from ? p.gap : edges[f.first] - lastend;
        block.bytes = f.read.bytes;
        block.bits = f.read.bit > 0 ? 1 / f.read.bit : 0;
        for (double m : f.read.margins)
          block.margins.push_back(std::max(0.0, std::min(1.0, m)));
        block.edges_seconds.assign(
            edges.begin() + static_cast<std::ptrdiff_t>(f.first),
            edges.begin() + static_cast<std::ptrdiff_t>(f.last + 1));
        sink_.turbo(block);
        lastend = block.end_seconds;
      } else if (!loose.empty() || e % 2 == 0) {
        loose.push_back(edges[e]);
      }
    }
    if (loose.size() % 2 != 0) loose.pop_back();
    putloose();
  }
  held_.clear();
}

std::size_t turbolength(const std::vector<unsigned char> &bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t k = n; k >= 3 && k + kTurboNoiseBytes >= n; --k)
    if (lzcheck(bytes.data(), k) == 0) return k;
  return 0;
}

std::vector<std::vector<unsigned char>> imageturboblocks(
    const std::vector<std::vector<unsigned short>> &signals) {
  std::vector<std::vector<unsigned char>> out;
  for (const std::vector<unsigned short> &lengths : signals) {
    std::vector<double> runs(lengths.begin(), lengths.end());
    // A chunk is followed by mark (the next chunk's gap, or the player's
    // rest), at least this long: its last mark run lasts into it, as in a
    // recording.
    if (runs.size() % 2 != 0)
      runs.push_back(65535);
    else if (!runs.empty())
      runs.back() += 65535;
    const TurboRead r = readturbo(runs);
    // In units of 0.1 ms.
    if (r.pilot && r.bit < kTurboSlowestBit * 10000) out.push_back(r.bytes);
  }
  return out;
}
