// The render in pieces (TapeStream) against the whole file (rendertape):
// from any frame, in pieces of any size, the same bytes, and the faults
// said as tapewav says them.
#include "tape_render.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "test_util.h"

namespace {

// A leader, records at two rates with short and long gaps, "fsk " lengths
// and chunks that play nothing between them.
std::string testimage() {
  std::string lengths;
  for (unsigned units : {7u, 3u, 11u, 1u, 23u, 5u}) lengths += word(units);
  return caschunk("FUJI", 0, "test") + caschunk("data", 900, randombytes(132, 1)) +
         caschunk("data", 13, randombytes(132, 2)) + caschunk("baud", 720, "") +
         caschunk("data", 250, randombytes(300, 3)) + caschunk("fsk ", 41, lengths) +
         caschunk("FUJI", 0, "side 2") + caschunk("data", 0, randombytes(17, 4));
}

struct Rendered {
  std::string data;  // the WAV file's samples: no header, no pad byte
  std::uint64_t samples = 0;
};

Rendered whole(const std::string &image, const WavFormat &format) {
  std::istringstream in(image);
  Rendered r;
  const SayLine quiet = [](const std::string &) {};
  EXPECT_TRUE(measuretape(in, "t.cas", format, r.samples, quiet));
  in.clear();
  in.seekg(0);
  std::ostringstream out;
  EXPECT_EQ(rendertape(in, "t.cas", format, r.samples, out, quiet, nullptr),
            RenderStatus::kDone);
  r.data = out.str().substr(kWavHeaderLength, r.samples * format.framebytes());
  return r;
}

TEST(TapeStream, PiecesFromAnyFrameAreTheWavFilesData) {
  using C = WavFormat::Channels;
  struct Case {
    unsigned rate, bits;
    C channels;
    bool invert;
  };
  const std::vector<Case> cases = {
      {44100, 16, C::kMono, false},      {48000, 8, C::kStereo, true},
      {22050, 16, C::kRightOnly, false}, {96000, 16, C::kStereo, false},
      {44100, 8, C::kMono, false},  // an odd sample count: a pad byte
  };
  const std::string image = testimage();
  const SayLine fail = [](const std::string &line) { ADD_FAILURE() << line; };
  for (const Case &c : cases) {
    WavFormat f;
    f.rate = c.rate;
    f.bits = c.bits;
    f.channels = c.channels;
    f.invert = c.invert;
    const Rendered r = whole(image, f);
    const std::string label = std::to_string(c.rate) + "/" +
                              std::to_string(c.bits) + "/" +
                              std::to_string(f.channelcount());
    const std::size_t frame = f.framebytes();
    std::istringstream in(image);
    TapeStream stream(in, f, r.samples);
    // From the start in pieces of every size, small and larger than a
    // chunk, to the end and one read past it.
    std::vector<unsigned char> got;
    for (std::uint64_t size : {1u, 127u, 4096u, 100000u, 3u, 1000000u}) {
      ASSERT_EQ(stream.read(size, got, "t.cas", fail), RenderStatus::kDone);
    }
    EXPECT_EQ(stream.position(), r.samples) << label;
    ASSERT_EQ(got.size(), r.data.size()) << label;
    EXPECT_TRUE(std::string(got.begin(), got.end()) == r.data) << label;
    ASSERT_EQ(stream.read(10, got, "t.cas", fail), RenderStatus::kDone);
    EXPECT_EQ(got.size(), r.data.size()) << label;
    // From frames inside a gap, inside a record, at the last frame, at the
    // end, and back to one already read.
    for (std::uint64_t from :
         {r.samples / 2, std::uint64_t{1000}, r.samples - 1, r.samples,
          r.samples / 3, std::uint64_t{0}}) {
      stream.seek(from);
      EXPECT_EQ(stream.position(), from);
      std::vector<unsigned char> piece;
      ASSERT_EQ(stream.read(20000, piece, "t.cas", fail), RenderStatus::kDone);
      const std::uint64_t n = std::min<std::uint64_t>(20000, r.samples - from);
      ASSERT_EQ(piece.size(), n * frame) << label << " from " << from;
      EXPECT_TRUE(std::string(piece.begin(), piece.end()) ==
                  r.data.substr(from * frame, n * frame))
          << label << " from " << from;
    }
  }
}

TEST(TapeStream, FaultsAreSaidAsTapewavSaysThem) {
  const std::string image = testimage();
  WavFormat f;
  const Rendered r = whole(image, f);
  // A chunk cut short, met only where the read gets to it: measuretape's
  // message for it.
  const std::string cut = image + caschunk("data", 0, "abcdef").substr(0, 10);
  std::vector<std::string> measured;
  {
    std::istringstream in(cut);
    std::uint64_t samples = 0;
    EXPECT_FALSE(measuretape(
        in, "t.cas", f, samples,
        [&](const std::string &line) { measured.push_back(line); }));
    ASSERT_FALSE(measured.empty());  // warnings, then the fault
  }
  struct Case {
    std::string image;
    std::uint64_t samples;
    RenderStatus status;
    std::string said;
  };
  const std::string changed = "t.cas: the image changed while it was rendered";
  const std::vector<Case> cases = {
      {cut, r.samples + 1000, RenderStatus::kImageFault, measured.back()},
      // More samples than the image plays, and fewer.
      {image, r.samples + 1000, RenderStatus::kImageChanged, changed},
      {image, r.samples - 1000, RenderStatus::kImageChanged, changed},
  };
  for (const Case &c : cases) {
    std::istringstream in(c.image);
    TapeStream stream(in, f, c.samples);
    std::vector<std::string> said;
    const SayLine say = [&](const std::string &line) { said.push_back(line); };
    std::vector<unsigned char> got;
    RenderStatus status = RenderStatus::kDone;
    for (int i = 0; i < 100 && status == RenderStatus::kDone &&
                    stream.position() < c.samples;
         ++i)
      status = stream.read(44100, got, "t.cas", say);
    EXPECT_EQ(status, c.status) << c.said;
    EXPECT_EQ(said, std::vector<std::string>{c.said});
  }
}

}  // namespace
