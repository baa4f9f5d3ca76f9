// turborate: a turbo tape at another rate, for the recorder test tape's
// benchmark (bench/rectest.sh; built, not installed).
//
//   turborate IN.xex OUT.cas BITS
//       writes the tape tapefab /t writes of IN.xex, every turbo block at
//       BITS bits a second (turboblock's rate) instead of /t's: the same
//       first stage, loader and reader, which times every block against
//       its own pilot.  BITS from 500 to 4000.
//
// Errors (a file /t refuses, an unreadable input, a bad rate) print
// "turborate: ..." on standard error, status 2.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "tape_writer.h"
#include "turbo_tape.h"

int main(int argc, char **argv) {
  if (argc != 4) {
    std::cerr << "usage: turborate IN.xex OUT.cas BITS\n";
    return 2;
  }
  const long rate = std::strtol(argv[3], nullptr, 10);
  if (rate < 500 || rate > 4000) {
    std::cerr << "turborate: BITS from 500 to 4000\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "turborate: cannot read " << argv[1] << "\n";
    return 2;
  }
  const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
  // As tapefab /t: the short leader, 720 baud.
  opt_short_leader = 1;
  newimage();
  TurboPlan plan;
  plan.rate = static_cast<unsigned>(rate);
  const std::string error = planturbo(file, 720, false, PlaceRequest(), plan);
  if (!error.empty()) {
    std::cerr << "turborate: " << error << "\n";
    return 2;
  }
  std::ofstream out(argv[2], std::ios::binary);
  putheader(out, 720);
  writeturbo(out, plan);
  out.close();
  if (!out) {
    std::cerr << "turborate: cannot write " << argv[2] << "\n";
    return 2;
  }
  return 0;
}
