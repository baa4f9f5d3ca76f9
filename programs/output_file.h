// Guards the tools put around the files they read and write.
//
// Opening the output truncates it, so a run whose output is its own input
// (the same path, a symbolic link or a hard link) must stop before that; a
// run that fails part-way must not leave an incomplete file that looks
// finished; and a write past a file-size limit must fail and be reported
// like any other.
#ifndef TAPEFAB_OUTPUT_FILE_H_
#define TAPEFAB_OUTPUT_FILE_H_

#include <sys/stat.h>

#include <fstream>
#include <string>

// Ignores SIGXFSZ where there is one, so that a write past a file-size
// limit fails and is reported instead of killing the tool.
void keepwritefailures();

// Stats the input `name` into `st`: empty when it exists and is no
// directory, else why not (the system's words).
std::string statinput(const char *name, struct stat &st);

// True when the file named `outname` exists and is the file `in` describes.
bool samefile(const struct stat &in, const char *outname);

// Creates (or truncates) the output `name` into `out`: empty when it is
// open, else "cannot create: " and why.
std::string createoutput(const char *name, std::ofstream &out);

// "write error", with the system's words for `code` when it is not 0.
std::string writeerror(int code);

// Closes `out` and removes the file `name` when it is a regular file; a
// device such as /dev/full is never removed.
void discardoutput(std::ofstream &out, const char *name);

#endif  // TAPEFAB_OUTPUT_FILE_H_
