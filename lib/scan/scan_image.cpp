#include "scan_image.h"

#include <cmath>
#include <cstdint>
#include <utility>

namespace {

const double kStandardBaud[] = {600, 720};
// A tape that runs this much fast or slow still declares its standard rate.
const double kStandardSlack = 0.08;

const unsigned kMaxAux = 65535;          // a chunk's aux field
const std::size_t kMaxLengths = 32766;   // lengths in one "fsk " body
const std::uint32_t kMaxLength = 65535;  // one length field
// Signal pieces closer than this are one piece: a turbo block's bits run
// on through the pieces the receiver hands out.
const double kJoinSeconds = 0.05;
const double kUnitsPerSecond = 10000;    // "fsk " lengths: 0.1 ms

void putle16(std::vector<unsigned char> &bytes, unsigned value) {
  bytes.push_back(static_cast<unsigned char>(value & 0xFF));
  bytes.push_back(static_cast<unsigned char>(value >> 8 & 0xFF));
}

}  // namespace

unsigned declaredbaud(double baud) {
  for (double standard : kStandardBaud)
    if (std::fabs(baud / standard - 1) <= kStandardSlack)
      return static_cast<unsigned>(standard);
  return static_cast<unsigned>(std::lround(baud));
}

ScanImage::ScanImage(std::ostream &out, const std::string &description)
    : out_(out) {
  chunk("FUJI", 0,
        std::vector<unsigned char>(description.begin(), description.end()));
}

void ScanImage::chunk(const char *type, unsigned aux,
                      const std::vector<unsigned char> &body) {
  std::vector<unsigned char> header(type, type + 4);
  putle16(header, static_cast<unsigned>(body.size()));
  putle16(header, aux);
  out_.write(reinterpret_cast<const char *>(header.data()),
             static_cast<std::streamsize>(header.size()));
  out_.write(reinterpret_cast<const char *>(body.data()),
             static_cast<std::streamsize>(body.size()));
}

// The gap's ms that fit no chunk's aux go out as empty "fsk " chunks; the
// rest is returned for the next chunk's aux.
unsigned ScanImage::gap(double seconds) {
  auto ms =
      static_cast<std::uint64_t>(std::llround(std::max(0.0, seconds) * 1000));
  while (ms > kMaxAux) {
    chunk("fsk ", kMaxAux, {});
    ms -= kMaxAux;
  }
  return static_cast<unsigned>(ms);
}

void ScanImage::record(const ScanRecord &record) {
  if (record.status != ScanRecord::Status::kGood) {
    signal(record.gap_seconds, record.edges_seconds);
    return;
  }
  flush();
  const unsigned baud = declaredbaud(record.baud);
  if (baud != baud_) {
    chunk("baud", baud, {});
    baud_ = baud;
  }
  // The gap as the tape holds it: a tape that plays slow or fast stretches
  // or shrinks its gaps as it does its bits.
  chunk("data", gap(record.gap_seconds * record.baud / baud), record.bytes);
}

void ScanImage::signal(double gap_seconds,
                       const std::vector<double> &edges_seconds) {
  if (edges_seconds.size() < 2) return;
  if (!pending_.empty() && gap_seconds < kJoinSeconds) {
    pending_.insert(pending_.end(), edges_seconds.begin(), edges_seconds.end());
    return;
  }
  flush();
  pendinggap_ = gap_seconds;
  pending_ = edges_seconds;
}

void ScanImage::finish() { flush(); }

void ScanImage::flush() {
  if (pending_.size() < 2) {
    pending_.clear();
    return;
  }
  const std::vector<double> edges_seconds = std::move(pending_);
  pending_.clear();
  unsigned aux = gap(pendinggap_);
  // Lengths from the edges' times, each rounded from the piece's start, so
  // that rounding never adds up along a long piece.
  std::vector<std::uint32_t> lengths;
  const double origin = edges_seconds.front();
  std::int64_t previous = 0;
  for (std::size_t i = 1; i < edges_seconds.size(); ++i) {
    const std::int64_t at =
        std::llround((edges_seconds[i] - origin) * kUnitsPerSecond);
    std::uint64_t length =
        static_cast<std::uint64_t>(std::max<std::int64_t>(at - previous, 0));
    previous = std::max(previous, at);
    // A run past one field: full fields joined by runs of the other tone
    // of length 0.
    while (length > kMaxLength) {
      lengths.push_back(kMaxLength);
      lengths.push_back(0);
      length -= kMaxLength;
    }
    lengths.push_back(static_cast<std::uint32_t>(length));
  }
  // Chunks of whole space-mark pairs, the last one as it is.
  for (std::size_t from = 0; from < lengths.size();) {
    std::size_t count = std::min(kMaxLengths, lengths.size() - from);
    std::vector<unsigned char> body;
    body.reserve(count * 2);
    for (std::size_t i = from; i < from + count; ++i) putle16(body, lengths[i]);
    chunk("fsk ", aux, body);
    aux = 0;
    from += count;
  }
}
