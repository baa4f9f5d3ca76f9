/*
 * Wraps the system's file calls so that failures come back as text, with an empty string for
 * success, and the tools can report them. The functions share no state beyond errno.
 */
#include "output_file.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

void keepwritefailures() {
#ifdef SIGXFSZ
  std::signal(SIGXFSZ, SIG_IGN);
#endif
}

std::string statinput(const char *name, struct stat &st) {
  if (stat(name, &st) != 0) return std::strerror(errno);
  // stat() succeeds on a directory and leaves no error, so EISDIR supplies the wording.
  if (S_ISDIR(st.st_mode)) return std::strerror(EISDIR);
  return "";
}

bool samefile(const struct stat &in, const char *outname) {
  struct stat out;
  // Device and inode together identify a file, whatever path or link leads to it.
  return stat(outname, &out) == 0 && in.st_dev == out.st_dev &&
         in.st_ino == out.st_ino;
}

std::string createoutput(const char *name, std::ofstream &out) {
  // Cleared so that an older error is not reported if the open fails without setting errno.
  errno = 0;
  out.open(name, std::ios::out | std::ios::trunc | std::ios::binary);
  if (!out.fail()) return "";
  return std::string("cannot create: ") +
         (errno != 0 ? std::strerror(errno) : "unknown error");
}

std::string writeerror(int code) {
  return std::string("write error") +
         (code != 0 ? std::string(": ") + std::strerror(code) : "");
}

void discardoutput(std::ofstream &out, const char *name) {
  if (out.is_open()) out.close();
  struct stat st;
  if (stat(name, &st) == 0 && S_ISREG(st.st_mode)) std::remove(name);
}
