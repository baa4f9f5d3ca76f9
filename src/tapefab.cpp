// tapefab: turns an Atari binary-load file into a CAS cassette image, with
// our boot loader in front of it unless "/b" is given.
//
// The run prints one line per step on standard output and ends with status 0,
// or -1 (255 here) after an "Error - " line.  The image's bytes come from
// tape_writer and loader_image; this file decides their order.
#include <sys/stat.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <type_traits>

#include "loader_image.h"
#include "output_file.h"
#include "tape_writer.h"

namespace {

// The input's stream buffer, with its get area open to the copy loop: the
// loop hands each buffer-full on whole, or walks it a byte at a time with a
// pointer of its own, which the compiler can keep in a register.
class XexBuffer : public std::filebuf {
 public:
  // Passes every remaining byte to `sink`, in order, until the end of the
  // file or until `more` says to stop, which it is asked after each
  // buffer-full.  A sink taking (bytes, count) gets each buffer-full whole,
  // any other one byte at a time.  A read error throws.
  template <class Sink, class More>
  void drain(Sink sink, More more) {
    while (more() && sgetc() != traits_type::eof()) {  // refills the get area
      const char *begin = gptr();
      const char *end = egptr();
      if constexpr (std::is_invocable_v<Sink, const unsigned char *,
                                        std::size_t>) {
        sink(reinterpret_cast<const unsigned char *>(begin),
             static_cast<std::size_t>(end - begin));
      } else {
        for (const char *p = begin; p != end; ++p)
          sink(static_cast<unsigned char>(*p));
      }
      gbump(static_cast<int>(end - begin));
    }
  }
};

XexBuffer xexfile;
std::ofstream casfile;

// Stream buffers: large enough that the system calls cost little next to
// the conversion, fixed whatever the input's size.
char inbuffer[1 << 16];
char outbuffer[1 << 16];

int opt_bypass_tarvel = 0;
int opt_fast_transfer = 0;

const char kBanner[] =
    "TAPEFAB 2.0 by the tapefab authors <tapefab@example.org>";

void say(const char *line) { std::cout << line << std::endl; }

int fail(const char *line) {
  std::cout << "Error - " << line << std::endl;
  return -1;
}

}  // namespace

// 1 if an argument from index `first` on equals `option` exactly.
int getoption(int first, int argc, char **argv, const char *option) {
  for (int i = first; i < argc; ++i)
    if (std::strcmp(argv[i], option) == 0) return 1;
  return 0;
}

void printusage() {
  say("This program converts binary files to standard (FSK) tape records");
  say("Usage: tapefab infile.xex outfile.cas [options]");
  say("Options:");
  say("/b - Do not prepend the Tarvel binary loader");
  say("/s - Use short leader (12 seconds)");
  say("/f - Use faster transfer speed (720 bd)");
  say("/g - Use slightly longer IRGs (350 ms)");
  say("");
}

int main(int argc, char **argv) {
  // Past a file-size limit a write should fail and be reported, not kill us.
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif

  say(kBanner);
  if (argc < 3) {
    printusage();
    return 0;
  }

  opt_bypass_tarvel = getoption(3, argc, argv, "/b");
  opt_fast_transfer = getoption(3, argc, argv, "/f");
  opt_short_leader = getoption(3, argc, argv, "/s");
  opt_longer_gaps = getoption(3, argc, argv, "/g");

  const char *inname = argv[1];
  const char *outname = argv[2];
  std::cout << "Convert " << inname << " to " << outname << std::endl;

  // A directory opens as a stream here but holds no bytes to read.
  struct stat instat;
  const bool instated = stat(inname, &instat) == 0;
  if (instated && S_ISDIR(instat.st_mode))
    return fail("Unable to open input file");
  xexfile.pubsetbuf(inbuffer, sizeof inbuffer);
  if (!xexfile.open(inname, std::ios::in | std::ios::binary))
    return fail("Unable to open input file");

  // Opening the output truncates it: refuse before that when it is the input
  // under any name (the same path, a symbolic link or a hard link).
  if (instated && samefile(instat, outname))
    return fail("Input and output are the same file");

  casfile.rdbuf()->pubsetbuf(outbuffer, sizeof outbuffer);
  casfile.open(outname, std::ios::out | std::ios::trunc | std::ios::binary);
  if (casfile.fail()) return fail("Unable to open output file");

  putheader(casfile, opt_fast_transfer ? 720 : 600);

  if (!opt_bypass_tarvel) {
    say("Prepending Tarvel binary loader");
    writeloader(casfile);
  }

  // The input goes to the record writer a buffer-full at a time.  A read
  // error surfaces from the buffer as an exception, never as an early end;
  // a write error ends the loop at the next buffer-full.
  start = true;
  try {
    xexfile.drain([](const unsigned char *bytes,
                     std::size_t n) { copyblock(casfile, bytes, n); },
                    [] { return casfile.good(); });
  } catch (const std::exception &) {
    discardoutput(casfile, outname);
    return fail("Unable to read input file");
  }
  puteof(casfile);

  casfile.close();
  if (casfile.fail()) {
    discardoutput(casfile, outname);
    return fail("Unable to write output file");
  }
  xexfile.close();
  say("Done");
  return 0;
}
