// lz: the stream format of doc/lz-format.md, its encoder and a model of
// loader/unlz.s.  See lz.h for the contract.
#include "lz.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace {

// ---------------------------------------------------------------------------
// The format's constants (doc/lz-format.md).

// An offset is coded as a high part v (gamma) and a byte holding 7 low
// bits and the first bit of the length code: offset = 128 * v - (byte >> 1).
constexpr unsigned kLowBits = 7;
constexpr unsigned kLowSpan = 1u << kLowBits;
// The last offset before the stream's first match: a run after one literal
// is a repeat match.
constexpr unsigned kFirstRep = 1;

// Bits of the interlaced Elias-gamma code of v >= 1.
inline unsigned gammabits(uint32_t v) {
  unsigned n = 0;
  while (v > 1) {
    v >>= 1;
    n++;
  }
  return 2 * n + 1;
}

inline unsigned highpart(uint32_t offset) {
  return (offset + kLowSpan - 1) / kLowSpan;
}

// Cost in bits of each token, its selector bit included.
inline uint32_t literalfirstcost() { return 1 + gammabits(1) + 8; }
inline uint32_t literalextracost(uint32_t run) {  // run -> run + 1
  return 8 + gammabits(run + 1) - gammabits(run);
}
inline uint32_t repcost(uint32_t len) { return 1 + gammabits(len); }
inline uint32_t newcost(uint32_t offset, uint32_t len) {
  // The low byte carries the length code's first bit.
  return 1 + gammabits(highpart(offset)) + 8 + gammabits(len - 1) - 1;
}

// ---------------------------------------------------------------------------
// Encoder: the stream writer.

class BitWriter {
 public:
  std::vector<uint8_t> out;

  void bit(unsigned b) {
    if (used_ == 8) {  // a new bit byte, where the decoder will fetch it
      at_ = out.size();
      out.push_back(0);
      used_ = 0;
    }
    if (b) out[at_] |= 0x80 >> used_;
    used_++;
  }
  void byte(uint8_t b) { out.push_back(b); }
  // The code of v, all of it or without its first bit.
  void gamma(uint32_t v, bool skipfirst = false) {
    int top = 31;
    while (!(v >> top)) top--;
    for (int i = top - 1; i >= 0; i--) {
      if (!skipfirst) bit(0);
      skipfirst = false;
      bit((v >> i) & 1);
    }
    if (!skipfirst) bit(1);
  }

 private:
  size_t at_ = 0;
  unsigned used_ = 8;
};

// ---------------------------------------------------------------------------
// Encoder: the parse.
//
// A forward shortest path over positions, with the exact bit cost of each
// step.  Each position keeps up to kBeam arrivals, the cheapest for each
// last offset and state (after a match, or the length class of the
// literal run in progress): what the format allows next and what it costs
// depend on them.  From each arrival: one more literal byte; a repeat
// match (after a literal only); and from the cheapest arrival (a new
// offset costs the same from any state), matches with each offset the
// match finder offers.  A match is offered at every length up to
// kShortLen that no cheaper step from the same position already offers
// (the nearest offset, the cheapest arrival), and at its longest.  A
// match of kNiceLen or more is taken as it is: the positions it covers
// are not expanded, which keeps long runs linear.
//
// The work at one position is bounded whatever the input, so that no
// segment costs much more than random bytes of its size
// (bench/lz-worst.sh): at most kChainDepth candidates, at most
// kCompareBudget bytes compared among them, and at most kShortLen + 2
// offers for each kind of match, plus one a candidate.

constexpr int kBeam = 12;                // arrivals kept at a position
constexpr uint32_t kShortLen = 48;       // lengths tried one by one
constexpr uint32_t kNiceLen = 1024;      // a match this long is taken as is
constexpr int kChainDepth = 64;          // hash-chain candidates looked at
constexpr int kEveryOffset = 16;         // the first ones all offered
constexpr size_t kCompareBudget = 4096;  // bytes compared at a position

struct Arrival {
  uint32_t cost = 0;    // bits so far
  uint32_t rep = 0;     // last offset
  uint32_t litlen = 0;  // literal run so far; 0 after a match
  uint32_t from = 0;    // position the last step started at
  uint32_t len = 0;     // the last step's length (1 for a literal byte)
  uint8_t fromidx = 0;  // arrival index at `from`
  bool newoffset = false;
};

struct Slot {
  std::array<Arrival, kBeam> a;
  int n = 0;
};

