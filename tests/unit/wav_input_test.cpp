// Our own WAV reader (programs/wav_input), what tapescan reads through when
// built without libsndfile, held to libsndfile sample for sample on what
// tapewav and sox write; its refusals of broken and other files; and a
// tapescan built with it alone (tapescan_wavonly) against the one built
// with libsndfile.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio_input.h"
#include "test_util.h"
#include "wav_input.h"

using namespace std::string_literals;

namespace {

const std::string kTapescan = TAPESCAN_BIN;
const std::string kWavOnly = TAPESCAN_WAVONLY_BIN;
const std::string kTapewav = TAPEWAV_BIN;
const std::string kTapefab = TAPEFAB_BIN;
const std::string kHello =
    std::string(TAPEFAB_SOURCE_DIR) + "/examples/hello.xex";

void run(const std::string &program, const std::vector<std::string> &args) {
  const RunResult r = runprogram(program, args);
  ASSERT_EQ(r.status, 0) << program << "\n" << r.out << r.err;
}

// Every channel of `path` as libsndfile reads it (through tapescan's
// AudioInput) and as WavInput does: the same shape, the same words, the
// same samples, bit for bit.
void expectsameaslibsndfile(const std::string &path, const std::string &label) {
  AudioInput reference;
  ASSERT_EQ(reference.open(path), "") << label;
  std::ifstream file(path, std::ios::binary);
  WavInput ours;
  ASSERT_EQ(ours.open(file), "") << label;
  EXPECT_EQ(ours.rate_hz(), reference.rate_hz()) << label;
  EXPECT_EQ(ours.channels(), reference.channels()) << label;
  EXPECT_EQ(ours.frames(), reference.frames()) << label;
  EXPECT_EQ(ours.seekable(), reference.seekable()) << label;
  EXPECT_EQ(ours.description(), reference.description()) << label;
  ASSERT_GT(ours.frames(), 0u) << label;
  for (unsigned c = 0; c < reference.channels(); ++c) {
    if (c > 0) {
      ASSERT_TRUE(reference.rewind());
      ASSERT_TRUE(ours.rewind());
    }
    std::vector<float> a, b;
    std::string error;
    std::uint64_t frames = 0, differ = 0;
    for (;;) {
      ASSERT_TRUE(reference.read(c, a, error)) << label << ": " << error;
      ASSERT_TRUE(ours.read(c, b, error)) << label << ": " << error;
      ASSERT_EQ(b.size(), a.size()) << label << " at frame " << frames;
      if (a.empty()) break;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i] && differ++ < 3)
          ADD_FAILURE() << label << ", channel " << c + 1 << ", frame "
                        << frames + i << ": " << b[i] << ", libsndfile "
                        << a[i];
      }
      frames += a.size();
    }
    EXPECT_EQ(differ, 0u) << label << ", channel " << c + 1;
    EXPECT_EQ(frames, reference.frames()) << label;
  }
}

struct Rendered {
  std::string cas, mono;
};

// hello.xex as a data tape and its audio, 16-bit mono at 44100 Hz.
Rendered rendered(const TempDir &tmp) {
  Rendered r{tmp.path("in.cas"), tmp.path("mono.wav")};
  run(kTapefab, {kHello, r.cas, "/b"});
  run(kTapewav, {r.cas, r.mono});
  return r;
}

std::string le16(unsigned v) {
  return std::string{static_cast<char>(v & 0xFF),
                     static_cast<char>((v >> 8) & 0xFF)};
}
std::string le32(std::uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

// A WAV file's bytes: "RIFF", "WAVE", a "fmt " chunk with `fmt` as its
// body, then `rest` (more chunks, the data chunk's among them).
std::string wavfile(const std::string &fmt, const std::string &rest) {
  const std::string body =
      "WAVE" + std::string("fmt ") + le32(fmt.size()) + fmt + rest;
  return "RIFF" + le32(body.size()) + body;
}
std::string pcmfmt(unsigned tag, unsigned channels, unsigned rate,
                   unsigned bits) {
  const unsigned align = channels * ((bits + 7) / 8);
  return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) +
         le16(align) + le16(bits);
}
std::string chunk(const std::string &id, const std::string &body) {
  return id + le32(body.size()) + body + std::string(body.size() % 2, '\0');
}

}  // namespace

