/*
 * Writes and reads PNG files in a temporary folder that each test gets afresh from the fixture.
 * One test sends pixels out and back; the other provokes failures. Both count the folder's entries
 * to see what writing left there.
 */
#include "PngFile.h"
#include "corvena/testsupport/Support.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <string>

namespace corvena {
namespace {

class PngFileTest : public ::testing::Test {
 protected:
  // Skips every name starting with a dot, so "." and ".." don't count, nor would a hidden file. A
  // folder that can't be opened gives 0.
  int entries() const {
    int n = 0;
    if (DIR* d = opendir(dir_.c_str())) {
      while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
      closedir(d);
    }
    return n;
  }
  const testsupport::TempDir tmp_{"pngtest"};
  const std::string dir_ = tmp_.path();
};

TEST_F(PngFileTest, RoundTripsPixelsExactly) {
  const int w = 7, h = 3;
  std::vector<std::uint8_t> rgb(w * h * 3);
  // Wraps modulo 256, e.g. i = 7 gives 259 - 256 = 3. All 63 bytes differ, so swapped channels or
  // rows would show.
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 37);
  const std::string path = dir_ + "/a.png";
  std::string error;
  ASSERT_TRUE(writePng(path, w, h, rgb, &error)) << error;
  EXPECT_EQ(entries(), 1);  // no temporary file left beside it
  int rw = 0, rh = 0;
  std::vector<std::uint8_t> back;
  ASSERT_TRUE(readPng(path, rw, rh, back, &error)) << error;
  EXPECT_EQ(rw, w);
  EXPECT_EQ(rh, h);
  EXPECT_EQ(back, rgb);
}

TEST_F(PngFileTest, ReportsFailuresAndLeavesNothingBehind) {
  std::string error;
  const std::vector<std::uint8_t> rgb(4 * 4 * 3, 9);
  EXPECT_FALSE(writePng(dir_ + "/missing/dir/a.png", 4, 4, rgb, &error));
  EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
  // 5 x 4 pixels need 60 bytes, but the buffer holds 48.
  EXPECT_FALSE(writePng(dir_ + "/b.png", 5, 4, rgb, &error));
  EXPECT_NE(error.find("does not match"), std::string::npos) << error;
  EXPECT_FALSE(writePng(dir_, 4, 4, rgb, &error));  // target is a directory
  EXPECT_EQ(entries(), 0);
  int w, h;
  std::vector<std::uint8_t> back;
  EXPECT_FALSE(readPng(dir_ + "/none.png", w, h, back, &error));
}

}  // namespace
}  // namespace corvena