// Arrivals compete when they have the same last offset and are both after
// a match, or both in literal runs of about the same length: a run's code
// grows by 2 bits at each power of two, so a fresh run that is cheaper now
// may cost more than a long one later.
inline unsigned runclass(uint32_t litlen) {
  unsigned c = 0;
  while (litlen) {
    litlen >>= 1;
    c++;
  }
  return c;
}

void offer(Slot &s, const Arrival &x) {
  const unsigned cls = runclass(x.litlen);
  int worst = 0;
  for (int k = 0; k < s.n; k++) {
    Arrival &y = s.a[k];
    if (y.rep == x.rep && runclass(y.litlen) == cls) {
      if (x.cost < y.cost || (x.cost == y.cost && x.litlen < y.litlen)) y = x;
      return;
    }
    if (y.cost > s.a[worst].cost) worst = k;
  }
  if (s.n < kBeam)
    s.a[s.n++] = x;
  else if (x.cost < s.a[worst].cost)
    s.a[worst] = x;
}

struct Match {
  uint32_t offset, len;
};

// The heads of the hash chains, one for each two-byte key, empty (-1)
// between segments: a MatchFinder empties the ones it filled when it is
// done, so that a segment of a few bytes costs a few steps, not 65536 (a
// file may hold many thousands of short segments).
std::vector<int32_t> &chainheads() {
  thread_local std::vector<int32_t> heads(65536, -1);
  return heads;
}

class MatchFinder {
 public:
  MatchFinder(const uint8_t *d, size_t n)
      : d_(d), n_(n), head_(chainheads()), prev_(n, -1) {}
  ~MatchFinder() {
    for (size_t at = 0; at < inserted_; ++at) head_[key(at)] = -1;
  }
  MatchFinder(const MatchFinder &) = delete;
  MatchFinder &operator=(const MatchFinder &) = delete;

  // The length of the match of `at` with `from` (from < at), at most
  // `limit`; eight bytes a step.
  uint32_t length(size_t from, size_t at, size_t limit) const {
    size_t k = 0;
    while (k + 8 <= limit) {
      uint64_t a, b;
      std::memcpy(&a, d_ + from + k, 8);
      std::memcpy(&b, d_ + at + k, 8);
      if (a != b) {
        while (d_[from + k] == d_[at + k]) k++;
        return static_cast<uint32_t>(k);
      }
      k += 8;
    }
    while (k < limit && d_[from + k] == d_[at + k]) k++;
    return static_cast<uint32_t>(k);
  }

  // Matches at `at`, nearest first: every one among the first
  // kEveryOffset candidates, then each one longer than all before.
  void find(size_t at, std::vector<Match> &found) const {
    found.clear();
    if (at + 1 >= n_) return;
    const size_t limit = n_ - at;
    uint32_t best = 1;
    int depth = 0;
    size_t compared = 0;
    for (int32_t j = head_[key(at)];
         j >= 0 && depth < kChainDepth && compared < kCompareBudget;
         j = prev_[j], depth++) {
      // Near the head every candidate counts: a farther offset may pay
      // off later as the last offset.  Further on, only longer ones.
      if (depth >= kEveryOffset && d_[j + best] != d_[at + best]) continue;
      const uint32_t len = length(j, at, limit);
      compared += len + 1;
      if (len > best || (depth < kEveryOffset && len >= 2))
        found.push_back({static_cast<uint32_t>(at - j), len});
      if (len > best) {
        best = len;
        if (best == limit || best >= kNiceLen) break;
      }
    }
  }

  // Positions go in in order, each once.
  void insert(size_t at) {
    if (at + 1 >= n_) return;
    const unsigned k = key(at);
    prev_[at] = head_[k];
    head_[k] = static_cast<int32_t>(at);
    inserted_ = at + 1;
  }

 private:
  unsigned key(size_t at) const { return d_[at] | d_[at + 1] << 8; }
  const uint8_t *d_;
  size_t n_;
  std::vector<int32_t> &head_;
  std::vector<int32_t> prev_;
  size_t inserted_ = 0;  // positions below this are in the chains
};

struct Step {
  uint32_t len;
  uint32_t offset;  // 0: literal byte(s)
  bool newoffset;
};

