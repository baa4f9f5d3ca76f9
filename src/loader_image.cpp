/*
 * Shifts the loader's stored table by whole pages for a new origin, then streams it through the
 * tape writer as a file of its own, closed by an end-of-file record.
 */
#include "loader_image.h"

#include "tape_writer.h"

std::vector<unsigned char> tarvelat(unsigned origin) {
  std::vector<unsigned char> image(tarvel, tarvel + sizeof tarvel);
  const int pages = static_cast<int>(origin / 256) -
                    static_cast<int>(kTarvelLinkOrigin / 256);
  for (unsigned i = 0; i < tarvelrelocsize; ++i) {
    const unsigned at = tarvelrelocs[i];
    const bool scrambled =
        at >= kTarvelScrambledFirst && at <= kTarvelScrambledLast;
    const unsigned char key = scrambled ? kTarvelKey : 0;
    // A zero key cancels both XORs, so plain and scrambled bytes share this line.
    image[at] = static_cast<unsigned char>(((image[at] ^ key) + pages) ^ key);
  }
  return image;
}

void writeloader(std::ostream &casfile, unsigned origin) {
  start = true;
  for (unsigned char byte : tarvelat(origin)) copy(casfile, byte);
  puteof(casfile);
}
