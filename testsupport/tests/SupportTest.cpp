// The helpers the process tests stand on: child programs, files, temp folders.
#include "corvena/testsupport/Support.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace corvena::testsupport;

namespace {

const char* const kShell = "/bin/sh";

// The state letter of /proc/<pid>/stat; 0 when there is no such process.
char processState(pid_t pid) {
  // A process that does not exist has no such file; the failed stream then yields an empty text,
  // which ends as 0 below.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The program name stands in parentheses and may itself hold spaces or parentheses, so the
  // search is for the last ')'. In "12 (a) b) S 1" the state S is two characters after it.
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? 0 : text[close + 2];
}

// A zombie counts as gone: it has ended and only waits for its parent to collect it, which for an
// orphan is out of the test's hands.
bool gone(pid_t pid) {
  const char state = processState(pid);
  return state == 0 || state == 'Z' || state == 'X';
}

struct ExitCase {
  const char* name;
  const char* script;
  int status;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.script; }

class ProcessExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProcessExit, WaitGivesTheExitCodeOr128PlusTheSignal) {
  TempDir dir;
  Process p(kShell, {"-c", GetParam().script}, dir.path(), dir.file("p"));
  EXPECT_EQ(p.wait(), GetParam().status) << p.err();
  EXPECT_FALSE(p.running());
  // The kernel hands out an exit status once, so the second answer has to come from what the first
  // wait kept.
  EXPECT_EQ(p.wait(), GetParam().status);  // reaped once, asked again
}