std::vector<Step> parse(const uint8_t *d, size_t n) {
  std::vector<Slot> slots(n + 1);
  Arrival start;
  start.rep = kFirstRep;
  slots[0].a[0] = start;
  slots[0].n = 1;

  MatchFinder finder(d, n);
  std::vector<Match> found;
  size_t skipuntil = 0;
  for (size_t i = 0; i < n; i++) {
    if (i < skipuntil || slots[i].n == 0) {
      finder.insert(i);
      continue;
    }
    const Slot &here = slots[i];

    // The arrivals, cheapest first: a repeat match is offered at the
    // lengths no cheaper arrival's reaches.
    int order[kBeam];
    for (int k = 0; k < here.n; k++) {
      int m = k;
      for (; m > 0 && here.a[order[m - 1]].cost > here.a[k].cost; m--)
        order[m] = order[m - 1];
      order[m] = k;
    }
    uint32_t longest = 0, covered = 0;
    for (int m = 0; m < here.n; m++) {
      const int k = order[m];
      const Arrival &a = here.a[k];
      Arrival x;
      x.from = static_cast<uint32_t>(i);
      x.fromidx = static_cast<uint8_t>(k);
      x.rep = a.rep;
      // One more literal byte.
      x.len = 1;
      if (a.litlen) {
        x.cost = a.cost + literalextracost(a.litlen);
        x.litlen = a.litlen + 1;
      } else {
        // The stream's first token is a literal run: it has no selector.
        x.cost = a.cost + literalfirstcost() - (i == 0 ? 1 : 0);
        x.litlen = 1;
      }
      offer(slots[i + 1], x);
      // A repeat match, after a literal.
      if (a.litlen && a.rep <= i) {
        const uint32_t len = finder.length(i - a.rep, i, n - i);
        if (len == 0) continue;
        longest = std::max(longest, len);
        x.litlen = 0;
        uint32_t l = len <= covered ? len : covered + 1;
        covered = std::max(covered, len);
        for (; l <= len; l++) {
          if (l > kShortLen && l < len) l = len;
          x.len = l;
          x.cost = a.cost + repcost(l);
          offer(slots[i + l], x);
        }
      }
    }

    // Matches with a new offset, from the cheapest arrival; nearest
    // first, so each length goes to the cheapest offset that reaches it.
    finder.find(i, found);
    const Arrival &a = here.a[order[0]];
    Arrival x;
    x.from = static_cast<uint32_t>(i);
    x.fromidx = static_cast<uint8_t>(order[0]);
    x.newoffset = true;
    covered = 1;
    for (const Match &m : found) {
      uint32_t l = m.len <= covered ? m.len : covered + 1;
      covered = std::max(covered, m.len);
      x.rep = m.offset;
      for (; l <= m.len; l++) {
        if (l > kShortLen && l < m.len) l = m.len;
        x.len = l;
        x.cost = a.cost + newcost(m.offset, l);
        offer(slots[i + l], x);
      }
      longest = std::max(longest, m.len);
    }
    if (longest >= kNiceLen) skipuntil = i + longest;
    finder.insert(i);
  }

  // Back from the cheapest arrival at the end.
  std::vector<Step> steps;
  const Slot &end = slots[n];
  int k = 0;
  for (int j = 1; j < end.n; j++)
    if (end.a[j].cost < end.a[k].cost) k = j;
  size_t at = n;
  while (at > 0) {
    const Arrival &a = slots[at].a[k];
    steps.push_back({a.len, a.litlen ? 0 : a.rep, a.newoffset});
    at = a.from;
    k = a.fromidx;
  }
  std::reverse(steps.begin(), steps.end());
  return steps;
}

}  // namespace

// ---------------------------------------------------------------------------
// The check value.

uint16_t lzcheckbyte(uint16_t check, uint8_t byte) {
  // The byte-wise form of the CRC the 6502 computes (unlz.s, lzcheckbyte).
  uint8_t x = static_cast<uint8_t>(check >> 8) ^ byte;
  x ^= x >> 4;
  return static_cast<uint16_t>(check << 8 ^ x << 12 ^ x << 5 ^ x);
}

uint16_t lzcheck(const uint8_t *data, size_t size, uint16_t check) {
  for (size_t k = 0; k < size; k++) check = lzcheckbyte(check, data[k]);
  return check;
}

// ---------------------------------------------------------------------------
// Encoder.

