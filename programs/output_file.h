// Guards both tools put around the file they write.
//
// Opening the output truncates it, so a run whose output is its own input
// (the same path, a symbolic link or a hard link) must stop before that; and
// a run that fails part-way must not leave an incomplete file that looks
// finished.
#ifndef TAPEFAB_OUTPUT_FILE_H_
#define TAPEFAB_OUTPUT_FILE_H_

#include <sys/stat.h>

#include <fstream>

// True when the file named `outname` exists and is the file `in` describes.
bool samefile(const struct stat &in, const char *outname);

// Closes `out` and removes the file `name` when it is a regular file; a
// device such as /dev/full is never removed.
void discardoutput(std::ofstream &out, const char *name);

#endif  // TAPEFAB_OUTPUT_FILE_H_