// What tapewav writes, at its rates, 8 and 16 bits, mono, stereo and right
// only, full scale and inverted; what sox writes beyond it (24 and 32 bits,
// float and double, plain and WAVE_FORMAT_EXTENSIBLE); a chunk of odd
// length before the data; a file cut short in the middle of a frame.
TEST(WavInput, ReadsWhatLibsndfileReadsSampleForSample) {
  TempDir tmp;
  const Rendered r = rendered(tmp);
  struct Case {
    std::string label;
    std::vector<std::string> tapewav, sox;  // tapewav's options, or sox's
  };
  const std::vector<Case> cases = {
      {"tapewav, 16-bit mono 44100 Hz", {}, {}},
      {"tapewav, 8-bit mono 48000 Hz", {"--bits=8", "--rate=48000"}, {}},
      {"tapewav, 16-bit stereo 22050 Hz", {"--stereo", "--rate=22050"}, {}},
      {"tapewav, 8-bit right only 44100 Hz", {"--bits=8", "--right-only"}, {}},
      {"tapewav, full scale inverted 96000 Hz",
       {"--amplitude=100", "--invert", "--rate=96000"},
       {}},
      {"tapewav, 8-bit full scale 192000 Hz",
       {"--bits=8", "--amplitude=100", "--rate=192000"},
       {}},
      {"sox, 24-bit WAVEX", {}, {"-b", "24"}},
      {"sox, 24-bit plain WAV", {}, {"-b", "24", "-t", "wavpcm"}},
      {"sox, 32-bit", {}, {"-b", "32"}},
      {"sox, float", {}, {"-e", "floating-point"}},
      {"sox, double", {}, {"-e", "floating-point", "-b", "64"}},
      {"sox, 16-bit 4 channels", {}, {"-c", "4"}},
  };
  for (const Case &c : cases) {
    const std::string wav = tmp.path("case.wav");
    if (c.sox.empty()) {
      std::vector<std::string> args = {r.cas, wav};
      args.insert(args.end(), c.tapewav.begin(), c.tapewav.end());
      run(kTapewav, args);
    } else {
      std::vector<std::string> args = {r.mono};
      args.insert(args.end(), c.sox.begin(), c.sox.end());
      args.push_back(wav);
      run(findtool("sox"), args);
    }
    expectsameaslibsndfile(wav, c.label);
  }

  // A "LIST" chunk and one of odd length (and its pad byte) between the
  // format and the data; the file cut in the middle of a stereo frame, its
  // data chunk claiming more than is there.
  const std::string stereo = tmp.path("stereo.wav");
  run(kTapewav, {r.cas, stereo, "--stereo"});
  const std::string bytes = readfile(stereo);
  ASSERT_EQ(bytes.substr(36, 4), "data");
  writefile(tmp.path("list.wav"),
            wavfile(bytes.substr(20, 16),
                    chunk("LIST", "INFOISFT\x05\0\0\0odd!!\0"s) +
                        chunk("tfab", "odd!!") + bytes.substr(36)));
  expectsameaslibsndfile(tmp.path("list.wav"), "chunks before the data");
  writefile(tmp.path("cut.wav"), bytes.substr(0, 44 + 4 * 100000 + 3));
  expectsameaslibsndfile(tmp.path("cut.wav"), "cut in the middle of a frame");

  // The fuzz target's seeds (seed-*): WAVEX float and double, a "fact"
  // chunk, three 32-bit channels cut short.
  const std::string seeds = std::string(TAPEFAB_SOURCE_DIR) + "/fuzz/corpus/wav";
  DIR *dir = opendir(seeds.c_str());
  ASSERT_NE(dir, nullptr) << seeds;
  unsigned read = 0;
  while (const dirent *entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.rfind("seed-", 0) != 0) continue;
    expectsameaslibsndfile(seeds + "/" + name, name);
    ++read;
  }
  closedir(dir);
  EXPECT_GE(read, 6u);
}

