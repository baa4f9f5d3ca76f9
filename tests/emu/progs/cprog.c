/* cprog.c - a C program for the loader, built twice: `cl65 -t atari` and
 * `cl65 -t atarixl`.  Both files carry the cc65 run-time's own start-up and
 * init segments in front of main (the atarixl one also moves itself under
 * the OS ROM), so they test the loader with a real compiler's output.
 *
 * It computes a few things the host can check and writes them through the
 * C library's stdio to H:RESULT (CIO opens the name as given: "H:RESULT").
 *   - a CRC-16/CCITT (poly $1021, init $FFFF) of the bytes 0..255 sixteen
 *     times over,
 *   - the number of primes below 5000 (a sieve in a 5000-byte array),
 *   - the sum of the squares of 1..1000 (a 32-bit long).
 */
#include <stdio.h>
#include <string.h>

static unsigned char sieve[5000];

static unsigned crc16(void) {
  unsigned crc = 0xFFFF;
  unsigned n;
  unsigned char bit;
  for (n = 0; n < 16u * 256u; ++n) {
    crc ^= (unsigned)(n & 0xFF) << 8;
    for (bit = 0; bit < 8; ++bit)
      crc = ((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1) & 0xFFFF;
  }
  return crc;
}

static unsigned primes(void) {
  unsigned i, j, count = 0;
  memset(sieve, 1, sizeof sieve);
  for (i = 2; i < sizeof sieve; ++i) {
    if (!sieve[i]) continue;
    ++count;
    for (j = i * 2; j < sizeof sieve; j += i) sieve[j] = 0;
  }
  return count;
}

int main(void) {
  unsigned long squares = 0;
  unsigned i;
  FILE *f;
  for (i = 1; i <= 1000; ++i) squares += (unsigned long)i * i;
  f = fopen("H:RESULT", "w");
  if (f == NULL) return 1;
  fprintf(f, "C CRC %04X PRIMES %u SQUARES %lu\n", crc16(), primes(), squares);
  fclose(f);
  for (;;) {
  }
}
