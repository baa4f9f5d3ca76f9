// What tapewav and tapescan share on the command line and the terminal:
// messages on standard error, each prefixed with the tool's name, the
// faults getopt_long finds said in our own words, and a progress line.
#ifndef TAPEFAB_TOOL_CLI_H_
#define TAPEFAB_TOOL_CLI_H_

#include <chrono>
#include <cstdint>
#include <string>

// The tool's name, which its messages start with: each tool defines it.
extern const char kToolName[];

// "TOOL: message" on standard error.
void error(const std::string &message);

// For a command line that cannot be run: the message, then where to find
// help.  Returns 1, the status to exit with.
int usageerror(const std::string &message);

// For what getopt_long returned when it did not take an option (called
// with opterr 0 and an option string starting with ':'): ':' for an option
// given without its value, anything else for an unknown option or a long
// one that takes no value given one ("--stereo=1", its letter in optopt).
// `arg` is argv[optind - 1].  Returns 1 after the message.
int optionerror(int c, const std::string &arg);

// A line "TOOL: NAME: N%" on standard error while a run goes on: only
// on a terminal, and only when the run takes longer than a second.
class Progress {
 public:
  Progress(const std::string &name, std::uint64_t total);

  void update(std::uint64_t done);

  // Takes the progress line away again.
  void clear();

 private:
  std::string name_;
  std::uint64_t total_;
  bool enabled_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point start_, last_;
};

#endif  // TAPEFAB_TOOL_CLI_H_
