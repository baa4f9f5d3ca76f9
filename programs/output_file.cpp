/*
 * Compares files by device and inode number, not by name, and closes a stream before removing its
 * file.
 */
#include "output_file.h"

#include <cstdio>

bool samefile(const struct stat &in, const char *outname) {
  struct stat out;
  return stat(outname, &out) == 0 && in.st_dev == out.st_dev &&
         in.st_ino == out.st_ino;
}

void discardoutput(std::ofstream &out, const char *name) {
  if (out.is_open()) out.close();
  struct stat st;
  if (stat(name, &st) == 0 && S_ISREG(st.st_mode)) std::remove(name);
}
