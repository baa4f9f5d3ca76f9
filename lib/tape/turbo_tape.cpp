#include "turbo_tape.h"

#include <algorithm>
#include <cmath>

#include "fast_loader_image.h"
#include "lz.h"
#include "tape_writer.h"
#include "turbo_loader_image.h"
#include "xex_format.h"

namespace {

// Block 0: the loader's part after its first stage, as a block of the
// tape (number 0, the identity, its CRC-16).
std::vector<unsigned char> loaderblock(const FastPlan &plan,
                                       const std::vector<unsigned char> &image) {
  return fastblock(0, plan.tapeid, image.data() + kTurboMainOffset,
                   turboloadersize - kTurboMainOffset);
}

double blockseconds(unsigned gap, const std::vector<unsigned short> &lengths) {
  double units = 0;
  for (unsigned short n : lengths) units += n;
  return gap / 1000.0 + units / 10000.0;
}

}  // namespace

const TurboRate *findturborate(unsigned long bitrate) {
  for (const TurboRate &r : kTurboRates)
    if (r.bitrate == bitrate) return &r;
  return nullptr;
}

std::string turboratelist() {
  std::string out;
  const std::size_t n = sizeof kTurboRates / sizeof kTurboRates[0];
  for (std::size_t i = 0; i < n; ++i)
    out += (i == 0 ? "" : i + 1 == n ? " and " : ", ") +
           std::to_string(kTurboRates[i].bitrate);
  return out;
}

std::vector<unsigned short> turboblock(const std::vector<unsigned char> &bytes,
                                       const TurboRate &rate) {
  // The level's runs, a space first: each a whole number of bits.
  std::vector<unsigned short> out;
  bool mark = false;
  unsigned run = 0;
  auto bit = [&](bool one) {
    if (one != mark) {
      out.push_back(static_cast<unsigned short>(run * rate.bit));
      mark = one;
      run = 0;
    }
    ++run;
  };
  for (unsigned i = 0; i < rate.pilot; ++i) bit(i % 2 != 0);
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
  out.push_back(static_cast<unsigned short>(run * rate.bit));
  return out;
}

