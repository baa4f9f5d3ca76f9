// The binary-load file format (DOS 2's, .xex), read by the rules our boot
// loader applies at the machine.
//
// A file is $FF $FF, then segments: start address, end address (inclusive;
// both 16-bit, low byte first), then end - start + 1 data bytes.  Another
// $FF $FF may stand before any segment (a start of $FFFF is such a marker,
// never a segment).  After a segment that writes INITAD ($02E2/3) the loader
// calls that routine before it reads on; at the end it jumps through RUNAD
// ($02E0/1), which it presets to the first segment's start.  The model keeps
// both vectors byte for byte as the loader does: a segment that writes one
// byte of RUNAD keeps the other byte's preset; INITAD's high byte is
// cleared before each segment, its low byte keeps what was last written
// (0 at boot).  Addresses are never markers: a segment may start at $0000
// and end at $FFFF, and the run address may be $0000.
//
// When the file ends inside a segment's header, after at least one segment,
// the loader ignores those bytes and runs the program (DOS 2 likewise ends
// its load when a header read meets the end of the file); before any
// segment the file is no binary-load file.  The end of the file inside a
// segment's data is an error.
//
// XexParser takes the file a buffer at a time, keeps a few counters only
// (so a file of any size costs the same memory) and tells a listener about
// each segment as it goes.  It prints nothing.
#ifndef TAPEFAB_XEX_FORMAT_H_
#define TAPEFAB_XEX_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// OS locations the loader gives meaning to.
const unsigned kRunad = 0x02E0;
const unsigned kInitad = 0x02E2;

struct Segment {
  unsigned start = 0;        // first address
  unsigned end = 0;          // last address, inclusive
  std::uint64_t offset = 0;  // file offset of its header (start address)
  std::uint64_t length() const { return end - start + 1u; }
  std::uint64_t dataoffset() const { return offset + 4; }
  std::uint64_t lastoffset() const { return offset + 4 + length() - 1; }
  bool covers(unsigned lo, unsigned hi) const {
    return start <= hi && end >= lo;
  }
};

// What the loader does with a file it refuses.
enum class XexFault {
  kNone,
  kNoMarker,       // does not start with $FF $FF
  kNoSegment,      // ends before its first complete segment header
  kEndBelowStart,  // a segment whose end address is below its start
  kTruncated,      // ends inside a segment's data
  kOverReserved,   // a segment over memory the loader keeps for itself
};

class XexListener {
 public:
  virtual ~XexListener() = default;
  // A segment's header has been read; its data follow.
  virtual void segment(const Segment &) {}
  // The segment's last byte has been read.  `init` is the address the
  // loader then calls, or -1 when the segment set none.
  virtual void segmentdone(const Segment &, long init) { (void)init; }
};

class XexParser {
 public:
  // Segments over `reservedlo`-`reservedhi` are refused; none when
  // reservedlo > reservedhi (the default).
  explicit XexParser(XexListener *listener = nullptr, unsigned reservedlo = 1,
                     unsigned reservedhi = 0);

  // Takes the next `n` bytes of the file.  Returns false once the file has
  // been refused; later bytes are then ignored.
  bool feed(const unsigned char *bytes, std::size_t n);
  // The end of the file: a file that ends inside a segment, or before any
  // segment, is refused here.
  void finish();

  XexFault fault() const { return fault_; }
  // The segment at fault (end below start, truncated, over the loader).
  const Segment &faultsegment() const { return current_; }
  // Offset where the fault was seen (the first byte when it is not $FF).
  std::uint64_t faultoffset() const { return faultoffset_; }
  // Data bytes the file lacks when it ends inside a segment.
  std::uint64_t missing() const { return missing_; }

  std::uint64_t segments() const { return segments_; }
  // The first segment's start, or -1 before any.
  long firststart() const { return first_; }
  // Where the loader jumps at the end: RUNAD as the loader holds it (preset
  // to the first segment's start, each byte the file writes over it); -1
  // before any segment.
  long run() const { return run_; }
  // Whether the file wrote RUNAD (either byte).
  bool runset() const { return runset_; }
  // Bytes after the last complete segment that make no segment (the file
  // ended inside a header): ignored by the loader.
  std::uint64_t stray() const { return stray_; }
  std::uint64_t strayoffset() const { return strayoffset_; }
  std::uint64_t size() const { return offset_; }

 private:
  void fail(XexFault fault, std::uint64_t offset);
  void headerdone();
  void databyte(unsigned address, unsigned char byte);
  void segmentend();

  XexListener *listener_;
  unsigned reservedlo_, reservedhi_;
  enum State { kMarker1, kMarker2, kHeader, kData, kFailed } state_ = kMarker1;
  unsigned char header_[4] = {};
  int headerbytes_ = 0;
  std::uint64_t headeroffset_ = 0;  // where the header being read began
  std::uint64_t left_ = 0;          // data bytes still to come
  unsigned address_ = 0;            // where the next data byte goes
  Segment current_;
  std::uint64_t offset_ = 0;   // bytes taken so far
  std::uint64_t lastend_ = 0;  // offset just past the last segment
  XexFault fault_ = XexFault::kNone;
  std::uint64_t faultoffset_ = 0, missing_ = 0;
  std::uint64_t segments_ = 0;
  long first_ = -1, run_ = -1;
  bool runset_ = false;
  unsigned char vectors_[4] = {};  // RUNAD and INITAD as loaded
  std::uint64_t stray_ = 0, strayoffset_ = 0;
};

// The structure check tapefab runs before it writes a loader tape: the
// loader's refusals as one error line, and warnings for what loads but will
// probably not work.  Each warning kind is said once, for the first segment
// it concerns, with a count of the others.
class XexCheck : public XexListener {
 public:
  // The loader's own memory, which no segment may overlap.
  XexCheck(unsigned reservedlo, unsigned reservedhi);
  XexParser &parser() { return parser_; }
  void segment(const Segment &s) override;
  void segmentdone(const Segment &s, long init) override;

  // After parser().finish(): the error text ("" when the file loads) and
  // the warnings, each a line without the "Warning - " prefix.
  std::string error() const;
  std::vector<std::string> warnings() const;
  // Records of the file's tape file (128 bytes each) after which the loader
  // calls an init routine: the record holding each such segment's last
  // byte, counted once.
  std::uint64_t initrecords() const { return initrecords_; }

 private:
  struct Concern {
    const char *what;
    Segment first;
    std::uint64_t count = 0;
  };
  void note(Concern &c, const Segment &s);

  XexParser parser_;
  Concern cartridge_{
      "loads into the cartridge area ($A000-$BFFF): it is lost "
      "when BASIC is on or a cartridge is in",
      {}};
  Concern rom_{
      "lies under the OS ROM ($C000-$CFFF, $D800-$FFFF): those "
      "bytes are not stored",
      {}};
  Concern hardware_{"writes the hardware registers ($D000-$D7FF)", {}};
  Concern stack_{
      "overwrites the stack page ($0100-$01FF) the loader runs "
      "on",
      {}};
  Concern zeroinit_{"", {}};
  std::uint64_t initrecords_ = 0;
  std::int64_t lastinitrecord_ = -1;
};

// "$1F00": an address as four upper-case hex digits.
std::string hexaddress(unsigned address);
// "$2000-$20FF"
std::string hexrange(const Segment &s);

#endif  // TAPEFAB_XEX_FORMAT_H_
