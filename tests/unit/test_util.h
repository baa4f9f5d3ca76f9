// Helpers for the tests that run the built tools as a user would.
#ifndef TAPEFAB_TEST_UTIL_H_
#define TAPEFAB_TEST_UTIL_H_

#include <cstddef>
#include <string>
#include <vector>

struct RunResult {
  int status = -1;  // exit status, or -1 when the process did not exit
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs `program` with `args`; `fsizelimit` > 0 caps the files it may write.
RunResult runprogram(const std::string &program,
                     const std::vector<std::string> &args, long fsizelimit = 0);

// The full path of a program on PATH; the calling test fails without it
// (scripts/install-deps.sh installs what the tests run).
std::string findtool(const std::string &name);

std::string readfile(const std::string &path);
void writefile(const std::string &path, const std::string &bytes);
bool exists(const std::string &path);

// A fresh directory under the test temp dir, removed with its contents by
// the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  std::string path(const std::string &name) const { return dir_ + "/" + name; }
  const std::string &dir() const { return dir_; }

 private:
  std::string dir_;
};

// Deterministic pseudo-random bytes.
std::string randombytes(size_t n, unsigned seed);

// A binary-load file of exactly `size` bytes (7 or more): $FF $FF, then
// segments of pseudo-random data between $2000 and $9FFF, none longer than
// 4096 bytes, without init or run address.
std::string validxex(size_t size, unsigned seed);

// A CAS image's chunks, parsed here from its bytes (apart from CasReader,
// so that a test of a writer needs no reader of ours): each one's type, aux
// word and body.
struct ImageChunk {
  std::string type;
  unsigned aux;
  std::vector<unsigned char> body;
};
std::vector<ImageChunk> imagechunks(const std::string &image);

// The little-endian 16-bit words of a chunk's body: an "fsk " chunk's
// signal lengths.
std::vector<unsigned short> lengthsof(const std::vector<unsigned char> &body);

// The little-endian value of the `n` bytes of `bytes` from `at`.
unsigned le(const std::string &bytes, std::size_t at, int n);

// A CAS chunk laid out byte by byte: its type, length, aux word and body.
std::string caschunk(const std::string &type, unsigned aux,
                     const std::string &body);

// Runs the built tapefab (`tapefab`, its path) on `xex` with `options`
// into `cas`; the calling test fails unless it succeeds.  Returns the image.
std::string maketape(const std::string &tapefab, const std::string &xex,
                     const std::string &cas,
                     const std::vector<std::string> &options);

// The built `tool` asked for help (--help, -h): status 0, a text that
// starts with the line `usage` and names every one of `options`, nothing
// on standard error; asked its version (--version, -V): `version`.
void expecthelpandversion(const std::string &tool, const std::string &usage,
                          const std::vector<std::string> &options,
                          const std::string &version);

// A real program larger than hello: the file `hello` followed by a second
// segment of 3000 bytes that do not compress, loaded at $3000.
std::string biggerprogram(const std::string &hello);

// Pieces of binary-load files, for tests that lay one out byte by byte:
// the $FF $FF marker, a little-endian word, and a segment header with its
// data (0xEA bytes up to `end` when none are given).
std::string ffff();
std::string word(unsigned v);
std::string seg(unsigned start, unsigned end, std::string data = "");

#endif  // TAPEFAB_TEST_UTIL_H_

// What the image of `data` must hold, built straight from the format's
// description, independent of the writer: the 45-byte header, then the
// loader's tape file when `loader` is given, then the data's tape file.
struct ImageOptions {
  bool shortleader = false;  // "/s"
  bool fast = false;         // "/f"
  bool longergaps = false;   // "/g"
  bool normalgaps = false;   // "/n": 3000 ms gaps, whatever longergaps says
};
std::string referenceimage(const std::string &data, const ImageOptions &opts,
                           const std::string *loader = nullptr);

// The end-around-carry checksum over `bytes`.
unsigned char endaroundsum(const std::string &bytes);
