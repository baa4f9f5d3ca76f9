/*
 * Checks a binary-load file as its bytes stream past and turns the findings into text. A state
 * machine reads the marker, then alternates between segment headers and segment data, keeping its
 * place in members so that a buffer may break anywhere. Accepted segments go to a listener; the
 * checker is such a listener and owns the parser that calls it. Feed the bytes in file order, then
 * call finish() before asking for errors or warnings, since truncation and stray bytes are found
 * only there.
 */
#include "xex_format.h"

#include <cstdio>

XexParser::XexParser(XexListener *listener, unsigned reservedlo,
                     unsigned reservedhi)
    : listener_(listener), reservedlo_(reservedlo), reservedhi_(reservedhi) {}

// The first fault is final: feed() and finish() both give up at once in kFailed, so nothing
// overwrites the fault, its offset or the segment that error() describes.
void XexParser::fail(XexFault fault, std::uint64_t offset) {
  fault_ = fault;
  faultoffset_ = offset;
  state_ = kFailed;
}

bool XexParser::feed(const unsigned char *bytes, std::size_t n) {
  const unsigned char *p = bytes;
  const unsigned char *end = bytes + n;
  while (p != end) {
    switch (state_) {
      case kFailed:
        return false;
      case kMarker1:
      case kMarker2:
        if (*p != 0xFF) {
          fail(XexFault::kNoMarker, offset_);
          return false;
        }
        state_ = state_ == kMarker1 ? kMarker2 : kHeader;
        ++p;
        ++offset_;
        if (state_ == kHeader) headeroffset_ = offset_;
        break;
      case kHeader:
        header_[headerbytes_++] = *p++;
        ++offset_;
        if (headerbytes_ == 2 && header_[0] == 0xFF && header_[1] == 0xFF) {
          headerbytes_ = 0;  // a marker: the header starts again
          headeroffset_ = offset_;
        } else if (headerbytes_ == 4) {
          headerdone();
        }
        break;
      case kData: {
        // Only bytes that may land on RUNAD or INITAD need a look; the rest
        // of the segment is skipped in one step.
        std::uint64_t take = static_cast<std::uint64_t>(end - p);
        // At least one byte is taken, since p is not at end and left_ is not 0 in this state, so
        // the subtraction below cannot wrap. With address_ $2000, 256 bytes left and 100 in the
        // buffer, the step covers $2000-$2063 and leaves 156.
        if (take > left_) take = left_;
        const unsigned from = address_;
        const unsigned to = address_ + static_cast<unsigned>(take) - 1;
        if (from <= kInitad + 1 && to >= kRunad) {
          for (std::uint64_t i = 0; i < take; ++i)
            databyte(from + static_cast<unsigned>(i), p[i]);
        }
        p += take;
        offset_ += take;
        address_ += static_cast<unsigned>(take);
        left_ -= take;
        if (left_ == 0) segmentend();
        break;
      }
    }
  }
  return state_ != kFailed;
}

void XexParser::headerdone() {
  headerbytes_ = 0;
  current_ = Segment();
  current_.start = header_[0] | header_[1] << 8;
  current_.end = header_[2] | header_[3] << 8;
  current_.offset = headeroffset_;
  // The refusals come before the counting and the listener call, so a refused segment is neither
  // counted nor reported, yet current_ already holds it for faultsegment(). Equal addresses pass:
  // that is a segment of one byte.
  if (current_.end < current_.start) {
    fail(XexFault::kEndBelowStart, headeroffset_);
    return;
  }
  // An empty range (lo above hi) reserves nothing, not even a segment at
  // $0000.
  if (reservedlo_ <= reservedhi_ && current_.covers(reservedlo_, reservedhi_)) {
    fail(XexFault::kOverReserved, headeroffset_);
    return;
  }
  ++segments_;
  if (first_ < 0) {
    // The loader's preset: RUNAD holds the first segment's start, both
    // bytes, so a later segment that writes one byte of it keeps the other.
    first_ = current_.start;
    run_ = current_.start;
    vectors_[0] = static_cast<unsigned char>(current_.start & 0xFF);
    vectors_[1] = static_cast<unsigned char>(current_.start >> 8);
  }
  vectors_[3] = 0;  // the loader clears INITAD's high byte before each segment
  address_ = current_.start;
  left_ = current_.length();
  state_ = kData;
  if (listener_) listener_->segment(current_);
}

// Entries 0 and 1 are RUNAD, 2 and 3 INITAD. If the first segment starts at $2000 and a later one
// writes only $30 to $02E1, run_ goes from $2000 to $3000.
void XexParser::databyte(unsigned address, unsigned char byte) {
  if (address < kRunad || address > kInitad + 1) return;
  vectors_[address - kRunad] = byte;
  if (address <= kRunad + 1) {
    runset_ = true;
    run_ = vectors_[0] | vectors_[1] << 8;
  }
}

// The parser is ready for the next header before the listener is told. INITAD bytes of $00 and $24
// give an init of $2400; a high byte of 0 leaves it at -1.
void XexParser::segmentend() {
  state_ = kHeader;
  headeroffset_ = offset_;
  lastend_ = offset_;
  long init = -1;
  // The loader notices an init routine by INITAD's high byte, which it
  // cleared: one in page zero is never called.
  if (vectors_[3] != 0) init = vectors_[2] | vectors_[3] << 8;
  if (listener_) listener_->segmentdone(current_, init);
}

