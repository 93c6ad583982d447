// End to end: the real programs, headless and unpaced, driven through the channel.
#include "engine/Shell.h"
#include "link/Channel.h"
#include "link/CommandCodes.h"
#include "link/CommandMessage.h"
#include "link/StatusFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

extern char** environ;

namespace corvena {
namespace {

namespace fs = std::filesystem;

std::string programPath(const std::string& name) { return std::string(CORVENA_BIN_DIR) + "/" + name; }

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A temporary folder tree: <root>/a/b is the working directory, so that
// ../../Info.dat is <root>/Info.dat; <root>/rt is the channel directory.
class Sandbox {
 public:
  Sandbox() {
    char tmpl[] = "/tmp/corvena-simtest-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    fs::create_directories(root_ / "a" / "b");
    fs::create_directory(root_ / "rt");
    fs::permissions(root_ / "rt", fs::perms::owner_all, fs::perm_options::replace);
    ::setenv("CORVENA_RUNTIME_DIR", (root_ / "rt").c_str(), 1);
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  fs::path root() const { return root_; }
  fs::path cwd() const { return root_ / "a" / "b"; }
  fs::path statusFile() const { return root_ / "Info.dat"; }

 private:
  fs::path root_;
};

// A child process with its stdout and stderr in files of the sandbox.
class Process {
 public:
  Process(const Sandbox& box, const std::string& program, std::vector<std::string> args,
          std::map<std::string, std::string> env = {}, std::vector<std::string> unset = {})
      : out_(box.root() / ("out-" + std::to_string(counter_))), err_(box.root() / ("err-" + std::to_string(counter_))) {
    ++counter_;
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e, key = kv.substr(0, kv.find('='));
      bool drop = env.count(key) > 0;
      for (const auto& u : unset) drop = drop || key == u;
      if (!drop) envStrings.push_back(kv);
    }
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    args.insert(args.begin(), programPath(program));
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::chdir(box.cwd().c_str()) != 0) ::_exit(126);
      const int o = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      const int e = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(o, 1);
      ::dup2(e, 2);
      std::vector<char*> argv, envp;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      for (auto& s : envStrings) envp.push_back(s.data());
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
  }
  ~Process() { stop(); }

  // Waits for the end of the process; its exit code (128 + n for signal n).
  int wait() {
    if (pid_ <= 0) return status_;
    int st = 0;
    ::waitpid(pid_, &st, 0);
    pid_ = -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return status_;
  }
  bool running() {
    if (pid_ <= 0) return false;
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == 0) return true;
    pid_ = -1;
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  int stop(int sig = SIGTERM) {
    if (pid_ > 0) ::kill(pid_, sig);
    return wait();
  }
  std::string err() const { return readFile(err_); }
  std::string out() const { return readFile(out_); }

