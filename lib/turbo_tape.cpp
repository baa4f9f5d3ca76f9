/*
 * Plans and writes a turbo tape on top of a fast tape's plan. The loader image is split at
 * kTurboMainOffset: the bytes before it go out as ordinary records, the rest as a block of timed
 * signals, followed by the program's records in the same form. Planning and writing build their
 * blocks with the same helpers, so the planned times describe the signals written; a plan must
 * have succeeded before it is written.
 */
#include "turbo_tape.h"

#include <algorithm>

#include "fast_loader_image.h"
#include "lz.h"
#include "tape_writer.h"
#include "turbo_loader_image.h"

namespace {

// The records of the fast tape's program file, each its stream bytes and
// their CRC-16, high byte first.
std::vector<std::vector<unsigned char>> records(const FastPlan &plan) {
  std::vector<std::vector<unsigned char>> out;
  // Two bytes of each record are kept for the CRC. With a reclen of 130, a stream of 300 bytes
  // splits into 128, 128 and 44 bytes, each followed by its CRC.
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

// Block 0: the loader's part after its boot records, and its CRC-16.
std::vector<unsigned char> loaderblock(
    const std::vector<unsigned char> &image) {
  std::vector<unsigned char> block(image.begin() + kTurboMainOffset,
                                   image.begin() + turboloadersize);
  const uint16_t crc = lzcheck(block.data(), block.size());
  block.push_back(static_cast<unsigned char>(crc >> 8));
  block.push_back(static_cast<unsigned char>(crc & 0xFF));
  return block;
}

// The gap is in milliseconds and the lengths in tenths of one: a gap of 200 with lengths adding up
// to 5000 gives 0.2 + 0.5 = 0.7 seconds.
double blockseconds(unsigned gap, const std::vector<unsigned short> &lengths) {
  double units = 0;
  for (unsigned short n : lengths) units += n;
  return gap / 1000.0 + units / 10000.0;
}

}  // namespace

std::vector<unsigned short> turboblock(
    const std::vector<unsigned char> &bytes) {
  // The pilot: short, short, long, long, ...; the sync: a third long.
  std::vector<unsigned short> out;
  for (unsigned i = 0; i < kTurboPilot; ++i)
    out.push_back(i % 4 < 2 ? kTurboShort : kTurboLong);
  out.push_back(kTurboLong);
  // Each bit is one signal length, highest bit first: $A0 becomes long, short, long and five
  // shorts. A block's time thus depends on its content, which is why blockseconds() adds up the
  // signals.
  for (unsigned char b : bytes)
    for (int bit = 7; bit >= 0; --bit)
      out.push_back((b >> bit) & 1 ? kTurboLong : kTurboShort);
  out.push_back(kTurboShort);
  out.push_back(kTurboShort);
  return out;
}

std::vector<unsigned char> turboimage(const FastPlan &plan) {
  return fastloaderimage(plan, turboloader, turboloadersize, turborelocs,
                         turborelocsize);
}

std::string planturbo(const std::vector<unsigned char> &file, int baud,
                      bool initgaps, const PlaceRequest &where,
                      TurboPlan &plan) {
  std::string error = planfast(file, baud, initgaps, where, plan.fast, true);
  // planfast names its own option, so the last "/z" in its message is changed. The times and the
  // rate in plan are not set on this path.
  if (!error.empty()) {
    const std::size_t at = error.rfind("/z");
    if (at != std::string::npos) error.replace(at, 2, "/t");
    return error;
  }
  plan.bootrecords = kTurboMainOffset / 128;
  // The boot records and the end-of-file record, leader and gaps.
  plan.bootseconds = playtime(kTurboMainOffset, baud);
  const std::vector<unsigned char> image = turboimage(plan.fast);
  plan.loaderseconds =
      blockseconds(kTurboFirstGap, turboblock(loaderblock(image)));
  double bits = 0;
  double seconds = 0;
  const std::vector<std::vector<unsigned char>> blocks = records(plan.fast);
  for (std::size_t r = 0; r < blocks.size(); ++r) {
    seconds += blockseconds(plan.fast.gaps[r], turboblock(blocks[r]));
    // The bits include each record's CRC and the seconds include the gaps, so the rate is an
    // average over the whole program part, below the rate inside a block.
    bits += 8.0 * static_cast<double>(blocks[r].size());
  }
  plan.programseconds = seconds;
  plan.bitrate = seconds > 0 ? bits / seconds : 0;
  return "";
}

void writeturbo(std::ostream &casfile, const TurboPlan &plan) {
  const std::vector<unsigned char> image = turboimage(plan.fast);
  start = true;
  // The OS boot reads on past the boot records: it wants the end-of-file
  // record before it calls the first stage.
  for (unsigned i = 0; i < kTurboMainOffset; ++i) copy(casfile, image[i]);
  puteof(casfile);
  putfsk(casfile, kTurboFirstGap, turboblock(loaderblock(image)));
  const std::vector<std::vector<unsigned char>> blocks = records(plan.fast);
  for (std::size_t r = 0; r < blocks.size(); ++r)
    putfsk(casfile, plan.fast.gaps[r], turboblock(blocks[r]));
}
