/*
 * Builds the image of a tape that tries a recorder at several bit rates, and reckons how long it
 * plays. The program's image is first patched with the rates and their bit times; its start goes
 * out as standard records and the rest as a turbo block, followed by the test blocks of each rate.
 * Writing and timing both walk the blocks through eachblock(), so the two agree on order, gaps and
 * lengths. The measured blocks take their runs from the pattern inside the program's own image.
 */
#include "test_tape.h"

#include <algorithm>

#include "lz.h"
#include "rectest_image.h"
#include "tape_writer.h"
#include "turbo_tape.h"

namespace {

// Low byte first: 1633 ($0661) is stored as $61, $06.
void putword(std::vector<unsigned char> &image, unsigned at, unsigned v) {
  image[at] = static_cast<unsigned char>(v & 0xFF);
  image[at + 1] = static_cast<unsigned char>(v >> 8);
}

// The reader's poll, in 16-cycle units a second: the CPU's clock, less
// ANTIC's 9 cycles of memory refresh in every line of 114 (the display is
// off while it reads).
double unitspersecond(bool ntsc) {
  const double clock = ntsc ? 1789773.0 : 1773447.0;
  return clock * (114.0 - 9.0) / 114.0 / 16.0;
}

}  // namespace

std::vector<TurboRate> testrates() {
  std::vector<TurboRate> rates(std::begin(kTurboRates), std::end(kTurboRates));
  // Cuts from the end of the table, where the fastest rates stand.
  if (rates.size() > kRectestMaxRates) rates.resize(kRectestMaxRates);
  return rates;
}

unsigned testbittime(const TurboRate &rate, bool ntsc) {
  // For a 1 ms bit (rate.bit 10) this gives 1633 on PAL and 1648 on NTSC; the 0.5 rounds to
  // nearest.
  return static_cast<unsigned>(16.0 * unitspersecond(ntsc) * rate.bit / 1e4 +
                               0.5);
}

std::vector<unsigned short> testlengths(const std::vector<unsigned> &runs,
                                        const TurboRate &rate) {
  std::vector<unsigned short> out;
  out.reserve(runs.size());
  for (unsigned n : runs)
    out.push_back(static_cast<unsigned short>(n * rate.bit));
  return out;
}

std::vector<unsigned char> testimage(const std::vector<TurboRate> &rates) {
  std::vector<unsigned char> image(rectestimage, rectestimage + rectestsize);
  const std::size_t n = std::min<std::size_t>(rates.size(), kRectestMaxRates);
  image[kRectestNRates] = static_cast<unsigned char>(n);
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned at = static_cast<unsigned>(2 * i);
    putword(image, kRectestRates + at, rates[i].bitrate);
    putword(image, kRectestTPal + at, testbittime(rates[i], false));
    putword(image, kRectestTNtsc + at, testbittime(rates[i], true));
  }
  unsigned char *last = image.data() + kRectestMainOffset - 128;
  // Reckoned after the rate fields are set, since a later change to these 126 bytes would spoil
  // the check.
  const uint16_t crc = lzcheck(last, 126);
  last[126] = static_cast<unsigned char>(crc >> 8);
  last[127] = static_cast<unsigned char>(crc & 0xFF);
  return image;
}

std::vector<unsigned> testruns() {
  std::vector<unsigned> runs;
  for (unsigned r = 0; r < kRectestReps; ++r)
    for (unsigned i = kRectestPattern; i < kRectestPatternEnd; ++i)
      for (unsigned shift : {0u, 4u}) {
        // Low nibble first, so $31 gives runs of 1 and 3 bits; a zero nibble adds no run and
        // leaves the alternation of levels as it was.
        const unsigned n = (rectestimage[i] >> shift) & 0x0Fu;
        if (n) runs.push_back(n);
      }
  return runs;
}