// A broken WAV file, and a file of another kind, with the words saying
// which; the kinds tapescan could read with libsndfile are foreign().
TEST(WavInput, RefusesBrokenAndOtherFilesSayingWhy) {
  const std::string fmt16 = pcmfmt(1, 1, 44100, 16);
  const std::string data = chunk("data", std::string(8, '\x10'));
  std::string badguid = le16(0xFFFE) + pcmfmt(1, 1, 44100, 16).substr(2) +
                        le16(22) + le16(16) + le32(4) + le16(1) +
                        std::string(14, '\x01');
  struct Case {
    std::string label, bytes, message;
    bool foreign;
  };
  const std::vector<Case> cases = {
      {"empty", "", "not a WAV file", true},
      {"text", "not audio at all\n", "not a WAV file", true},
      {"FLAC", "fLaC\0\0\0\x22"s, "FLAC audio, not WAV", true},
      {"MP3 with a tag", "ID3\x04\0\0\0\0\0\0"s, "MP3 audio, not WAV", true},
      {"MP3 frame", "\xFF\xFB\x90\x64\0\0\0\0"s, "MP3 audio, not WAV", true},
      {"a binary-load file", "\xFF\xFF\x00\x20\x10\x20\xEA"s,
       "not a WAV file", true},
      {"Ogg", "OggS\0\x02\0\0"s, "Ogg audio, not WAV", true},
      {"AIFF", "FORM\0\0\0\x20" "AIFFCOMM"s, "AIFF audio, not WAV", true},
      {"RIFX", "RIFX\0\0\0\x20WAVE"s, "big-endian WAV (RIFX), not plain WAV",
       true},
      {"AVI", "RIFF\0\0\0\x20" "AVI LIST"s,
       "a RIFF file of another kind ('AVI '), not WAV", true},
      {"ADPCM", wavfile(pcmfmt(2, 1, 44100, 4), data),
       "WAV of MS ADPCM samples, format 2, not PCM or float", true},
      {"an unknown encoding", wavfile(pcmfmt(0x1234, 1, 44100, 16), data),
       "WAV of format 4660, not PCM or float", true},
      {"an unknown extensible sub-format", wavfile(badguid, data),
       "WAVE_FORMAT_EXTENSIBLE file of an unknown sub-format", true},
      {"cut in the RIFF header", "RIFF\x24\0\0\0"s,
       "truncated WAV file: it ends at byte 8, inside its header", false},
      {"no chunk", wavfile(fmt16, "").substr(0, 12),
       "truncated WAV file: it ends at byte 12, with no \"fmt \" chunk", false},
      {"cut in the format", wavfile(fmt16, data).substr(0, 30),
       "truncated WAV file: it ends at byte 30, inside its \"fmt \" chunk",
       false},
      {"no data chunk", wavfile(fmt16, ""),
       "truncated WAV file: it ends at byte 36, with no \"data\" chunk", false},
      {"cut in a chunk before the data",
       wavfile(fmt16, "LIST" + le32(100) + "INFO"),
       "truncated WAV file: it ends at byte 48, inside its \"LIST\" chunk",
       false},
      {"data before the format",
       "RIFF" + le32(12) + "WAVE" + chunk("data", "ab"),
       "WAV file with its data before its \"fmt \" chunk", false},
      {"a short format", wavfile(fmt16.substr(0, 14), data),
       "WAV file with a \"fmt \" chunk of 14 bytes (16 or more expected)",
       false},
      {"a short extensible format", wavfile(badguid.substr(0, 24), data),
       "WAVE_FORMAT_EXTENSIBLE file with a \"fmt \" chunk of 24 bytes (40 "
       "expected)",
       false},
      {"no channels", wavfile(pcmfmt(1, 0, 44100, 16), data),
       "WAV file with no channels", false},
      {"2000 channels", wavfile(pcmfmt(1, 2000, 44100, 16), data),
       "WAV file with 2000 channels (1024 at most)", false},
      {"a rate of 0", wavfile(pcmfmt(1, 1, 0, 16), data),
       "WAV file with a rate of 0 Hz", false},
      {"0-bit samples", wavfile(pcmfmt(1, 1, 44100, 0), data),
       "WAV file of 0-bit samples (1 to 32 expected)", false},
      {"40-bit samples", wavfile(pcmfmt(1, 1, 44100, 40), data),
       "WAV file of 40-bit samples (1 to 32 expected)", false},
      {"16-bit float", wavfile(pcmfmt(3, 1, 44100, 16), data),
       "WAV file of 16-bit float samples (32 or 64 expected)", false},
  };
  for (const Case &c : cases) {
    std::istringstream in(c.bytes);
    WavInput wav;
    EXPECT_EQ(wav.open(in), c.message) << c.label;
    EXPECT_EQ(wav.foreign(), c.foreign) << c.label;
  }

  // Every cut of a good file's header is refused as truncated; a cut in
  // its data is read up to the last whole frame.
  const std::string good = wavfile(fmt16, data);
  for (std::size_t n = 4; n < good.size(); ++n) {
    std::istringstream in(good.substr(0, n));
    WavInput wav;
    const std::string problem = wav.open(in);
    if (n < 44) {
      EXPECT_EQ(problem.rfind("truncated WAV file: it ends at byte " +
                                  std::to_string(n) + ",",
                              0),
                0u)
          << n << ": " << problem;
      continue;
    }
    ASSERT_EQ(problem, "") << n;
    EXPECT_EQ(wav.frames(), (n - 44) / 2) << n;
    std::vector<float> samples;
    std::string error;
    ASSERT_TRUE(wav.read(0, samples, error)) << error;
    EXPECT_EQ(samples, std::vector<float>((n - 44) / 2, 0x1010 / 32768.0f));
    ASSERT_TRUE(wav.read(0, samples, error)) << error;
    EXPECT_TRUE(samples.empty());
  }
}

