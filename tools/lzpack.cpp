// lzpack: a test and benchmark tool (not installed) that writes the
// compressed streams of doc/lz-format.md.
//
//   lzpack IN OUT          the stream of the whole of IN, to OUT
//   lzpack --cycles IN     prints, for the stream of IN: its length, the
//                          length decoded, the 6502 decoder's cycles as the
//                          model counts them and the bound of lz.h
//   lzpack --time IN [PIECE]
//                          prints the stream's length and the compressor's
//                          processor time for IN in ms, the least of five
//                          runs (bench/lz-worst.sh); with PIECE, IN is
//                          compressed as segments of PIECE bytes each, and
//                          the lengths of their streams are added up
//   lzpack --split XEX DIR for each segment of the binary-load file XEX,
//                          DIR/NNN.bin (its data) and DIR/NNN.lz (its
//                          stream), NNN from 000 in file order
//
// Every stream is decoded again with the decoder model before it is
// written; a mismatch is an error.  Exit status 0, or 1 with a message.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lz.h"

namespace {

bool readall(const std::string &path, std::vector<uint8_t> &data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  data.assign(std::istreambuf_iterator<char>(in), {});
  return !in.bad();
}

bool writeall(const std::string &path, const std::vector<uint8_t> &data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(data.data()),
            static_cast<std::streamsize>(data.size()));
  out.close();
  return static_cast<bool>(out);
}

// The stream of `data`, checked by decoding it again.
bool pack(const std::vector<uint8_t> &data, std::vector<uint8_t> &stream) {
  stream = lzpack(data.data(), data.size());
  const LzDecoded d = lzunpack(stream.data(), stream.size(), data.size());
  return d.status == LzStatus::ok && d.out == data && d.used == stream.size();
}

int fail(const std::string &what) {
  std::fprintf(stderr, "lzpack: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<uint8_t> in, stream;
  if (argc == 3 && std::string(argv[1]) == "--cycles") {
    if (!readall(argv[2], in))
      return fail(std::string("cannot read ") + argv[2]);
    if (in.size() > lzmaxinput) return fail("input longer than 65536 bytes");
    if (!pack(in, stream))
      return fail("the stream does not decode to the input");
    const LzDecoded d = lzunpack(stream.data(), stream.size(), in.size());
    const unsigned long long bound = 1ull * lzcyclesout * in.size() +
                                     1ull * lzcyclesin * stream.size() +
                                     lzcyclesfixed;
    std::printf("in %zu out %zu cycles %llu bound %llu\n", stream.size(),
                in.size(), static_cast<unsigned long long>(d.cycles), bound);
    return 0;
  }
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "--time") {
    if (!readall(argv[2], in))
      return fail(std::string("cannot read ") + argv[2]);
    const size_t piece =
        argc == 4 ? std::strtoul(argv[3], nullptr, 10) : in.size();
    if (in.empty() || piece == 0 || piece > lzmaxinput)
      return fail("an input of a byte or more, pieces of 1 to 65536 bytes");
    double best = 0;
    size_t packed = 0;
    for (int run = 0; run < 5; run++) {
      packed = 0;
      const std::clock_t t0 = std::clock();
      for (size_t at = 0; at < in.size(); at += piece)
        packed +=
            lzpack(in.data() + at, std::min(piece, in.size() - at)).size();
      const double ms =
          1000.0 * static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
      if (run == 0 || ms < best) best = ms;
    }
    std::printf("%zu %.1f\n", packed, best);
    return 0;
  }
  if (argc == 3) {
    if (!readall(argv[1], in))
      return fail(std::string("cannot read ") + argv[1]);
    if (in.size() > lzmaxinput) return fail("input longer than 65536 bytes");
    if (!pack(in, stream))
      return fail("the stream does not decode to the input");
    if (!writeall(argv[2], stream))
      return fail(std::string("cannot write ") + argv[2]);
    return 0;
  }
  if (argc != 4 || std::string(argv[1]) != "--split")
    return fail(
        "usage: lzpack IN OUT | lzpack --cycles IN | "
        "lzpack --time IN [PIECE] | lzpack --split XEX DIR");
  if (!readall(argv[2], in)) return fail(std::string("cannot read ") + argv[2]);
  const std::string dir = argv[3];
  size_t at = 0;
  int n = 0;
  while (at < in.size()) {
    if (at + 2 <= in.size() && in[at] == 0xFF && in[at + 1] == 0xFF) {
      at += 2;
      continue;
    }
    if (at + 4 > in.size()) return fail("a segment header cut short");
    const unsigned first = in[at] | in[at + 1] << 8;
    const unsigned last = in[at + 2] | in[at + 3] << 8;
    at += 4;
    if (last < first) return fail("a segment ends before it starts");
    const size_t len = last - first + 1;
    if (at + len > in.size()) return fail("a segment cut short");
    const std::vector<uint8_t> data(in.begin() + at, in.begin() + at + len);
    at += len;
    if (!pack(data, stream))
      return fail("a stream does not decode to its segment");
    char name[16];
    std::snprintf(name, sizeof name, "/%03d", n++);
    if (!writeall(dir + name + ".bin", data) ||
        !writeall(dir + name + ".lz", stream))
      return fail("cannot write in " + dir);
  }
  return 0;
}
