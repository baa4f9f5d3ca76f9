// tapefab: turns an Atari binary-load file into a CAS cassette image, with
// our boot loader in front of it unless "/b" is given.
//
// The run prints one line per step on standard output and ends with status 0,
// or -1 (255 here) after an "Error - " line.  The image's bytes come from
// tape_writer and loader_image; this file decides their order.
#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "loader_image.h"
#include "output_file.h"
#include "tape_writer.h"

namespace {

// The input's stream buffer, with its get area open to the copy loop: the
// loop walks each buffer-full a byte at a time with a pointer of its own,
// which the compiler can keep in a register.
class XexBuffer : public std::filebuf {
 public:
  // Passes every remaining byte to `sink`, in order, until the end of the
  // file or until `more` says to stop, which it is asked after each
  // buffer-full.  A read error throws.
  template <class Sink, class More>
  void drain(Sink sink, More more) {
    while (more() && sgetc() != traits_type::eof()) {  // refills the get area
      const char *begin = gptr();
      const char *end = egptr();
      for (const char *p = begin; p != end; ++p)
        sink(static_cast<unsigned char>(*p));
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
  say("/n - Use normal IRGs for the OS cassette handler (3 s, with /b)");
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
  opt_normal_gaps = getoption(3, argc, argv, "/n");

  const char *inname = argv[1];
  const char *outname = argv[2];
  std::cout << "Convert " << inname << " to " << outname << std::endl;

  // Normal gaps are for the OS's own normal-gap readers (LOAD, ENTER,
  // OPEN "C:"), which read a data file.  A boot tape is read by the OS boot
  // and our loader, both with short gaps, so /n there is a mistake: refused
  // before the output is opened, so nothing is lost.
  if (opt_normal_gaps && !opt_bypass_tarvel)
    return fail(
        "/n makes a data file for the machine's own cassette handler: use it "
        "with /b");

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

  // The input is read a byte at a time through the stream's buffer.  A read
  // error surfaces from the buffer as an exception, never as an early end;
  // a write error ends the loop at the next buffer-full.
  start = true;
  try {
    xexfile.drain([](unsigned char byte) { copy(casfile, byte); },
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