// In the shell $$ is its own pid, so the last two scripts end by a signal and not by an exit code:
// 128 + 15 = 143 for TERM, 128 + 9 = 137 for KILL.
INSTANTIATE_TEST_SUITE_P(Cases, ProcessExit,
                         ::testing::Values(ExitCase{"success", "exit 0", 0}, ExitCase{"failure", "exit 3", 3},
                                           ExitCase{"terminated", "kill -TERM $$", 128 + SIGTERM},
                                           ExitCase{"killed", "kill -KILL $$", 128 + SIGKILL}),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

TEST(Process, SplitLogsKeepTheStreamsApartAndStartEmpty) {
  TempDir dir;
  // Left over from an earlier run, as it were: "old" must not show up in p.out() below.
  writeFile(dir.file("p.out"), "old\n");
  Process p(kShell, {"-c", "echo out; echo err >&2"}, dir.path(), dir.file("p"));
  ASSERT_EQ(p.wait(), 0);
  EXPECT_EQ(p.out(), "out\n");
  EXPECT_EQ(p.err(), "err\n");
  EXPECT_EQ(p.logs().outPath, dir.file("p.out"));
  EXPECT_EQ(p.logs().errPath, dir.file("p.err"));
}

TEST(Process, AMergedLogHoldsBothStreamsInOrderAndIsAppendedTo) {
  TempDir dir;
  const std::string log = dir.file("both.log");
  {
    Process first(kShell, {"-c", "echo one; echo two >&2; echo three"}, dir.path(), Logs::merged(log));
    ASSERT_EQ(first.wait(), 0);
    // The order can only hold if both streams write to the same end of one file; separate offsets
    // would let "two" overwrite "one".
    EXPECT_EQ(first.out(), "one\ntwo\nthree\n");
    EXPECT_EQ(first.err(), first.out());
  }
  Process second(kShell, {"-c", "echo four >&2"}, dir.path(), Logs::merged(log));
  ASSERT_EQ(second.wait(), 0);
  EXPECT_EQ(readFile(log), "one\ntwo\nthree\nfour\n");
}

TEST(Process, RunsInItsFolderWithTheChosenEnvironmentAndNoInput) {
  TempDir dir;
  const std::string work = dir.dir("work/here");
  ::setenv("CORVENA_TS_KEPT", "kept", 1);
  ::setenv("CORVENA_TS_GONE", "present", 1);
  ::setenv("CORVENA_TS_CHANGED", "before", 1);
  // ${NAME-unset} prints "unset" only for a variable that does not exist, not for an empty one, so
  // it proves removal. The cat returns only at end of input; with an open terminal inherited it
  // would wait and "input done" would not come.
  Process p(kShell,
            {"-c",
             "pwd; echo \"$CORVENA_TS_KEPT ${CORVENA_TS_GONE-unset} $CORVENA_TS_CHANGED $CORVENA_TS_NEW\"; "
             "cat; echo \"input done\""},
            work, dir.file("p"), {{"CORVENA_TS_CHANGED", "after"}, {"CORVENA_TS_NEW", "new"}}, {"CORVENA_TS_GONE"});
  ASSERT_EQ(p.wait(), 0) << p.err();
  char real[PATH_MAX];
  // The shell may print its folder with symbolic links resolved, so the expected path is resolved
  // as well.
  ASSERT_NE(::realpath(work.c_str(), real), nullptr);
  EXPECT_EQ(p.out(), std::string(real) + "\nkept unset after new\ninput done\n");
  ::unsetenv("CORVENA_TS_KEPT");
  ::unsetenv("CORVENA_TS_GONE");
  ::unsetenv("CORVENA_TS_CHANGED");
}

TEST(Process, AProgramThatCannotRunEndsWith127AndSaysSo) {
  TempDir dir;
  Process p(dir.file("no-such-program"), {}, dir.path(), dir.file("p"));
  EXPECT_EQ(p.wait(), 127);
  // The message is found in the program's own error log, so the streams are already redirected
  // when starting it fails.
  EXPECT_EQ(p.err(), "cannot run " + dir.file("no-such-program") + "\n");
}

TEST(Process, AMissingWorkFolderEndsWith126) {
  TempDir dir;
  Process p(kShell, {"-c", "exit 0"}, dir.file("absent"), dir.file("p"));
  // The script would exit with 0, so 126 also shows that it was not run in some other folder
  // instead.
  EXPECT_EQ(p.wait(), 126);
}

TEST(Process, StopSendsTheSignalAndKillsWhatIgnoresIt) {
  TempDir dir;
  Process polite("/bin/sleep", {"1000"}, dir.path(), dir.file("polite"));
  EXPECT_TRUE(polite.running());
  EXPECT_EQ(polite.stop(), 128 + SIGTERM);

  const std::string ready = dir.file("ready");
  Process stubborn(kShell, {"-c", "trap '' TERM; echo > " + ready + "; while :; do sleep 1; done"}, dir.path(),
                   dir.file("stubborn"));
  // The script creates this file after setting its trap. Without the wait, TERM could arrive
  // before the trap and end the shell with 143 instead of the 137 expected below.
  ASSERT_TRUE(waitFor([&] { return fileExists(ready); }));
  EXPECT_EQ(stubborn.stop(SIGTERM, 0.2), 128 + SIGKILL);
  EXPECT_FALSE(stubborn.running());
  EXPECT_EQ(stubborn.stop(), 128 + SIGKILL);  // stopping an ended program changes nothing
}

TEST(Process, IsStoppedAndReapedWhenItGoesAway) {
  TempDir dir;
  pid_t pid = -1;
  {
    Process p("/bin/sleep", {"1000"}, dir.path(), dir.file("p"));
    pid = p.pid();
    ASSERT_TRUE(p.running());
  }
  int status = 0;
  // Tells the three outcomes apart: a running child would give 0, an ended but uncollected one its
  // pid, and only a child already reaped gives -1 with ECHILD.
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
}

// The starter has to die without cleaning up, which the test process cannot do itself, so a forked
// one stands between. It starts the program, sends its pid through the pipe and pauses until
// SIGKILL, which lets no destructor run.
TEST(Process, DiesWithTheProcessThatStartedIt) {
  TempDir dir;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
    ::close(fds[0]);
    Process p("/bin/sleep", {"1000"}, dir.path(), dir.file("p"));
    const pid_t child = p.pid();
    if (::write(fds[1], &child, sizeof child) != sizeof child) {
      ::_exit(1);
    }
    ::pause();
    ::_exit(0);
  }
  ::close(fds[1]);
  pid_t child = -1;
  // The parent has closed its own writing end, so a starter that dies early makes this read return
  // 0 and the test fails instead of hanging.
  ASSERT_EQ(::read(fds[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(fds[0]);
  // Shows the program alive while its starter lives, so that its end further down can be put down
  // to the kill.
  EXPECT_FALSE(gone(child));
  ::kill(starter, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(starter, &status, 0), starter);
  // The program's end follows the starter's with some delay, hence the polling.
  EXPECT_TRUE(waitFor([&] { return gone(child); }));
  // After a failure the sleep would otherwise outlive the test.
  if (!gone(child)) {
    ::kill(child, SIGKILL);
  }
}

TEST(Files, WriteReadAndExistence) {
  TempDir dir;
  const std::string f = dir.file("f.txt");
  EXPECT_FALSE(fileExists(f));
  EXPECT_EQ(readFile(f), "");
  // The length is given because a plain literal would stop at the zero byte; reading must return
  // all five bytes.
  writeFile(f, std::string("a\0b\nc", 5));
  EXPECT_TRUE(fileExists(f));
  EXPECT_EQ(readFile(f), std::string("a\0b\nc", 5));
  // Shorter than nothing that matters here except that the earlier bytes must be gone: a rewrite
  // replaces the whole content.
  writeFile(f, "short");
  EXPECT_EQ(readFile(f), "short");
  EXPECT_THROW(writeFile(dir.file("absent/f.txt"), "x"), std::runtime_error);
}

TEST(Files, CountLinesExactlyOrContaining) {
  const std::string text = "abc\nab\nxabcx\nabc\n\nabc";
  EXPECT_EQ(countLines(text, "abc"), 3);
  EXPECT_EQ(countLinesWith(text, "abc"), 4);
  EXPECT_EQ(countLines(text, "ab"), 1);
  EXPECT_EQ(countLinesWith(text, "ab"), 5);
  EXPECT_EQ(countLines(text, ""), 1);
  EXPECT_EQ(countLines("", "abc"), 0);
  EXPECT_EQ(countLinesWith(text, "zz"), 0);
}

TEST(TempDirs, ArePrivateMakeFoldersAndAreRemovedWithTheirContent) {
  std::string path;
  {
    TempDir dir("corvena-tstest");
    path = dir.path();
    EXPECT_NE(path.find("/corvena-tstest-"), std::string::npos) << path;
    const std::string sub = dir.dir("x/y/");
    EXPECT_EQ(sub, path + "/x/y");
    EXPECT_EQ(dir.dir("x/y"), sub);  // already there
    // The folder x was made only on the way to y, and it must be just as private as the others.
    for (const std::string& d : {path, path + "/x", sub}) {
      struct stat st;
      ASSERT_EQ(::stat(d.c_str(), &st), 0) << d;
      EXPECT_TRUE(S_ISDIR(st.st_mode)) << d;
      EXPECT_EQ(st.st_mode & 0777, 0700u) << d;
    }
    writeFile(sub + "/f", "x");
    // Here f is a file, so no folder can be made beneath it.
    EXPECT_THROW(dir.dir("x/y/f/z"), std::runtime_error);
  }
  EXPECT_FALSE(fileExists(path));
}

TEST(TempDirs, AKeptFolderStaysWithItsContent) {
  std::string path;
  {
    TempDir dir("corvena-tstest");
    path = dir.path();
    writeFile(dir.dir("x") + "/f", "kept");
    dir.keep();
  }
  EXPECT_EQ(readFile(path + "/x/f"), "kept");
  std::error_code ec;
  // With the error_code overload a failed removal does not throw; the check below reports it.
  std::filesystem::remove_all(path, ec);
  EXPECT_FALSE(fileExists(path));
}

TEST(Ports, AFreePortCanBeBound) {
  const int port = freePort();
  ASSERT_GT(port, 0);
  ASSERT_LT(port, 65536);
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  // Succeeds only if freePort has let go of the port it found.
  EXPECT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(s);
}

TEST(CpuTicks, CountABusyChildsTimeNotAnIdleOnes) {
  TempDir dir;
  // The program name shows in parentheses: ") 1 2" in it must not shift the fields.
  const std::string shell = dir.file("x) 1 2");
  std::filesystem::copy_file(kShell, shell);
  Process busy(shell, {"-c", "while :; do :; done"}, dir.path(), dir.file("busy"));
  Process idle(shell, {"-c", "sleep 60"}, dir.path(), dir.file("idle"));
  EXPECT_TRUE(waitFor([&] { return cpuTicks(busy.pid()) >= 10; }));
  // Starting up may cost the idle shell some ticks too, so it is compared with the busy one and
  // not with 0.
  EXPECT_LT(cpuTicks(idle.pid()), cpuTicks(busy.pid()));
  EXPECT_EQ(cpuTicks(-1), 0);
}

TEST(Programs, PathsFollowTheBinFolder) {
  EXPECT_EQ(programPath("rtcd"), binDir() + "/rtcd");
  ::setenv("CORVENA_BIN_DIR", "/elsewhere", 1);
  // The variable is read again on each call; a folder remembered from the first call would fail
  // here.
  EXPECT_EQ(programPath("rtcd"), "/elsewhere/rtcd");
  ::unsetenv("CORVENA_BIN_DIR");
  EXPECT_NE(binDir(), "/elsewhere");
}

TEST(WaitFor, TrueOnceItHoldsFalseAfterTheDeadline) {
  int calls = 0;
  EXPECT_TRUE(waitFor([&] { return ++calls == 3; }));
  // Exactly three calls: polling ends with the first true answer, and the condition is not
  // evaluated again.
  EXPECT_EQ(calls, 3);
  EXPECT_FALSE(waitFor([] { return false; }, 0.05));
}

}  // namespace
