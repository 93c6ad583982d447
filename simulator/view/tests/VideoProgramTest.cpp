// --video of a real simulator program, offscreen: FFmpeg's own tools read
// the file back (ffprobe for frames, size and duration; ffmpeg to decode a
// frame), and a decoded frame is compared with the snapshot of that frame.
#include "ProgramHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>

namespace corvena::testing {
namespace {

// ffprobe's facts of the first video stream, key=value.
std::map<std::string, std::string> probe(const std::string& video, const std::string& dir) {
  ts::Process p("/usr/bin/env",
                {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                 "stream=codec_name,width,height,r_frame_rate,nb_read_frames:format=duration", "-of",
                 "default=noprint_wrappers=1", video},
                dir, ts::Logs::split(dir + "/ffprobe"));
  EXPECT_EQ(p.wait(120), 0) << p.err();
  std::map<std::string, std::string> facts;
  std::istringstream in(p.out());
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos) facts[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return facts;
}

// Frame `index` (0 the first) of the video, decoded to a PNG picture.
Picture decodeFrame(const std::string& video, long index, const std::string& dir) {
  const std::string png = dir + "/frame-" + std::to_string(index) + ".png";
  ts::Process p("/usr/bin/env",
                {"ffmpeg", "-v", "error", "-y", "-i", video, "-vf", "select=eq(n\\," + std::to_string(index) + ")",
                 "-frames:v", "1", "-pix_fmt", "rgb24", png},
                dir, ts::Logs::split(dir + "/ffmpeg"));
  EXPECT_EQ(p.wait(120), 0) << p.err();
  Picture picture;
  std::string error;
  EXPECT_TRUE(picture.load(png, &error)) << error;
  return picture;
}

// Mean absolute difference per channel, 0 ... 255.
double meanDifference(const Picture& a, const Picture& b) {
  if (a.width != b.width || a.height != b.height || a.rgb.empty()) return 255;
  double sum = 0;
  for (std::size_t i = 0; i < a.rgb.size(); ++i) sum += std::abs(int(a.rgb[i]) - int(b.rgb[i]));
  return sum / static_cast<double>(a.rgb.size());
}

// The frames the program says it wrote ("wrote N frames (...) to FILE").
long framesWritten(const std::string& output) {
  const std::size_t at = output.find(": wrote ");
  if (at == std::string::npos) return -1;
  return std::atol(output.c_str() + at + 8);
}

// The frame numbers of a --record file, in order.
std::vector<long> recordFrames(const std::string& path) {
  std::vector<long> frames;
  std::istringstream in(ts::readFile(path));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) frames.push_back(std::atol(line.c_str()));
  return frames;
}

TEST(VideoProgram, EveryFrameDrawnIsInTheVideoAndMatchesItsSnapshot) {
  Simulator sim("CorvenaGUI_6Axes", "RV_3SD");
  const std::string video = sim.root() + "/run.mp4", record = sim.root() + "/run.csv";
  ASSERT_TRUE(sim.start({"--offscreen", "--video", video, "--record", record}));
  ASSERT_TRUE(sim.waitFirstFrame()) << sim.output();
  sim.send({108});
  const Picture first = sim.send({214, 6000, 2000, 1000, 0, 0, 0});  // snapshot of its last frame
  const long firstEnd = recordFrames(record).back();
  sim.send({215, -8000, -3000, 2000, 4000, 3000, 9000});
  sim.send({235});
  ASSERT_EQ(sim.process().stop(SIGTERM), 0) << sim.output();

  const long written = framesWritten(sim.output());
  const std::vector<long> motionFrames = recordFrames(record);
  ASSERT_FALSE(motionFrames.empty());
  // Every frame drawn: at least up to the last motion frame, one a frame number.
  EXPECT_GT(written, motionFrames.back()) << sim.output();

  std::map<std::string, std::string> facts = probe(video, sim.root());
  EXPECT_EQ(facts["codec_name"], "h264");
  EXPECT_EQ(facts["width"], "640");
  EXPECT_EQ(facts["height"], "480");
  EXPECT_EQ(facts["r_frame_rate"], "60/1");
  EXPECT_EQ(std::atol(facts["nb_read_frames"].c_str()), written);
  EXPECT_NEAR(std::atof(facts["duration"].c_str()), written / 60.0, 1.5 / 60.0);

  // The end of the first motion, in the middle of the video: frame k of the
  // video is frame number k, the picture the snapshot holds.
  ASSERT_GT(firstEnd, 20);
  ASSERT_LT(firstEnd, written - 20);
  const Picture decoded = decodeFrame(video, firstEnd, sim.root());
  const Picture earlier = decodeFrame(video, firstEnd - 20, sim.root());
  const double noise = meanDifference(decoded, first);
  EXPECT_LT(noise, 3.0) << "frame " << firstEnd;  // chroma at sharp edges, mostly
  EXPECT_GT(meanDifference(earlier, first), 2 * noise + 1) << "frame " << firstEnd - 20 << " is another picture";
  int close = 0;
  for (std::size_t i = 0; i + 2 < decoded.rgb.size(); i += 3) {
    bool near = true;
    for (int c = 0; c < 3; ++c) near &= std::abs(int(decoded.rgb[i + c]) - int(first.rgb[i + c])) <= 48;
    close += near ? 1 : 0;
  }
  EXPECT_GT(close, 640 * 480 * 99 / 100);
}

struct FormatCase {
  const char* extension;
  const char* codec;
};

class VideoFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(VideoFormats, TheExtensionPicksTheCodec) {
  const FormatCase& c = GetParam();
  Simulator sim("CorvenaGUI_1Axis", "T412BK_200");
  const std::string video = sim.root() + "/run." + c.extension;
  ASSERT_TRUE(sim.start({"--offscreen", "--unpaced", "--video", video}));
  ASSERT_TRUE(sim.waitFirstFrame()) << sim.output();
  sim.send({108});
  sim.send({214, 15000});
  ASSERT_EQ(sim.process().stop(SIGTERM), 0) << sim.output();
  const long written = framesWritten(sim.output());
  EXPECT_GT(written, 30) << sim.output();
  std::map<std::string, std::string> facts = probe(video, sim.root());
  EXPECT_EQ(facts["codec_name"], c.codec);
  EXPECT_EQ(facts["width"], "640");
  EXPECT_EQ(facts["height"], "480");
  EXPECT_EQ(std::atol(facts["nb_read_frames"].c_str()), written);
}

INSTANTIATE_TEST_SUITE_P(Extensions, VideoFormats,
                         ::testing::Values(FormatCase{"mp4", "h264"}, FormatCase{"webm", "vp8"},
                                           FormatCase{"gif", "gif"}, FormatCase{"MP4", "h264"}),
                         [](const auto& info) { return std::string(info.param.extension); });

struct OptionCase {
  std::vector<std::string> args;
  int exitCode;
  const char* inError;
};

class VideoOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(VideoOptions, AreRefusedWithTheirCode) {
  const OptionCase& c = GetParam();
  ts::TempDir dir("video-options");
  ts::Process p(ts::programPath("CorvenaGUI_2Axes"), c.args, dir.path(), ts::Logs::merged(dir.file("out")),
                {{"CORVENA_RUNTIME_DIR", dir.dir("run")}});
  EXPECT_EQ(p.wait(), c.exitCode);
  EXPECT_NE(p.err().find(c.inError), std::string::npos) << p.err();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VideoOptions,
    ::testing::Values(OptionCase{{"--headless", "--video", "v.mp4"}, 2, "use --offscreen instead of --headless"},
                      OptionCase{{"--offscreen", "--video", "v.avi"}, 2, ".mp4, .webm or .gif"},
                      OptionCase{{"--offscreen", "--video"}, 2, "--video needs a file name"},
                      OptionCase{
                          {"--offscreen", "--video", "/nonexistent-folder/v.mp4"}, 1, "cannot write the video"}));

}  // namespace
}  // namespace corvena::testing
