// tapefab: turns an Atari binary-load file into a CAS cassette image, with
// our boot loader in front of it unless "/b" is given.
//
// The run itself is lib/tape/tapefab_run; this is its host on the command line:
// the files by their names, every line on standard output, flushed at once.
#include <sys/stat.h>

#include <fstream>
#include <iostream>
#include <string>

#include "output_file.h"
#include "tapefab_run.h"

namespace {

class FileHost : public RunHost {
 public:
  void say(const std::string &line) override {
    std::cout << line << std::endl;
  }

  std::streambuf *openinput(const std::string &name) override {
    // A directory opens as a stream here but holds no bytes to read.
    instated_ = stat(name.c_str(), &instat_) == 0;
    if (instated_ && S_ISDIR(instat_.st_mode)) return nullptr;
    in_.pubsetbuf(inbuffer_, sizeof inbuffer_);
    if (!in_.open(name, std::ios::in | std::ios::binary)) return nullptr;
    return &in_;
  }

  bool sameasinput(const std::string &name) override {
    return instated_ && samefile(instat_, name.c_str());
  }

  std::ostream *openoutput(const std::string &name) override {
    outname_ = name;
    out_.rdbuf()->pubsetbuf(outbuffer_, sizeof outbuffer_);
    out_.open(name, std::ios::out | std::ios::trunc | std::ios::binary);
    return out_.fail() ? nullptr : &out_;
  }

  bool closeoutput() override {
    out_.close();
    return !out_.fail();
  }

  void discardoutput() override {
    ::discardoutput(out_, outname_.c_str());
  }

  void closeinput() override { in_.close(); }

 private:
  struct stat instat_ = {};
  bool instated_ = false;  // instat_ holds the input's
  std::filebuf in_;
  std::ofstream out_;
  std::string outname_;
  // Stream buffers: large enough that the system calls cost little next to
  // the conversion, fixed whatever the input's size.
  char inbuffer_[1 << 16];
  char outbuffer_[1 << 16];
};

}  // namespace

int main(int argc, char **argv) {
  keepwritefailures();
  FileHost host;
  return tapefabrun(argc, argv, host);
}
