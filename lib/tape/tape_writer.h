// Tape image writer: the bytes of a CAS cassette image.
//
// A CAS image is a run of chunks, each an 8-byte header (four-letter type,
// 16-bit body length, 16-bit aux, both little-endian) and a body.  The image
// opens with a "FUJI" chunk naming the tool and a "baud" chunk declaring the
// transfer rate; every further chunk is a "data" chunk of 132 bytes carrying
// one cassette record, with the silence before it (in ms) as its aux:
//
//   55 55  control  128 data bytes  checksum
//
// control is FC for a full record, FA for a partial one (the byte count in
// the last data byte) and FE for the end-of-file record.  The checksum is an
// 8-bit sum with end-around carry over the 131 bytes before it.
//
// The record writer cuts a byte stream into records through one 128-byte
// buffer.  A tape file is written as: set `start`, `copy` every byte (or
// `copyblock` runs of them), then `puteof`.  Nothing here prints: the bytes go
// to the stream given, and the caller checks that stream's state.
#ifndef TAPEFAB_TAPE_WRITER_H_
#define TAPEFAB_TAPE_WRITER_H_

#include <cstddef>
#include <ostream>
#include <vector>

// Options read by the record writer; the driver sets them before any output.
extern int opt_short_leader;  // "/s": 12 s leader instead of 20 s
extern int opt_longer_gaps;   // "/g": 350 ms gaps instead of 250 ms
extern int opt_normal_gaps;   // "/n": 3 s gaps, for the OS's normal-gap
                              // reads; overrides opt_longer_gaps

// Set by whoever begins a tape file; cleared when its first record is
// written, which is the record that carries the leader.
extern bool start;

// Record buffer: `count` bytes pending in `buf`, zeros from `count` on.
extern unsigned char buf[128];
extern int count;

// Empties the record buffer and forgets any pending init gap: the state of
// a new image, for a program that writes more than one.
void newimage();

// Writes the "FUJI" and "baud" chunks (45 bytes); baud is 600 or 720.
void putheader(std::ostream &casfile, int baud);

// Writes a record chunk's bytes before the control byte: "data", length
// 132, the gap (the leader when `first`), and the two speed bytes.  The
// gap before every later record, end-of-file record included, is 3000 ms
// with opt_normal_gaps, else 350 ms with opt_longer_gaps, else 250 ms.
void casstan(std::ostream &casfile, bool first);

// Writes the pending bytes as one full or partial record chunk.
void putbuf(std::ostream &casfile);

// Adds one byte to the tape file; a full record goes out at its 128th byte.
inline void copy(std::ostream &casfile, unsigned char byte) {
  buf[count++] = byte;
  if (count == 128) putbuf(casfile);
}

// Adds `n` bytes to the tape file, with the same result as `copy` of each
// in turn: the pending record is filled first, then whole records go out
// straight from `bytes`, and the rest waits in the buffer.
void copyblock(std::ostream &casfile, const unsigned char *bytes,
               std::size_t n);

// Ends the tape file: the pending partial record, if any, then the
// end-of-file record.
void puteof(std::ostream &casfile);

// Says that the byte just copied is the last of a segment after which the
// loader runs an init routine: the record after the one holding it gets the
// init gap (10 s) instead of the normal one, time for the routine while the
// tape plays on.
void markinit();

// The gap, in ms, before a record that is neither the first of its file
// nor after an init segment: 250, 350 with "/g", 3000 with "/n".
int recordgap();

// After a record that ends an init segment, with "/i", for players that
// cannot stop the tape while the init routine runs (see markinit).
const int kInitGap = 10000;

// Writes one full record of any length as a chunk of its own: "data",
// n + 4, `gap`, then 55 55 FC, the `n` bytes and their checksum.
void putrecord(std::ostream &casfile, unsigned gap, const unsigned char *data,
               std::size_t n);

// Writes one "fsk " chunk: `gap` ms of mark, then the signal lengths in
// units of 0.1 ms, space first, alternating (at most kFskMaxLengths).
void putfsk(std::ostream &casfile, unsigned gap,
            const std::vector<unsigned short> &lengths);
const std::size_t kFskMaxLengths = 32767;

// Play time in seconds of a tape file of `bytes` data bytes at `baud`: its
// leader and gaps (`initgaps` of them the init gap) and 10 bits a byte.
double playtime(unsigned long long bytes, int baud,
                unsigned long long initgaps = 0);

#endif  // TAPEFAB_TAPE_WRITER_H_