std::vector<unsigned> measuredblock() {
  // A run's level follows from its position, spaces at even indexes, so one run too many or too
  // few here would invert all that follow. The pause takes the place of the pilot's last run.
  std::vector<unsigned> runs(kRectestPilot - 1, 1);
  runs.push_back(kRectestPause);
  const std::vector<unsigned> test = testruns();
  runs.insert(runs.end(), test.begin(), test.end());
  runs.push_back(1);
  return runs;
}

std::vector<unsigned char> realblock() {
  std::vector<unsigned char> block;
  // The long stretches of equal bits in $00 and $FF make turboblock() insert its stuffed bits.
  for (unsigned char b : {0x00, 0xFF, 0x55, 0x0F, 0x33})
    block.insert(block.end(), 128, b);
  unsigned x = 0xACE1;  // a 16-bit Galois LFSR
  while (block.size() < kRectestRealBlock - 2) {
    // The mask is all ones when the bit shifted out is 1: $ACE1 becomes $5670, then $E270, and
    // gives the byte $70. The fixed seed makes the block the same on each call.
    x = (x >> 1) ^ (-(x & 1u) & 0xB400u);
    block.push_back(static_cast<unsigned char>(x & 0xFF));
  }
  const uint16_t crc = lzcheck(block.data(), block.size());
  block.push_back(static_cast<unsigned char>(crc >> 8));
  block.push_back(static_cast<unsigned char>(crc & 0xFF));
  return block;
}

namespace {

// Every block of the tape: its gap and its signal lengths, in order; the
// first is block 0, the program's part after its first stage, and its
// CRC-16.
template <class Each>
void eachblock(const std::vector<unsigned char> &image,
               const std::vector<TurboRate> &rates, Each each) {
  std::vector<unsigned char> main(image.begin() + kRectestMainOffset,
                                  image.begin() + kRectestMainEnd);
  const uint16_t crc = lzcheck(main.data(), main.size());
  main.push_back(static_cast<unsigned char>(crc >> 8));
  main.push_back(static_cast<unsigned char>(crc & 0xFF));
  // Block 0 goes at the default rate, whatever `rates` holds.
  each(kTurboFirstGap, turboblock(main, kTurboDefault));
  const std::vector<unsigned> measured = measuredblock();
  const std::vector<unsigned char> real = realblock();
  const std::size_t n = std::min<std::size_t>(rates.size(), kRectestMaxRates);
  for (std::size_t i = 0; i < n; ++i)
    for (unsigned k = kRectestLayout; k < kRectestLayoutEnd; ++k) {
      std::vector<unsigned short> lengths =
          rectestimage[k] == 'R' ? turboblock(real, rates[i])
                                 : testlengths(measured, rates[i]);
      // Lengthens the closing mark of the last block by 0.5 s; the sum must still fit an unsigned
      // short.
      if (i + 1 == n && k + 1 == kRectestLayoutEnd) lengths.back() += kTestTail;
      each(k == kRectestLayout ? kTestFirstGap : kTestGap, lengths);
    }
}

}  // namespace

double testseconds(const std::vector<TurboRate> &rates) {
  const std::vector<unsigned char> image = testimage(rates);
  // The length leaves out 128 bytes because, as in planturbo(), the first stage's last record
  // stands where playtime() reckons an end-of-file record.
  double seconds = playtime(kRectestMainOffset - 128, 720);
  eachblock(image, rates, [&](unsigned gap, const std::vector<unsigned short> &l) {
    seconds += gap / 1000.0;
    for (unsigned short n : l) seconds += n / 10000.0;
  });
  return seconds;
}

void writetesttape(std::ostream &casfile,
                   const std::vector<TurboRate> &rates) {
  const std::vector<unsigned char> image = testimage(rates);
  putheader(casfile, 720);
  // Shared with the tape writer, and set before the first copy() as writeturbo() does.
  start = true;
  for (unsigned i = 0; i < kRectestMainOffset; ++i) copy(casfile, image[i]);
  eachblock(image, rates, [&](unsigned gap, const std::vector<unsigned short> &l) {
    putfsk(casfile, gap, l);
  });
}
