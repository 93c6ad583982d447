// What anyone may bind in a naming service (it has no authentication) and
// put in a component's values: rtctl shows it as text that cannot forge a
// line or drive the terminal, lists each context once, and names the entry
// that does not answer.
#include <gtest/gtest.h>
#include <signal.h>

#include "RtctlFixtures.h"

using namespace rtctltest;

namespace {

constexpr const char* kCommonPort = "ManipulatorCommonInterface_Common";

// No control character in `text` but the line ends.
bool onlyPrintable(const std::string& text) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c < 0x20 && c != '\n') || c == 0x7f) {
      return false;
    }
  }
  return true;
}

int lineCount(const std::string& text) {
  int n = 0;
  for (const char c : text) {
    n += c == '\n';
  }
  return n;
}

TEST_F(RtctlArmSystem, EachContextIsListedOnceHoweverOftenItIsBound) {
  CosNaming::NamingContext_var root = names_.root();
  // Two bindings of the root below itself, and a context bound twice.
  root->bind_context(toName("loop.cxt"), root.in());
  root->bind_context(toName("again.cxt"), root.in());
  CosNaming::NamingContext_var shared = root->bind_new_context(toName("shared.cxt"));
  shared->bind(toName("Tess.rtc"), tess.in());
  root->bind_context(toName("alias.cxt"), shared.in());

  for (const bool longForm : {false, true}) {
    SCOPED_TRACE(longForm ? "ls -l" : "ls");
    const Result r = rtctl(longForm ? std::vector<std::string>{"ls", "-l"} : std::vector<std::string>{"ls"});
    ASSERT_EQ(r.code, 0) << r;
    // arm, operation-command component, the one shared entry, and the three
    // contexts listed already.
    EXPECT_EQ(lineCount(r.out), 6) << r;
    EXPECT_EQ(detailOf(r.out, "loop.cxt/"), "same context as /") << r;
    EXPECT_EQ(detailOf(r.out, "again.cxt/"), "same context as /") << r;
    // The first of the two names lists it, the other refers to it.
    EXPECT_EQ(detailOf(r.out, "alias.cxt/Tess.rtc"), longForm ? detailOf(r.out, tessPath()) : "") << r;
    EXPECT_EQ(detailOf(r.out, "shared.cxt/"), "same context as alias.cxt/") << r;
  }
  // A short name is found through the tree once, not once per path to it.
  const Result r = rtctl({"conf", "Tess", "sets"});
  EXPECT_EQ(r.code, 0) << r;
}

TEST_F(RtctlArmSystem, ControlCharactersOfNamesAndValuesAreShownEscaped) {
  CosNaming::NamingContext_var root = names_.root();
  CosNaming::Name name;
  name.length(1);
  name[0].id = CORBA::string_dup("evil\x1b[2J\x07\nforged.host_cxt/Fake0");
  name[0].kind = CORBA::string_dup("rtc");
  root->bind(name, tess.in());
  const std::string shownName = "evil\\x1b[2J\\x07\\x0aforged.host_cxt/Fake0.rtc";

  for (const bool longForm : {false, true}) {
    SCOPED_TRACE(longForm ? "ls -l" : "ls");
    const Result r = rtctl(longForm ? std::vector<std::string>{"ls", "-l"} : std::vector<std::string>{"ls"});
    ASSERT_EQ(r.code, 0) << r;
    EXPECT_TRUE(onlyPrintable(r.out)) << r;
    EXPECT_EQ(lineCount(r.out), 3) << r;  // no forged line
    EXPECT_EQ(countLinesWith(r.out, shownName), 1) << r;
  }

  // A configuration value and a connector property from a peer.
  const std::string value = "x\x1b]0;title\x07\nstop_on_error = off";
  const std::string shownValue = "x\\x1b]0;title\\x07\\x0astop_on_error = off";
  Result r = rtctl({"conf", "TessmarkRTC0", "set", "program_file", value});
  ASSERT_EQ(r.code, 0) << r;
  EXPECT_EQ(r.out, tessPath() + ": default.program_file = " + shownValue + "\n");
  r = rtctl({"conf", "TessmarkRTC0"});
  EXPECT_TRUE(onlyPrintable(r.out)) << r;
  EXPECT_EQ(countLines(r.out, "program_file = " + shownValue), 1) << r;
  EXPECT_EQ(countLines(r.out, "stop_on_error = off"), 0) << r;  // no forged line
  EXPECT_EQ(countLines(r.out, "stop_on_error = on"), 1) << r;
  r = rtctl({"connect", std::string("TessmarkRTC0:") + kCommonPort, std::string("CorvenaRTC_6Axes0:") + kCommonPort,
             "-p", "note=\x1b[31mred\r"});
  ASSERT_EQ(r.code, 0) << r;
  for (const std::string& target : {std::string("TessmarkRTC0"), std::string("CorvenaRTC_6Axes0:") + kCommonPort}) {
    r = rtctl({"cat", target});
    ASSERT_EQ(r.code, 0) << r;
    EXPECT_TRUE(onlyPrintable(r.out)) << r;
    EXPECT_TRUE(contains(r.out, "note = \\x1b[31mred\\x0d\n")) << r;
  }
  r = rtctl({"cat", "TessmarkRTC0"});
  EXPECT_TRUE(contains(r.out, "        program_file = " + shownValue + "\n")) << r;

  // A system file cannot hold the line break: that value is left out, said
  // so, and forges no step.
  r = rtctl({"save", "-"});
  ASSERT_EQ(r.code, 0) << r;
  EXPECT_EQ(countLinesWith(r.out, "program_file"), 0) << r;
  EXPECT_EQ(countLinesWith(r.out, "stop_on_error = off"), 0) << r;
  EXPECT_TRUE(contains(r.err, "rtctl save: left out 'conf " + tessPath() + " set -s default program_file " +
                                  shownValue + "': a line break"))
      << r;
  EXPECT_EQ(countLinesWith(r.out, "set -s default stop_on_error on"), 1) << r;
}

TEST_F(RtctlArmSystem, ADeadEntryGivenByItsPathIsShownAsThatEntry) {
  tess_->signal(SIGKILL);
  tess_->wait();
  ASSERT_TRUE(names_.bound(tessPath()));
  for (const bool longForm : {false, true}) {
    SCOPED_TRACE(longForm ? "ls -l" : "ls");
    const Result r =
        rtctl(longForm ? std::vector<std::string>{"ls", "-l", tessPath()} : std::vector<std::string>{"ls", tessPath()});
    EXPECT_EQ(r.code, 0) << r;
    EXPECT_EQ(r.out.rfind(tessPath() + "  dead (", 0), 0u) << r;
    EXPECT_FALSE(contains(r.err, "naming service")) << r;
  }
}

}  // namespace