 private:
  static inline int counter_ = 0;
  pid_t pid_ = -1;
  int status_ = -1;
  fs::path out_, err_;
};

// Sends one command (physical values, scaled by 100) and waits for the answer.
Delivery send(const std::string& cls, int code, std::initializer_list<double> physical = {}) {
  CommandValues v{};
  v[0] = code;
  int k = 1;
  for (double p : physical) v[k++] = toWireInteger(p * kWireScale + (p >= 0 ? 1e-7 : -1e-7));
  std::int32_t answer = -1;
  const Delivery d = deliver(cls, encodeCommand(v), &answer);
  if (d == Delivery::delivered) {
    EXPECT_EQ(answer, 0);
  }
  return d;
}

// Waits (with a generous guard, not a time assertion) until the program serves its channel.
bool waitServing(Process& p, const std::string& cls) {
  for (int i = 0; i < 3000; ++i) {
    if (!p.running()) return false;
    if (send(cls, code::pause) == Delivery::delivered) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct ModelRun {
  const char* program;
  const char* cls;
  int line2;
  std::vector<double> goal;      // outside units
  std::vector<double> reported;  // line 2 of the status file
};

class EveryProgram : public ::testing::TestWithParam<ModelRun> {};

TEST_P(EveryProgram, MovesAndReportsThroughTheStatusFile) {
  const ModelRun& m = GetParam();
  Sandbox box;
  Process sim(box, m.program, {"--headless", "--unpaced"});
  ASSERT_TRUE(waitServing(sim, m.cls)) << sim.err();
  ASSERT_EQ(send(m.cls, code::servoON), Delivery::delivered);
  CommandValues v{};
  v[0] = code::movePTPJointAbs;
  for (std::size_t i = 0; i < m.goal.size(); ++i) v[i + 1] = toWireInteger(m.goal[i] * kWireScale);
  ASSERT_EQ(deliver(m.cls, encodeCommand(v)), Delivery::delivered);

  const StatusStamp asked = takeRequestTime();
  ASSERT_EQ(send(m.cls, code::getFeedbackPosJoint), Delivery::delivered);
  StatusRecord r;
  ASSERT_TRUE(readStatusFile(box.statusFile().string(), m.line2, r));
  EXPECT_TRUE(isFresh(asked, r.stamp));
  for (std::size_t i = 0; i < m.goal.size(); ++i) EXPECT_NEAR(r.line2[i], m.reported[i], 0.005) << i;
  EXPECT_EQ(r.line2[m.goal.size()], 100.0);
  EXPECT_EQ(sim.stop(), 0);
  EXPECT_EQ(sim.err(), "");
  EXPECT_FALSE(fs::exists(box.root() / "rt" / (std::string(m.cls) + ".sock")));
}

INSTANTIATE_TEST_SUITE_P(Models, EveryProgram,
                         ::testing::Values(ModelRun{"CorvenaGUI_6Axes", "RV_3SD", 7, {30, 10, 100, 5, 80, -20}, {30, 10, 100, 5, 80, 20}},
                                           ModelRun{"CorvenaGUI_4Axes", "HS_4535G", 5, {30, -40, 150, 10}, {30, -40, 150, 10}},
                                           ModelRun{"CorvenaGUI_2Axes", "T412BK_200_AND_T512BK_100", 3, {120, 40}, {120, 40}},
                                           ModelRun{"CorvenaGUI_1Axis", "T412BK_200", 2, {150}, {150}}),
                         [](const auto& info) { return std::string(info.param.program).substr(11); });

TEST(Program, SecondInstanceIsRefusedAndAStaleSocketIsTakenOver) {
  Sandbox box;
  {
    Process first(box, "CorvenaGUI_6Axes", {"--headless", "--unpaced"});
    ASSERT_TRUE(waitServing(first, "RV_3SD")) << first.err();
    Process second(box, "CorvenaGUI_6Axes", {"--headless", "--unpaced"});
    EXPECT_NE(second.wait(), 0);
    EXPECT_NE(second.err().find("RV_3SD"), std::string::npos) << second.err();
    EXPECT_EQ(send("RV_3SD", code::servoON), Delivery::delivered);  // the first still serves
    EXPECT_EQ(first.stop(SIGKILL), 128 + SIGKILL);                    // leaves its socket behind
  }
  Process third(box, "CorvenaGUI_6Axes", {"--headless", "--unpaced"});
  ASSERT_TRUE(waitServing(third, "RV_3SD")) << third.err();
  EXPECT_EQ(third.stop(), 0);
}

TEST(Program, RecordHoldsOneLinePerMotionFrameBeforeTheAnswer) {
  Sandbox box;
  const fs::path rec = box.root() / "motion.csv";
  Process sim(box, "CorvenaGUI_6Axes", {"--headless", "--unpaced", "--record", rec.string()});
  ASSERT_TRUE(waitServing(sim, "RV_3SD")) << sim.err();
  send("RV_3SD", code::getState);  // no motion: no line
  EXPECT_EQ(readFile(rec), "");
  send("RV_3SD", code::servoON);
  send("RV_3SD", code::movePTPJointAbs, {45, 0, 90, 0, 90, 10});
  const std::string text = readFile(rec);  // read before anything else happens
  std::istringstream in(text);
  std::string line, last;
  int lines = 0;
  long previousFrame = -1;
  while (std::getline(in, line)) {
    ++lines;
    std::vector<std::string> fields;
    std::stringstream ls(line);
    for (std::string f; std::getline(ls, f, ',');) fields.push_back(f);
    ASSERT_EQ(fields.size(), 2u + 6u + 3u) << line;
    const long frame = std::stol(fields[0]);
    EXPECT_GT(frame, previousFrame);
    previousFrame = frame;
    last = line;
  }
  EXPECT_EQ(lines, 31);
  EXPECT_NE(last.find(",45.0000,0.0000,90.0000,0.0000,90.0000,10.0000,"), std::string::npos) << last;
  EXPECT_EQ(sim.stop(), 0);
}

TEST(Program, StatusFileThatCannotBeWrittenIsReportedOnceAndTheProgramGoesOn) {
  Sandbox box;
  fs::create_directory(box.statusFile());  // a folder where the file should go
  Process sim(box, "CorvenaGUI_1Axis", {"--headless", "--unpaced"});
  ASSERT_TRUE(waitServing(sim, "T412BK_200")) << sim.err();
  EXPECT_EQ(send("T412BK_200", code::getFeedbackPosJoint), Delivery::delivered);
  EXPECT_EQ(send("T412BK_200", code::servoON), Delivery::delivered);
  EXPECT_TRUE(sim.running());
  EXPECT_EQ(sim.stop(), 0);
  const std::string err = sim.err();
  EXPECT_NE(err.find("Info.dat"), std::string::npos);
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

struct OptionCase {
  std::vector<std::string> args;
  int exitCode;
  const char* inOutput;  // expected in stdout (exit 0) or stderr
};

class ProgramOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(ProgramOptions, ExitWithTheirCode) {
  const OptionCase& c = GetParam();
  Sandbox box;
  Process p(box, "CorvenaGUI_2Axes", c.args, {}, {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
  EXPECT_EQ(p.wait(), c.exitCode);
  const std::string text = c.exitCode == 0 ? p.out() : p.err();
  EXPECT_NE(text.find(c.inOutput), std::string::npos) << text;
  if (c.exitCode == 2) {
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramOptions,
    ::testing::Values(OptionCase{{"--help"}, 0, "--snapshot"}, OptionCase{{"--frobnicate"}, 2, "--frobnicate"},
                      OptionCase{{"--record"}, 2, "--record"},
                      OptionCase{{"--headless", "--offscreen"}, 2, "exclude"},
                      OptionCase{{"--headless", "--snapshot", "x.png"}, 2, "--offscreen"},
                      OptionCase{{}, 255, "CorvenaGUI_2Axes"}));

TEST(ShellOptions, ParseAndSnapshotNames) {
  ShellOptions o;
  std::string error;
  EXPECT_EQ(parseShellOptions({"--offscreen", "--unpaced", "--record=r.csv", "--snapshot", "s%d.png"}, o, error),
            ParseResult::run);
  EXPECT_TRUE(o.offscreen);
  EXPECT_TRUE(o.unpaced);
  EXPECT_EQ(o.recordFile, "r.csv");
  EXPECT_EQ(o.snapshotFile, "s%d.png");
  EXPECT_EQ(snapshotName("s%d.png", -1), "sfirst.png");
  EXPECT_EQ(snapshotName("s%d.png", 7), "s7.png");
  EXPECT_EQ(snapshotName("shot.png", -1), "shot.png");
  EXPECT_EQ(snapshotName("shot.png", 0), "");
  EXPECT_EQ(snapshotName("%d%%s.png", 2), "2%%s.png");
}

}  // namespace
}  // namespace corvena