void XexParser::finish() {
  switch (state_) {
    case kFailed:
      return;
    case kMarker1:
    case kMarker2:
      fail(XexFault::kNoSegment, offset_);
      return;
    case kHeader:
      if (segments_ == 0) {
        fail(XexFault::kNoSegment, offset_);
        return;
      }
      // Counted from the last segment's end, not from headeroffset_, so that markers leading to no
      // segment count too: a lone $FF $FF at the end gives 2. A file that ends right after a
      // segment gives 0.
      stray_ = offset_ - lastend_;
      strayoffset_ = lastend_;
      return;
    case kData:
      missing_ = left_;
      fail(XexFault::kTruncated, current_.offset);
      return;
  }
}

std::string hexaddress(unsigned address) {
  char text[8];
  std::snprintf(text, sizeof text, "$%04X", address & 0xFFFF);
  return text;
}

std::string hexrange(const Segment &s) {
  return hexaddress(s.start) + "-" + hexaddress(s.end);
}

XexCheck::XexCheck(unsigned reservedlo, unsigned reservedhi)
    : parser_(this, reservedlo, reservedhi) {}

void XexCheck::note(Concern &c, const Segment &s) {
  if (c.count++ == 0) c.first = s;
}

// One segment may raise several concerns: $9F00-$D0FF is noted for the cartridge, ROM and hardware
// areas. The two ROM ranges share one test, so a segment across both counts once there.
void XexCheck::segment(const Segment &s) {
  if (s.covers(0xA000, 0xBFFF)) note(cartridge_, s);
  if (s.covers(0xC000, 0xCFFF) || s.covers(0xD800, 0xFFFF)) note(rom_, s);
  if (s.covers(0xD000, 0xD7FF)) note(hardware_, s);
  if (s.covers(0x0100, 0x01FF)) note(stack_, s);
}

void XexCheck::segmentdone(const Segment &s, long init) {
  // INITAD written with a page-zero address: the loader takes it for unset.
  if (init < 0 && s.covers(kInitad, kInitad + 1)) note(zeroinit_, s);
  if (init < 0) return;
  // Segments end in file order, so comparing with the last record is enough to count each record
  // once. Last bytes at offsets 130 and 250 both fall in record 1 and add one; offset 256 is in
  // record 2 and adds another.
  const std::int64_t record = static_cast<std::int64_t>(s.lastoffset() / 128);
  if (record != lastinitrecord_) {
    ++initrecords_;
    lastinitrecord_ = record;
  }
}

namespace {

const char kPlainData[] = " (use /b for a plain data file)";

std::string at(std::uint64_t offset) {
  return "offset " + std::to_string(offset);
}

}  // namespace

std::string XexCheck::error() const {
  const Segment &s = parser_.faultsegment();
  switch (parser_.fault()) {
    case XexFault::kNone:
      return "";
    case XexFault::kNoMarker:
      return "Not a binary-load file: it does not start with $FF $FF" +
             std::string(kPlainData);
    case XexFault::kNoSegment:
      return "Not a binary-load file: it ends at " + at(parser_.faultoffset()) +
             " before its first segment" + kPlainData;
    case XexFault::kEndBelowStart:
      return "Not a binary-load file: the segment at " + at(s.offset) +
             " ends at " + hexaddress(s.end) + ", below its start " +
             hexaddress(s.start) + kPlainData;
    case XexFault::kTruncated:
      return "The file ends inside segment " + hexrange(s) + " (at " +
             at(s.offset) + "): " + std::to_string(parser_.missing()) +
             " of its " + std::to_string(s.length()) +
             " bytes are missing (a damaged or cut-short file)";
    case XexFault::kOverReserved:
      return "Segment " + hexrange(s) + " (at " + at(s.offset) +
             ") overlaps the loader's memory ($0700-$097F): build the "
             "program to load elsewhere";
  }
  return "";
}

std::vector<std::string> XexCheck::warnings() const {
  std::vector<std::string> lines;
  // The lines keep this order whatever the order in the file. The named segment is left out of the
  // count: three cartridge segments give the first one's range and "(and 2 more)".
  for (const Concern *c : {&cartridge_, &rom_, &hardware_, &stack_}) {
    if (c->count == 0) continue;
    std::string line = "Segment " + hexrange(c->first);
    if (c->count > 1)
      line += " (and " + std::to_string(c->count - 1) + " more)";
    lines.push_back(line + " " + c->what);
  }
  if (zeroinit_.count)
    lines.push_back("Segment " + hexrange(zeroinit_.first) +
                    " sets an init address in page zero, which the loader "
                    "never calls");
  if (parser_.stray() == 1)
    lines.push_back("The last byte (at " + at(parser_.strayoffset()) +
                    ") makes no segment: the loader ignores it");
  else if (parser_.stray())
    lines.push_back("The last " + std::to_string(parser_.stray()) +
                    " bytes (from " + at(parser_.strayoffset()) +
                    ") make no segment: the loader ignores them");
  return lines;
}
