// The tapefab run: the command line, the messages and the order of the
// steps that turn a binary-load file into a CAS image, whatever holds the
// files.
//
// `tapefabrun` is the whole of tapefab but for its files and its console:
// the host opens the input and the output by the names on the command line
// and takes every line the run prints.  The command-line tool's host uses
// the file system and standard output; another front end holds both in
// memory.  The same arguments give the same lines, the same image and the
// same status on every host.
#ifndef TAPEFAB_TAPEFAB_RUN_H_
#define TAPEFAB_TAPEFAB_RUN_H_

#include <ostream>
#include <streambuf>
#include <string>

class RunHost {
 public:
  virtual ~RunHost() = default;
  // One line of output, without its line end.
  virtual void say(const std::string &line) = 0;
  // The input named `name`, positioned at its start; nullptr when it cannot
  // be opened (or is no file to read, such as a directory).  A read error
  // may throw from the buffer.  The run seeks back to the start once.
  virtual std::streambuf *openinput(const std::string &name) = 0;
  // True when `name` is the input opened, under any name.
  virtual bool sameasinput(const std::string &name) = 0;
  // The output named `name`, created or truncated; nullptr when it cannot
  // be opened.
  virtual std::ostream *openoutput(const std::string &name) = 0;
  // Closes the output; false when not all of it was written.
  virtual bool closeoutput() = 0;
  // Closes and removes an output the run could not finish.
  virtual void discardoutput() = 0;
  // Closes the input.
  virtual void closeinput() = 0;
};

// Runs tapefab with `argc`/`argv` as its command line (argv[0] the
// program's name) and returns its exit status: 0, or -1 after an
// "Error - " line.
int tapefabrun(int argc, const char *const *argv, RunHost &host);

#endif  // TAPEFAB_TAPEFAB_RUN_H_
