/*
 * Moves a copy of the loader table to a chosen page, leaving the table itself unchanged, and
 * writes it through the shared record buffer.
 */
#include "loader_image.h"

#include "tape_writer.h"

namespace {

// The key a table byte is stored with.
unsigned char keyat(unsigned at) {
  return at >= kTarvelScrambledFirst && at <= kTarvelScrambledLast ? kTarvelKey
                                                                   : 0;
}

// MEMTOP's address, low byte (MEMLO is $02E7).
const unsigned char kMemtopLow = 0xE5;

}  // namespace

std::vector<unsigned char> tarvelat(unsigned origin, bool memtop) {
  std::vector<unsigned char> image(tarvel, tarvel + sizeof tarvel);
  const int pages = static_cast<int>(origin / 256) -
                    static_cast<int>(kTarvelLinkOrigin / 256);
  for (unsigned i = 0; i < tarvelrelocsize; ++i) {
    const unsigned at = tarvelrelocs[i];
    const unsigned char key = keyat(at);
    // Adding to a scrambled byte would give a wrong page, so the key comes off first and goes back
    // on after; for origin $0500 `pages` is -2 and a plain $07 becomes $05.
    image[at] = static_cast<unsigned char>(((image[at] ^ key) + pages) ^ key);
  }
  if (memtop) {
    for (unsigned at : kTarvelMemOperands)
      image[at] = static_cast<unsigned char>(kMemtopLow ^ keyat(at));
    // This is an absolute value, so it is stored after the loop that shifts pages; origin $8000
    // gives $7FFF, low byte FF first, then 7F.
    const unsigned below = origin - 1;
    image[kTarvelLimit] =
        static_cast<unsigned char>((below & 0xFF) ^ keyat(kTarvelLimit));
    image[kTarvelLimit + 1] =
        static_cast<unsigned char>((below >> 8) ^ keyat(kTarvelLimit + 1));
  }
  return image;
}

void writeloader(std::ostream &casfile, unsigned origin, bool memtop) {
  start = true;
  for (unsigned char byte : tarvelat(origin, memtop)) copy(casfile, byte);
  puteof(casfile);
}