std::vector<uint8_t> lzpack(const uint8_t *data, size_t size) {
  if (size > lzmaxinput)
    throw std::length_error("lzpack: more than 65536 bytes");
  const std::vector<Step> steps = parse(data, size);

  BitWriter w;
  size_t at = 0;
  for (size_t s = 0; s < steps.size();) {
    if (steps[s].offset == 0) {  // a literal run: the steps that are bytes
      size_t run = 0;
      while (s < steps.size() && steps[s].offset == 0) {
        run++;
        s++;
      }
      if (at != 0) w.bit(0);
      w.gamma(static_cast<uint32_t>(run));
      for (size_t k = 0; k < run; k++) w.byte(data[at++]);
      continue;
    }
    const Step &m = steps[s++];
    if (!m.newoffset) {
      w.bit(0);
      w.gamma(m.len);
    } else {
      const uint32_t v = highpart(m.offset);
      const uint32_t low = v * kLowSpan - m.offset;
      w.bit(1);
      w.gamma(v);
      w.byte(static_cast<uint8_t>(low << 1 | (m.len == 2 ? 1 : 0)));
      w.gamma(m.len - 1, true);
    }
    at += m.len;
  }
  const uint16_t check = lzcheck(data, size);
  w.byte(static_cast<uint8_t>(check & 0xFF));
  w.byte(static_cast<uint8_t>(check >> 8));
  return std::move(w.out);
}

std::vector<uint8_t> lzstore(const uint8_t *data, size_t size) {
  if (size > lzmaxinput)
    throw std::length_error("lzstore: more than 65536 bytes");
  BitWriter w;
  if (size != 0) w.gamma(static_cast<uint32_t>(size));
  for (size_t i = 0; i < size; i++) w.byte(data[i]);
  const uint16_t check = lzcheck(data, size);
  w.byte(static_cast<uint8_t>(check & 0xFF));
  w.byte(static_cast<uint8_t>(check >> 8));
  return std::move(w.out);
}

// ---------------------------------------------------------------------------
// Decoder model.
//
// It reads the stream in the decoder's order and adds up the decoder's
// cycles as loader/unlz.s spends them (its routine headers give the same
// figures): every taken branch at 4 cycles and every LDA (LZSRC),Y at 6,
// as if they crossed a page, lzselect always at its slower case, a JSR into
// lzin at 6 and the time inside lzin not counted.  So the count does not
// depend on where the output lies.

namespace {

// Cycles, from the listing of loader/unlz.s.
constexpr unsigned kEntry = 46;       // JSR unlz .. BEQ literal
constexpr unsigned kSelect = 42;      // JSR lzselect, not at the end
constexpr unsigned kBranch = 4;       // BCS newoffset taken
constexpr unsigned kNotTaken = 2;     // ... not taken
constexpr unsigned kEnd = 64;         // JSR lzselect at the end .. RTS
constexpr unsigned kGetbit = 22;      // JSR lzgetbit
constexpr unsigned kRefill = 12;      // ... more when it fetches a bit byte
constexpr unsigned kGammaOne = 44;    // JSR lzgammac .. RTS for a value of 1
constexpr unsigned kGammaBase = 40;   // ... for more: this, plus per value bit
constexpr unsigned kGammaBit = 16;    //   this and two lzgetbits
constexpr unsigned kLiteral = 90;     // a literal byte: JSR lzin .. BNE
constexpr unsigned kCopySetup = 28;   // JSR lzcopy .. STA LZSRC+1
constexpr unsigned kMatch = 90;       // a copied byte: LDA (LZSRC),Y .. BNE
constexpr unsigned kWrapLiteral = 3;  // Y wraps: INC LZDST+1
constexpr unsigned kWrapMatch = 8;    // ... INC LZSRC+1, INC LZDST+1
constexpr unsigned kRunout = 8;       // X runs out, more bytes to go
constexpr unsigned kLiteralEnd = 37;  // X, lzcnthi run out; JSR lzadvance
constexpr unsigned kCopyEnd = 31;     // ... lzcopy, into lzadvance
constexpr unsigned kJmp = 3;          // JMP aftermatch
constexpr unsigned kOffset = 42;      // JSR lzin .. ROR lzneglo
constexpr unsigned kPlusOne = 8;      // INX .. BNE (12 when X was 0)

struct Truncated {};

class Model {
 public:
  Model(const uint8_t *in, size_t size, LzDecoded &r, bool withconsumed)
      : in_(in), size_(size), r_(r), withconsumed_(withconsumed) {}

