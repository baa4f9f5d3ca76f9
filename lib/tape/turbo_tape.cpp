#include "turbo_tape.h"

#include <algorithm>
#include <cmath>

#include "fast_loader_image.h"
#include "lz.h"
#include "tape_writer.h"
#include "turbo_loader_image.h"
#include "xex_format.h"

namespace {

// The records of the fast tape's program file, each its stream bytes and
// their CRC-16, high byte first.
std::vector<std::vector<unsigned char>> records(const FastPlan &plan) {
  std::vector<std::vector<unsigned char>> out;
  const std::size_t perrecord = plan.reclen - 2;
  for (std::size_t r = 0; r < plan.records(); ++r) {
    const std::size_t from = r * perrecord;
    const std::size_t n = std::min(perrecord, plan.stream.size() - from);
    std::vector<unsigned char> record(
        plan.stream.begin() + static_cast<std::ptrdiff_t>(from),
        plan.stream.begin() + static_cast<std::ptrdiff_t>(from + n));
    const uint16_t crc = lzcheck(record.data(), record.size());
    record.push_back(static_cast<unsigned char>(crc >> 8));
    record.push_back(static_cast<unsigned char>(crc & 0xFF));
    out.push_back(record);
  }
  return out;
}

// Block 0: the loader's part after its first stage, and its CRC-16.
std::vector<unsigned char> loaderblock(
    const std::vector<unsigned char> &image) {
  std::vector<unsigned char> block(image.begin() + kTurboMainOffset,
                                   image.begin() + turboloadersize);
  const uint16_t crc = lzcheck(block.data(), block.size());
  block.push_back(static_cast<unsigned char>(crc >> 8));
  block.push_back(static_cast<unsigned char>(crc & 0xFF));
  return block;
}

double blockseconds(unsigned gap, const std::vector<unsigned short> &lengths) {
  double units = 0;
  for (unsigned short n : lengths) units += n;
  return gap / 1000.0 + units / 10000.0;
}

}  // namespace

std::vector<unsigned short> turboblock(
    const std::vector<unsigned char> &bytes) {
  // The level's runs, a space first: each a whole number of bits.
  std::vector<unsigned short> out;
  bool mark = false;
  unsigned run = 0;
  auto bit = [&](bool one) {
    if (one != mark) {
      out.push_back(static_cast<unsigned short>(run * kTurboBit));
      mark = one;
      run = 0;
    }
    ++run;
  };
  for (unsigned i = 0; i < kTurboPilotBits; ++i) bit(i % 2 != 0);
  for (unsigned i = 0; i < kTurboPauseBits; ++i) bit(true);
  // From the 0 that starts the bits on, a stuffed bit after every
  // kTurboRunMax equal bits in a row.
  bool last = false;
  unsigned same = 0;
  auto send = [&](bool one) {
    same = one == last ? same + 1 : 1;
    last = one;
    bit(one);
    if (same == kTurboRunMax) {
      last = !one;
      same = 1;
      bit(last);
    }
  };
  send(false);
  for (unsigned char b : bytes)
    for (int k = 0; k < 8; ++k) send((b >> k) & 1);
  bit(true);
  out.push_back(static_cast<unsigned short>(run * kTurboBit));
  return out;
}