TurboRead readturbo(const std::vector<double> &runs, std::size_t from,
                    double unitseconds, std::size_t count) {
  const std::size_t skip = 8, timed = 64;
  TurboRead r;
  r.end = runs.size();
  if (runs.size() < from + skip + timed) return r;
  // The timed runs; a run's level: 0 (space) at an even distance from
  // `from`, 1 (mark) at an odd one.
  const auto level = [&](std::size_t i) {
    return static_cast<unsigned>((i - from) % 2);
  };
  double sum[2] = {0, 0};
  for (std::size_t i = from + skip; i < from + skip + timed; ++i)
    sum[level(i)] += runs[i];
  const double t = (sum[0] + sum[1]) / timed;
  if (!(t > 0)) return r;
  r.bit = t;
  const double mean[2] = {sum[0] / (timed / 2), sum[1] / (timed / 2)};
  r.pilot = true;
  for (std::size_t i = from + skip; i < from + skip + timed; ++i)
    r.pilot = r.pilot && std::fabs(runs[i] - mean[level(i)]) < t / 2;
  // Without a count, nothing but a block.
  const bool bounded = count != static_cast<std::size_t>(-1);
  if (!bounded && !r.pilot) return r;
  // The first sample after a change: half a one-bit run of the new level.
  const double half[2] = {mean[0] - t / 2, mean[1] - t / 2};
  // The time a sample's work keeps the reader from the line, and a byte's.
  const double blind = kTurboSampleCycles / kTurboCyclesPerSecond / unitseconds;
  const double blind8 = kTurboByteCycles / kTurboCyclesPerSecond / unitseconds;
  // The pause: the first run, after the timed ones, that outlasts the
  // reader's wait of 2.5 T after its change.
  std::size_t i = from + skip + timed;
  while (i < runs.size() && runs[i] <= 2.5 * t) ++i;
  // The runs after it, a space first (the start bit), followed sample by
  // sample as the reader follows them: a change it sees late (while it
  // works on a sample) moves that run's samples.
  double at = 0;      // where the run starts on the tape
  double busy = 0;    // until when the reader does not look
  unsigned nbits = 9; // the start bit, then eight a byte
  unsigned byte = 0;
  double weakest = 1;
  bool stuffed = false;
  // A sample of the level `one` (1 mark) as the next bit, the stuffed one
  // dropped: true when it completes a byte.
  const auto take = [&](unsigned one) {
    if (stuffed) {
      stuffed = false;
      return false;
    }
    byte = byte >> 1 | one << 7;
    if (--nbits != 0) return false;
    r.bytes.push_back(static_cast<unsigned char>(byte));
    r.margins.push_back(weakest);
    nbits = 8;
    return true;
  };
  for (++i; i < runs.size() && r.bytes.size() < count; ++i) {
    const unsigned lv = level(i);
    const double end = at + runs[i];
    const double seen = std::max(at, busy);
    double sample = seen + half[lv];
    if (!bounded) {
      // The samples the run gives; none, or more than a run inside a
      // block has, and the block has ended.
      const double n = sample < end ? std::ceil((end - sample) / t) : 0;
      if (n == 0) break;
      if (n > kTurboRunMax) {
        // The mark after the last bit: its level completes the byte under
        // way, and no other begins.
        for (; nbits != 8 && nbits != 9 && sample < end; sample += t) take(lv);
        break;
      }
    }
    unsigned n = 0;
    for (; sample < end && r.bytes.size() < count; sample += t) {
      ++n;
      busy = sample + (take(lv) ? blind8 : blind);
    }
    // How near the run's end came to its last sample, or to the one after
    // (the run that ends the block aside: it runs on into the gap).
    if (n == 0)
      weakest = 0;
    else if (sample >= end)
      weakest = std::min(weakest, std::min(end - (sample - t), sample - end) /
                                      (t / 2));
    stuffed = n == kTurboRunMax;
    at = end;
  }
  r.end = i;
  r.margin = weakest;
  r.crc = !r.bytes.empty() && lzcheck(r.bytes.data(), r.bytes.size()) == 0;
  return r;
}

std::vector<unsigned char> readturboblock(const std::vector<double> &runs,
                                          std::size_t count,
                                          double unitseconds,
                                          double *margin) {
  TurboRead r = readturbo(runs, 0, unitseconds, count);
  if (margin) *margin = r.bytes.size() == count ? r.margin : 0;
  return std::move(r.bytes);
}

std::vector<unsigned char> turboimage(const FastPlan &plan) {
  std::vector<unsigned char> image =
      fastloaderimage(plan, turboloader, turboloadersize, turborelocs,
                      turborelocsize, kTurboParams);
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
  plan.bootrecords = kTurboMainOffset / 128;
  // The boot records and the one more record the OS reads after them (as
  // long as an end-of-file record), leader and gaps.
  plan.bootseconds = playtime(kTurboMainOffset - 128, baud);
  const std::vector<unsigned char> image = turboimage(plan.fast);
  plan.loaderseconds =
      blockseconds(kTurboFirstGap, turboblock(loaderblock(plan.fast, image), plan.rate));
  double bits = 0;
  double seconds = 0;
  const std::vector<std::vector<unsigned char>> blocks = fastblocks(plan.fast);
  for (std::size_t r = 0; r < blocks.size(); ++r) {
    seconds += blockseconds(plan.fast.gaps[r], turboblock(blocks[r], plan.rate));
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
  putfsk(casfile, kTurboFirstGap, turboblock(loaderblock(plan.fast, image), plan.rate));
  const std::vector<std::vector<unsigned char>> blocks = fastblocks(plan.fast);
  for (std::size_t r = 0; r < blocks.size(); ++r)
    putfsk(casfile, plan.fast.gaps[r], turboblock(blocks[r], plan.rate));
}
