// CAS image reader: walks a CAS cassette image one chunk at a time.
//
// A CAS image is a run of chunks, each an 8-byte header (four-letter type,
// 16-bit body length, 16-bit aux, both little-endian) and then its body.
// The reader checks what anything that plays the image relies on:
//
//   - the image opens with a "FUJI" chunk;
//   - every chunk is whole (its header and all `length` bytes of its body);
//   - the type is one we know: "FUJI" (a description), "baud" (aux = bit
//     rate, never 0), "data" (aux = gap in ms, body = bytes sent as FSK) or
//     "fsk " (aux = gap in ms, body = 16-bit signal lengths, so an even
//     number of bytes).
//
// Anything else comes back as an error value carrying the offset of the
// chunk at fault.  A body is at most 65535 bytes, so memory stays bounded
// whatever the image's length.  Nothing here prints.
#ifndef TAPEFAB_CAS_READER_H_
#define TAPEFAB_CAS_READER_H_

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

struct CasChunk {
  enum class Type { kFuji, kBaud, kData, kFsk };
  Type type = Type::kFuji;
  std::uint64_t offset = 0;  // of the chunk's header, from the image's start
  unsigned aux = 0;
  std::vector<unsigned char> body;  // the chunk's `length` bytes
};

struct CasError {
  std::uint64_t offset = 0;  // where the fault is: the chunk's header
  std::string message;       // e.g. "unknown chunk type 'pwms'"
};

enum class CasStatus { kChunk, kEnd, kError };

class CasReader {
 public:
  explicit CasReader(std::istream &in) : in_(in) {}

  // Reads the next chunk into `chunk`.  kEnd when the image ends cleanly
  // after a whole chunk; kError with `error` filled in otherwise, after which
  // the reader is not to be used again.
  CasStatus next(CasChunk &chunk, CasError &error);

 private:
  std::istream &in_;
  std::uint64_t offset_ = 0;
  bool first_ = true;
};

// The image a recording is checked against: its "data" chunks' bodies in
// order into `records`, and in `hassignal` whether it has signal of its own
// (an "fsk " chunk with lengths, which its loader reads from the level);
// with `signals`, each such chunk's lengths in order into it.
// kEnd when the image is whole; kError with `error` filled in otherwise.
CasStatus readcheckimage(
    std::istream &in, std::vector<std::vector<unsigned char>> &records,
    bool &hassignal, CasError &error,
    std::vector<std::vector<unsigned short>> *signals = nullptr);

// Whether a "data" chunk's body is a cassette record: the speed bytes
// 55 55, a control byte, data (128 bytes in a standard record, any number
// in a fast tape's) and the checksum, an 8-bit sum with end-around carry
// of the bytes before it.
bool iscassetterecord(const std::vector<unsigned char> &body);

// The four letters of a chunk type as it appears in the image.
const char *chunktypename(CasChunk::Type type);

#endif  // TAPEFAB_CAS_READER_H_