// tapescan built without libsndfile: says so in --help and --version and
// in its refusal of a FLAC or MP3 file; on WAV files it prints and writes
// what the tapescan built with libsndfile does.
TEST(WavInput, TapescanWithoutLibsndfile) {
  TempDir tmp;
  const Rendered r = rendered(tmp);
  const std::string limits =
      "Built without libsndfile, this tapescan reads WAV files only; FLAC, "
      "MP3\nand other formats need libsndfile.\n";
  const RunResult version = runprogram(kWavOnly, {"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "tapescan (tapefab) 2.0\n" + limits);
  const RunResult help = runprogram(kWavOnly, {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("\nRead cassette audio (WAV) of an Atari tape"),
            std::string::npos)
      << help.out;
  EXPECT_EQ(help.out.substr(help.out.size() - limits.size() - 1),
            "\n" + limits);
  // The one built with libsndfile says nothing of the kind.
  const RunResult full = runprogram(kTapescan, {"--version"});
  EXPECT_EQ(full.out, "tapescan (tapefab) 2.0\n");

  run(findtool("sox"), {r.mono, tmp.path("a.flac")});
  run(findtool("lame"), {"--silent", r.mono, tmp.path("a.mp3")});
  writefile(tmp.path("cut.wav"), readfile(r.mono).substr(0, 40));
  const std::string note =
      " (built without libsndfile, this tapescan reads WAV files only; "
      "FLAC, MP3 and other formats need libsndfile)";
  struct Refusal {
    std::string file, message;
  };
  for (const Refusal &c :
       {Refusal{"a.flac", "FLAC audio, not WAV" + note},
        Refusal{"a.mp3", "MP3 audio, not WAV" + note},
        Refusal{"cut.wav",
                "truncated WAV file: it ends at byte 40, with no \"data\" "
                "chunk"}}) {
    const RunResult scan =
        runprogram(kWavOnly, {tmp.path(c.file), tmp.path("out.cas")});
    EXPECT_EQ(scan.status, 1) << c.file;
    EXPECT_EQ(scan.err, "tapescan: " + tmp.path(c.file) + ": " + c.message +
                            "\n");
    EXPECT_FALSE(exists(tmp.path("out.cas"))) << c.file;
  }

  // The same check and the same image from both, on a stereo recording
  // whose channel each must choose, and on 8-bit and 24-bit ones.
  run(kTapewav, {r.cas, tmp.path("right.wav"), "--right-only", "--bits=8"});
  run(findtool("sox"), {r.mono, "-b", "24", tmp.path("b.wav")});
  for (const std::string name : {"right.wav", "b.wav", "mono.wav"}) {
    const std::string wav = tmp.path(name);
    const RunResult a = runprogram(kTapescan, {"--check", wav, r.cas});
    const RunResult b = runprogram(kWavOnly, {"--check", wav, r.cas});
    EXPECT_EQ(a.status, 0) << name << "\n" << a.out;
    EXPECT_EQ(b.status, a.status) << name;
    EXPECT_EQ(b.out, a.out) << name;
    run(kTapescan, {wav, tmp.path("a.cas")});
    run(kWavOnly, {wav, tmp.path("b.cas")});
    EXPECT_EQ(readfile(tmp.path("b.cas")), readfile(tmp.path("a.cas")))
        << name;
  }
}
