// How a fuzz target reports a property that did not hold: its name and
// what, on standard error, then abort (libFuzzer keeps the input as a
// finding).  A target defines kTarget (its name) before including this.
#ifndef TAPEFAB_FUZZ_FUZZ_FAIL_H_
#define TAPEFAB_FUZZ_FUZZ_FAIL_H_

#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fail(const char *what) {
  std::fprintf(stderr, "%s: %s\n", kTarget, what);
  std::abort();
}

}  // namespace

#endif  // TAPEFAB_FUZZ_FUZZ_FAIL_H_
