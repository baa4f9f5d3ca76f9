/*
 * Reads a CAS tape image one chunk at a time and checks each before handing it on. The reader
 * keeps the file offset and whether the first chunk is still to come, so errors can name the
 * chunk's start and an empty file is told from a normal end. On top of it, one function walks a
 * whole image and collects data records and signal lengths; another tests a record's checksum by
 * itself.
 */
#include "cas_reader.h"

#include <cstring>

namespace {

const std::size_t kHeaderLength = 8;  // type, length, aux

// The name is compared as exactly four bytes, so a shorter type needs its trailing blank, as "fsk
// " has.
struct KnownType {
  const char *name;
  CasChunk::Type type;
};

// The chunk types a standard-speed tape is made of.  Turbo formats have
// chunks of their own ("pwms", "pwmc", ...) that we do not play.
const KnownType kKnownTypes[] = {
    {"FUJI", CasChunk::Type::kFuji},
    {"baud", CasChunk::Type::kBaud},
    {"data", CasChunk::Type::kData},
    {"fsk ", CasChunk::Type::kFsk},
};

// The type as it can be shown in a message: printable ASCII as it is, any
// other byte as \xNN.
std::string quotetype(const unsigned char *type, std::size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string text = "'";
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char c = type[i];
    // The quote and the backslash are escaped as well, so that the shown text can be read only one
    // way: a quote byte comes out as \x27.
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '\'') {
      text += static_cast<char>(c);
    } else {
      text += "\\x";
      text += digits[c >> 4];
      text += digits[c & 15];
    }
  }
  return text + "'";
}

unsigned le16(const unsigned char *bytes) {
  return static_cast<unsigned>(bytes[0]) | static_cast<unsigned>(bytes[1]) << 8;
}

// Reads up to `n` bytes; returns how many came.  A failure of the device
// (rather than the end of the file) leaves the stream bad.
std::size_t readup(std::istream &in, unsigned char *bytes, std::size_t n) {
  // An empty body returns before the stream is touched, so a chunk of length 0 at the very end of
  // the file does not count as a failed read.
  if (n == 0) return 0;
  in.read(reinterpret_cast<char *>(bytes), static_cast<std::streamsize>(n));
  return static_cast<std::size_t>(in.gcount());
}

}  // namespace

bool iscassetterecord(const std::vector<unsigned char> &body) {
  if (body.size() < 4 || body[0] != 0x55 || body[1] != 0x55) return false;
  unsigned sum = 0;
  for (std::size_t i = 0; i + 1 < body.size(); ++i) {
    sum += body[i];
    // The carry out of eight bits is added back in, which keeps the sum at 255 or below. For $55
    // $55 $FC the sum is 170, then 422 - 255 = 167, so the last byte must be $A7.
    if (sum > 255) sum -= 255;
  }
  return sum == body.back();
}

const char *chunktypename(CasChunk::Type type) {
  for (const KnownType &known : kKnownTypes)
    if (known.type == type) return known.name;
  return "?";
}

CasStatus CasReader::next(CasChunk &chunk, CasError &error) {
  const std::uint64_t start = offset_;
  auto fail = [&](const std::string &message) {
    error.offset = start;
    error.message = message;
    return CasStatus::kError;
  };

  unsigned char header[kHeaderLength];
  const std::size_t got = readup(in_, header, sizeof header);
  // A device failure also gives a short count, so it is tested first; otherwise it would pass for
  // the end of the file or a truncated header.
  if (in_.bad()) return fail("read error");
  offset_ += got;
  // No bytes at all is a proper end only after the first chunk. An empty file goes on to the FUJI
  // test and fails there.
  if (got == 0 && !first_) return CasStatus::kEnd;

  const bool fuji = got >= 4 && std::memcmp(header, "FUJI", 4) == 0;
  if (first_ && !fuji)
    return fail("not a CAS image: it does not start with a FUJI chunk");
  first_ = false;
  if (got < kHeaderLength)
    return fail("truncated chunk header (" + std::to_string(got) + " of " +
                std::to_string(kHeaderLength) + " bytes)");

  const KnownType *known = nullptr;
  for (const KnownType &k : kKnownTypes)
    if (std::memcmp(header, k.name, 4) == 0) known = &k;
  if (!known)
    return fail("unknown chunk type " + quotetype(header, 4) +
                " (only FUJI, baud, data and fsk chunks can be played)");

  const unsigned length = le16(header + 4);
  chunk.type = known->type;
  chunk.offset = start;
  chunk.aux = le16(header + 6);
  // The length is a 16-bit field, so a damaged header can ask for at most 65535 bytes. The chunk
  // is filled before the checks below, so its content counts only when kChunk is returned.
  chunk.body.resize(length);
  const std::size_t bodygot = readup(in_, chunk.body.data(), length);
  if (in_.bad()) return fail("read error");
  offset_ += bodygot;
  if (bodygot < length)
    return fail("truncated " + quotetype(header, 4) + " chunk (body of " +
                std::to_string(length) + " bytes, " + std::to_string(bodygot) +
                " present)");

  if (chunk.type == CasChunk::Type::kBaud && chunk.aux == 0)
    return fail("'baud' chunk declares a rate of 0");
  if (chunk.type == CasChunk::Type::kFsk && length % 2 != 0)
    return fail("truncated 'fsk ' chunk (odd body length " +
                std::to_string(length) + ": its signal lengths are 2 bytes)");
  return CasStatus::kChunk;
}

// Results are appended and hassignal is only ever set to true, so the caller must initialise it.
// What was read before an error stays in place, and the status returned is kEnd or kError.
CasStatus readcheckimage(std::istream &in,
                         std::vector<std::vector<unsigned char>> &records,
                         bool &hassignal, CasError &error,
                         std::vector<std::vector<unsigned short>> *signals) {
  CasReader reader(in);
  CasChunk chunk;
  CasStatus status;
  while ((status = reader.next(chunk, error)) == CasStatus::kChunk)
    if (chunk.type == CasChunk::Type::kData) {
      records.push_back(chunk.body);
    } else if (chunk.type == CasChunk::Type::kFsk && !chunk.body.empty()) {
      hassignal = true;
      if (signals != nullptr) {
        std::vector<unsigned short> lengths;
        // Each pair is low byte first: $E8 $03 gives 1000. The reader has already refused odd
        // lengths, so no byte is left over.
        for (std::size_t i = 0; i + 1 < chunk.body.size(); i += 2)
          lengths.push_back(static_cast<unsigned short>(
              chunk.body[i] | chunk.body[i + 1] << 8));
        signals->push_back(lengths);
      }
    }
  return status;
}
