// wavwarp: degrades a recording the ways sox cannot, for the tests and the
// benchmarks of tapescan (built beside the tests, not installed).
//
//   wavwarp IN OUT [--speed=F] [--drift=F] [--wow=DEPTH:HZ]...
//                  [--dropout=SECONDS:MS]...
//
// The tape's speed at output time t is
//   speed * (1 + drift * t / length) * product over wows of
//   (1 + depth * sin(2 pi hz t)),
// so --speed=1.04 plays 4 % fast, --drift=-0.03 slows down by 3 % over the
// recording, --wow=0.005:4 wobbles by 0.5 % four times a second.  A
// dropout silences MS milliseconds from SECONDS on.  The output is 16-bit
// mono WAV at the input's rate (its first channel).
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

int fail(const std::string &message) {
  std::fprintf(stderr, "wavwarp: %s\n", message.c_str());
  return 1;
}

struct Wow {
  double depth, hz;
};
struct Dropout {
  double seconds, ms;
};

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3)
    return fail(
        "usage: wavwarp IN OUT [--speed=F] [--drift=F] "
        "[--wow=DEPTH:HZ]... [--dropout=SECONDS:MS]...");
  double speed = 1, drift = 0;
  std::vector<Wow> wows;
  std::vector<Dropout> dropouts;
  for (int i = 3; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto value = arg.substr(arg.find('=') + 1);
    const auto colon = value.find(':');
    if (arg.rfind("--speed=", 0) == 0) {
      speed = std::atof(value.c_str());
    } else if (arg.rfind("--drift=", 0) == 0) {
      drift = std::atof(value.c_str());
    } else if (arg.rfind("--wow=", 0) == 0 && colon != std::string::npos) {
      wows.push_back(
          {std::atof(value.c_str()), std::atof(value.c_str() + colon + 1)});
    } else if (arg.rfind("--dropout=", 0) == 0 && colon != std::string::npos) {
      dropouts.push_back(
          {std::atof(value.c_str()), std::atof(value.c_str() + colon + 1)});
    } else {
      return fail("unknown argument " + arg);
    }
  }
  SF_INFO info{};
  SNDFILE *in = sf_open(argv[1], SFM_READ, &info);
  if (in == nullptr)
    return fail(std::string(argv[1]) + ": " + sf_strerror(nullptr));
  std::vector<float> frames(static_cast<std::size_t>(info.frames) *
                            info.channels);
  sf_readf_float(in, frames.data(), info.frames);
  sf_close(in);
  std::vector<float> x(static_cast<std::size_t>(info.frames));
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = frames[i * info.channels];

  const double rate = info.samplerate;
  const double length = x.size() / rate / speed;  // output seconds, roughly
  std::vector<float> y;
  y.reserve(static_cast<std::size_t>(length * rate * 1.1) + 16);
  double position = 0;  // in input samples
  for (std::size_t j = 0;; ++j) {
    const double t = j / rate;
    const auto k = static_cast<std::size_t>(position);
    if (k + 2 >= x.size()) break;
    // Cubic (Catmull-Rom) between x[k] and x[k+1].
    const double f = position - k;
    const double p0 = k > 0 ? x[k - 1] : x[k], p1 = x[k], p2 = x[k + 1],
                 p3 = x[k + 2];
    double v = p1 + 0.5 * f *
                        (p2 - p0 +
                         f * (2 * p0 - 5 * p1 + 4 * p2 - p3 +
                              f * (3 * (p1 - p2) + p3 - p0)));
    for (const Dropout &d : dropouts)
      if (t >= d.seconds && t < d.seconds + d.ms / 1000) v = 0;
    y.push_back(static_cast<float>(v));
    double s = speed * (1 + drift * t / length);
    for (const Wow &w : wows) s *= 1 + w.depth * std::sin(2 * M_PI * w.hz * t);
    position += s;
  }
  SF_INFO outinfo{};
  outinfo.samplerate = info.samplerate;
  outinfo.channels = 1;
  outinfo.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE *out = sf_open(argv[2], SFM_WRITE, &outinfo);
  if (out == nullptr)
    return fail(std::string(argv[2]) + ": " + sf_strerror(nullptr));
  sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  if (sf_writef_float(out, y.data(), static_cast<sf_count_t>(y.size())) !=
      static_cast<sf_count_t>(y.size()))
    return fail(std::string(argv[2]) + ": " + sf_strerror(out));
  sf_close(out);
  return 0;
}