TurboRead readturbo(const std::vector<double> &runs, std::size_t from) {
  const std::size_t skip = 8, timed = 64;
  TurboRead r;
  r.end = runs.size();
  if (runs.size() < from + skip + timed) return r;
  // Calibration: index 0 is a space run, 1 a mark.
  double sum[2] = {0, 0};
  for (std::size_t i = from + skip; i < from + skip + timed; ++i)
    sum[(i - from) % 2] += runs[i];
  const double t = (sum[0] + sum[1]) / timed;
  if (!(t > 0)) return r;
  r.bit = t;
  const double mean[2] = {sum[0] / (timed / 2), sum[1] / (timed / 2)};
  r.pilot = true;
  for (std::size_t i = from + skip; i < from + skip + timed; ++i)
    r.pilot = r.pilot && std::fabs(runs[i] - mean[(i - from) % 2]) < t / 2;
  if (!r.pilot) return r;
  // A run's length in bits, its level's bias taken off.
  const auto bits = [&](std::size_t i) {
    return (runs[i] - (mean[(i - from) % 2] - t)) / t;
  };
  const auto count = [&](std::size_t i) {
    return std::max(1L, std::lround(bits(i)));
  };
  // The pause, then the start bit.
  std::size_t i = from + skip + timed;
  while (i < runs.size() && ((i - from) % 2 == 0 || count(i) < 3)) ++i;
  const std::size_t start = ++i;
  std::vector<bool> data;
  std::vector<double> upto;  // each bit's: the weakest run's up to it
  bool stuffed = false;
  bool noise = false;
  for (; i < runs.size(); ++i) {
    const long n = count(i);
    const double x = bits(i);
    if (n > static_cast<long>(kTurboRunMax)) break;
    if (x < 0.5 && i > start) {
      noise = true;
      break;
    }
    if (i + 1 < runs.size()) {
      const double m = 1 - 2 * std::fabs(x - static_cast<double>(n));
      r.margin = std::min(r.margin, m);
    }
    const auto added = static_cast<std::size_t>(n - (stuffed ? 1 : 0));
    data.insert(data.end(), added, (i - from) % 2 != 0);
    upto.insert(upto.end(), added, r.margin);
    stuffed = n == static_cast<long>(kTurboRunMax);
  }
  // The start bit is no data; the run that ended the block completes the
  // last byte.
  if (!data.empty()) {
    data.erase(data.begin());
    upto.erase(upto.begin());
  }
  if (i < runs.size()) {
    r.end = i;
    if (!noise)
      while (data.size() % 8 != 0) {
        data.push_back((i - from) % 2 != 0);
        upto.push_back(r.margin);
      }
  }
  for (std::size_t k = 0; k + 8 <= data.size(); k += 8) {
    unsigned v = 0;
    for (unsigned b = 0; b < 8; ++b) v |= unsigned{data[k + b]} << b;
    r.bytes.push_back(static_cast<unsigned char>(v));
    r.margins.push_back(upto[k + 7]);
  }
  r.crc = !r.bytes.empty() && lzcheck(r.bytes.data(), r.bytes.size()) == 0;
  return r;
}

std::vector<unsigned char> readturboblock(const std::vector<double> &runs,
                                          std::size_t count) {
  std::vector<unsigned char> bytes = readturbo(runs).bytes;
  if (bytes.size() > count) bytes.resize(count);
  return bytes;
}

std::vector<unsigned char> turboimage(const FastPlan &plan) {
  std::vector<unsigned char> image = fastloaderimage(
      plan, turboloader, turboloadersize, turborelocs, turborelocsize);
  // The first stage's last record ends in the CRC-16 of its other bytes,
  // high byte first.
  unsigned char *last = image.data() + kTurboMainOffset - 128;
  const uint16_t crc = lzcheck(last, 126);
  last[126] = static_cast<unsigned char>(crc >> 8);
  last[127] = static_cast<unsigned char>(crc & 0xFF);
  return image;
}

std::string planturbo(const std::vector<unsigned char> &file, int baud,
                      bool initgaps, const PlaceRequest &where,
                      TurboPlan &plan) {
  std::string error = planfast(file, baud, initgaps, where, plan.fast, true);
  if (!error.empty()) {
    const std::size_t at = error.rfind("/z");
    if (at != std::string::npos) error.replace(at, 2, "/t");
    return error;
  }
  // The reader's cells, which every block it reads overwrites.
  for (const FastSegment &f : plan.fast.segments)
    if (f.segment.covers(kTurboZeroLow, kTurboZeroHigh))
      return "Segment " + hexrange(f.segment) + " (at offset " +
             std::to_string(f.segment.offset) +
             ") loads over $30-$3F, page zero the turbo loader needs: "
             "convert without /t";
  plan.bootrecords = kTurboMainOffset / 128;
  // The boot records and the one more record the OS reads after them (as
  // long as an end-of-file record), leader and gaps.
  plan.bootseconds = playtime(kTurboMainOffset - 128, baud);
  const std::vector<unsigned char> image = turboimage(plan.fast);
  plan.loaderseconds =
      blockseconds(kTurboFirstGap, turboblock(loaderblock(image)));
  double bits = 0;
  double seconds = 0;
  const std::vector<std::vector<unsigned char>> blocks = records(plan.fast);
  for (std::size_t r = 0; r < blocks.size(); ++r) {
    seconds += blockseconds(plan.fast.gaps[r], turboblock(blocks[r]));
    bits += 8.0 * static_cast<double>(blocks[r].size());
  }
  plan.programseconds = seconds;
  plan.bitrate = seconds > 0 ? bits / seconds : 0;
  return "";
}

void writeturbo(std::ostream &casfile, const TurboPlan &plan) {
  const std::vector<unsigned char> image = turboimage(plan.fast);
  start = true;
  // The boot records, and the first stage's last record, which the OS boot
  // reads after them where it expects an end of file.
  for (unsigned i = 0; i < kTurboMainOffset; ++i) copy(casfile, image[i]);
  putfsk(casfile, kTurboFirstGap, turboblock(loaderblock(image)));
  const std::vector<std::vector<unsigned char>> blocks = records(plan.fast);
  for (std::size_t r = 0; r < blocks.size(); ++r)
    putfsk(casfile, plan.fast.gaps[r], turboblock(blocks[r]));
}