  uint8_t byte() {
    if (r_.used == size_) throw Truncated();
    return in_[r_.used++];
  }
  unsigned bit() {
    unsigned carry = bits_ >> 7;
    bits_ = (bits_ << 1) & 0xFF;
    if (bits_ == 0) {  // the marker bit came out: fetch the next bit byte
      const uint8_t b = byte();
      carry = b >> 7;
      bits_ = (b << 1 | 1) & 0xFF;
      r_.cycles += kRefill;
    }
    return carry;
  }
  // The gamma code of v, modulo 65536 as the decoder keeps it; the first
  // bit is `first` when given (lzgammac), else read (lzgamma).
  unsigned gamma(int first = -1) {
    if (first < 0) {
      r_.cycles += kGetbit;
      first = static_cast<int>(bit());
    }
    unsigned v = 1, valuebits = 0;
    for (unsigned stop = first; !stop; stop = bit()) {
      v = (v << 1 | bit()) & 0xFFFF;
      valuebits++;
    }
    r_.cycles += valuebits == 0
                     ? kGammaOne
                     : kGammaBase + valuebits * (kGammaBit + 2 * kGetbit);
    return v;
  }
  void put(uint8_t b) {
    r_.out.push_back(b);
    if (withconsumed_) r_.consumed.push_back(static_cast<uint32_t>(r_.used));
    check_ = lzcheckbyte(check_, b);
  }
  // A count of 0 is 65536, as in the decoder; X runs out once a 256, and
  // Y (0 at each token's start) wraps once a 256.
  static size_t count(unsigned v) { return v ? v : 65536; }
  static uint64_t runouts(size_t n) { return (n + 255) / 256 - 1; }
  static uint64_t wraps(size_t n) { return n / 256; }
  unsigned select() {
    r_.cycles += kSelect;
    const unsigned b = bit();
    r_.cycles += b ? kBranch : kNotTaken;
    return b;
  }

  LzStatus run(size_t outlen) {
    r_.cycles += kEntry;
    bool afterliteral = false;
    unsigned long offset = kFirstRep;
    // The first token is a literal run without a selector bit.
    for (bool first = true; r_.out.size() != outlen; first = false) {
      if (first || select() == 0) {
        if (!afterliteral) {
          const size_t n = count(gamma());
          if (r_.out.size() + n > outlen) return LzStatus::overrun;
          for (size_t k = 0; k < n; k++) put(byte());
          r_.cycles += n * kLiteral + wraps(n) * kWrapLiteral +
                       runouts(n) * kRunout + kLiteralEnd;
          afterliteral = true;
          continue;
        }
        // A repeat match.
        const size_t n = count(gamma());
        if (LzStatus s = copy(offset, n, outlen); s != LzStatus::ok) return s;
      } else {
        const unsigned v = gamma();
        const uint8_t low = byte();
        const long off = static_cast<long>(v) * kLowSpan - (low >> 1);
        r_.cycles += kOffset;
        const unsigned code = gamma(low & 1);
        r_.cycles += (code & 0xFF) == 0 ? kPlusOne + 4 : kPlusOne;
        const size_t n = count((code + 1) & 0xFFFF);
        if (off <= 0) return LzStatus::beforestart;
        offset = static_cast<unsigned long>(off);
        if (LzStatus s = copy(offset, n, outlen); s != LzStatus::ok) return s;
      }
      r_.cycles += kJmp;
      afterliteral = false;
    }
    r_.cycles += kEnd;
    const unsigned lo = byte();
    const unsigned hi = byte();
    return (lo | hi << 8) == check_ ? LzStatus::ok : LzStatus::badcheck;
  }

  LzStatus copy(unsigned long offset, size_t n, size_t outlen) {
    if (offset > r_.out.size()) return LzStatus::beforestart;
    if (r_.out.size() + n > outlen) return LzStatus::overrun;
    r_.cycles += kCopySetup + n * kMatch + wraps(n) * kWrapMatch +
                 runouts(n) * kRunout + kCopyEnd;
    for (size_t k = 0; k < n; k++) put(r_.out[r_.out.size() - offset]);
    return LzStatus::ok;
  }

 private:
  const uint8_t *in_;
  size_t size_;
  LzDecoded &r_;
  bool withconsumed_;
  unsigned bits_ = 0x80;  // the marker bit alone: empty
  uint16_t check_ = lzcheckinit;
};

}  // namespace

LzDecoded lzunpack(const uint8_t *stream, size_t size, size_t outlen,
                   bool withconsumed) {
  LzDecoded r;
  if (outlen > lzmaxinput) {
    r.status = LzStatus::overrun;
    return r;
  }
  Model m(stream, size, r, withconsumed);
  try {
    r.status = m.run(outlen);
  } catch (const Truncated &) {
    r.status = LzStatus::truncated;
  }
  return r;
}
