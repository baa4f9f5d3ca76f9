/*
 * Puts messages and a self-overwriting progress line on standard error. optionerror picks a
 * wording and hands it to usageerror, which prints through error and supplies the exit status;
 * Progress repaints one line until clear wipes it.
 */
#include "tool_cli.h"

#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace {

const std::chrono::milliseconds kProgressAfter(1000);
const std::chrono::milliseconds kProgressEvery(200);

}  // namespace

void error(const std::string &message) {
  std::cerr << kToolName << ": " << message << std::endl;
}

int usageerror(const std::string &message) {
  error(message);
  std::cerr << "Try '" << kToolName << " --help' for more information."
            << std::endl;
  return 1;
}

int optionerror(int c, const std::string &arg) {
  if (c == ':') return usageerror("option '" + arg + "' needs a value");
  // For "--stereo=1" the message names "--stereo"; with no '=' find gives npos and substr keeps
  // the whole argument.
  if (arg.rfind("--", 0) == 0 && optopt != 0)
    return usageerror("option '" + arg.substr(0, arg.find('=')) +
                      "' takes no value");
  if (optopt != 0)
    return usageerror(std::string("unknown option '-") +
                      static_cast<char>(optopt) + "'");
  return usageerror("unknown option '" + arg + "'");
}

Progress::Progress(const std::string &name, std::uint64_t total)
    : name_(name),
      total_(total),
      enabled_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

void Progress::update(std::uint64_t done) {
  if (!enabled_ || total_ == 0) return;
  const auto now = std::chrono::steady_clock::now();
  // Both limits must have passed: last_ starts equal to start_, so the first line waits the full
  // second and later ones 200 ms.
  if (now - start_ < kProgressAfter || now - last_ < kProgressEvery) return;
  last_ = now;
  shown_ = true;
  std::cerr << '\r' << kToolName << ": " << name_ << ": "
            << std::min<std::uint64_t>(done * 100 / total_, 100) << "%"
            << std::flush;
}

void Progress::clear() {
  if (shown_) std::cerr << "\r\033[K" << std::flush;
  shown_ = false;
}
