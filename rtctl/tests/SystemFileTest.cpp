// rtctl up with files that are no system files: bounded in size and line
// length, a folder refused, a NUL in a line refused before anything is done.
#include <gtest/gtest.h>

#include <chrono>

#include "RtctlFixtures.h"

using namespace rtctltest;

namespace {

// A case runs its maker inside the test, because two of the paths exist only below that test's own
// temporary folder. The expected text is what must follow the path directly, so it starts with its
// own separator, ":1:" for a line or a blank for the whole file.
struct BadFileCase {
  const char* what;
  std::string (*make)(TempDir& tmp);
  int code;
  const char* err;
};

void PrintTo(const BadFileCase& c, std::ostream* os) { *os << c.what; }

class RtctlBadSystemFile : public RtctlTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(RtctlBadSystemFile, IsRefusedAtOnce) {
  const BadFileCase& c = GetParam();
  const std::string file = c.make(tmp_);
  Process p(programPath("rtctl"), {"up", file}, tmp_.path(), logBase(), env({}));
  const int code = p.wait(30);
  // A code of -1 is taken as rtctl not having ended in the time given. ASSERT stops here, since
  // the checks below mean nothing for a process that is still reading.
  ASSERT_NE(code, -1) << "still reading " << file;
  EXPECT_EQ(code, c.code) << p.err();
  EXPECT_TRUE(contains(p.err(), file + c.err)) << p.err();
  EXPECT_EQ(p.out(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, RtctlBadSystemFile,
                         ::testing::Values(BadFileCase{"an endless device",
                                                       [](TempDir&) { return std::string("/dev/zero"); }, 2,
                                                       ":1: a line longer than 1 MiB: not a system file"},
                                           BadFileCase{"a file past 16 MiB",
                                                       [](TempDir& tmp) {
                                                         const std::string file = tmp.file("huge.sys");
                                                         std::string text;
                                                         const std::string comment = "# " + std::string(60, 'x') + "\n";
                                                         // Each comment line is 63 bytes, so the loop stops
                                                         // at 16777278 bytes, 62 past the bound of 16777216.
                                                         // The lines are short so that only the size bound
                                                         // can be the cause of the refusal.
                                                         while (text.size() <= (std::size_t{16} << 20)) {
                                                           text += comment;
                                                         }
                                                         writeFile(file, text);
                                                         return file;
                                                       },
                                                       2, " is larger than 16 MiB: not a system file"},
                                           BadFileCase{"a folder", [](TempDir& tmp) { return tmp.dir("system.d"); }, 3,
                                                       " is a folder, not a system file"}),
                         [](const ::testing::TestParamInfo<BadFileCase>& info) {
                           std::string n = info.param.what;
                           for (char& ch : n) {
                             // The cast matters because std::isalnum is undefined for a negative
                             // char. GoogleTest takes only letters, digits and underscores in
                             // these names, so "a folder" becomes "a_folder".
                             ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           }
                           return n;
                         });

// The wire would cut the path at the NUL and the step would act on the part
// before it.
TEST_F(RtctlArmSystem, UpRefusesANulInALineAndDoesNothing) {
  const std::string file = tmp_.file("nul.sys");
  // The NUL is added as a counted string, as one inside a literal would end the text there. The
  // second line has no such fault: if it were run, the file was not checked as a whole first.
  writeFile(file, "connect " + tessPath() + std::string(1, '\0') + "junk:" + kMiddle + " CorvenaRTC_6Axes0:" + kMiddle +
                      "\nconnect TessmarkRTC0:" + kCommon + " CorvenaRTC_6Axes0:" + kCommon + "\n");
  const Result r = rtctl({"up", file});
  EXPECT_EQ(r.code, 2) << r;
  EXPECT_TRUE(contains(r.err, file + ":1: a NUL character in the line")) << r;
  EXPECT_TRUE(contains(r.err, "nothing was done")) << r;
  EXPECT_EQ(connections(arm.in(), kMiddle), 0u);
  EXPECT_EQ(connections(arm.in(), kCommon), 0u);
}

}  // namespace
