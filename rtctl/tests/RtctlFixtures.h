// The fixtures of rtctl's process tests: rtctl run as a process on a private
// naming service, the six-axis arm with the operation-command component, and
// the data-port examples in manager daemons.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "corvena/testsupport/Rtc.h"

namespace rtctltest {

using namespace corvena::testsupport;

constexpr const char* kCommon = "ManipulatorCommonInterface_Common";
constexpr const char* kMiddle = "ManipulatorCommonInterface_Middle";

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Result {
  int code;
  std::string out;
  std::string err;
};

inline std::ostream& operator<<(std::ostream& os, const Result& r) {
  return os << "exit " << r.code << "\n--- out\n" << r.out << "--- err\n" << r.err;
}

class RtctlTest : public ::testing::Test {
 protected:
  // Runs rtctl to its end with the private naming service as default.
  Result rtctl(const std::vector<std::string>& args, const Process::Env& extraEnv = {}) {
    Process p(programPath("rtctl"), args, tmp_.path(), logBase(), env(extraEnv));
    const int code = p.wait(120);
    return {code, p.out(), p.err()};
  }
  // Starts rtctl and leaves it running.
  std::unique_ptr<Process> start(const std::vector<std::string>& args) {
    return std::make_unique<Process>(programPath("rtctl"), args, tmp_.path(), logBase(), env({}));
  }
  Process::Env env(const Process::Env& extra) const {
    Process::Env e = {{"RTCTL_NAMESERVER", names_.address()}};
    for (const auto& [key, value] : extra) {
      e[key] = value;
    }
    return e;
  }
  std::string logBase() { return tmp_.file("rtctl" + std::to_string(++runs_)); }
  std::string rtcConf() const { return "corba.nameservers: " + names_.address() + "\ncorba.endpoints: 127.0.0.1\n"; }

  TempDir tmp_{"corvena-rtctl"};
  NameService names_;
  int runs_ = 0;
};

// Stops a process (SIGSTOP) for as long as it lives: its sockets still
// accept, nothing answers. It goes on (SIGCONT) when the guard goes away, so
// the process can be stopped normally afterwards.
class Frozen {
 public:
  explicit Frozen(pid_t pid) : pid_(pid) { ::kill(pid_, SIGSTOP); }
  ~Frozen() { ::kill(pid_, SIGCONT); }
  Frozen(const Frozen&) = delete;
  Frozen& operator=(const Frozen&) = delete;

 private:
  pid_t pid_;
};

// What `ls` shows beside `path` (the text after the blanks that align the
// column); "" for a line of the path alone, "<no line>" when no line starts
// with it.
inline std::string detailOf(const std::string& listing, const std::string& path) {
  std::istringstream in(listing);
  std::string line;
  while (std::getline(in, line)) {
    if (line == path) {
      return "";
    }
    if (line.rfind(path + "  ", 0) == 0) {
      const std::size_t start = line.find_first_not_of(' ', path.size());
      return start == std::string::npos ? "" : line.substr(start);
    }
  }
  return "<no line>";
}

// Seconds since `start`.
inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Simulator (root/a/b), arm component (root/c/d) and TessmarkRTCComp
// (root/e/f), on one naming service.
class RtctlArmSystem : public RtctlTest {
 protected:
  void SetUp() override {
    runtime_ = tmp_.dir("run");
    env_ = {{"CORVENA_RUNTIME_DIR", runtime_}};
    simulator_ =
        std::make_unique<Process>(programPath("CorvenaGUI_6Axes"), std::vector<std::string>{"--headless", "--unpaced"},
                                  tmp_.dir("a/b"), tmp_.file("simulator"), env_);
    ASSERT_TRUE(waitFor([&] { return fileExists(runtime_ + "/RV_3SD.sock") || !simulator_->running(); }));
    ASSERT_TRUE(simulator_->running()) << simulator_->err();
    const std::string armDir = tmp_.dir("c/d");
    writeFile(armDir + "/rtc.conf", rtcConf());
    arm_ = std::make_unique<Process>(programPath("CorvenaRTC_6AxesComp"), std::vector<std::string>{}, armDir,
                                     tmp_.file("arm"), env_);
    arm = waitForComponent(names_, armPath());
    ASSERT_FALSE(CORBA::is_nil(arm.in())) << arm_->err();
    tessDir_ = tmp_.dir("e/f");
    writeFile(tessDir_ + "/rtc.conf", rtcConf());
    startTessmark();
  }

  void startTessmark() {
    tess_ = std::make_unique<Process>(programPath("TessmarkRTCComp"), std::vector<std::string>{}, tessDir_,
                                      tmp_.file("tess" + std::to_string(++tessRuns_)));
    tess = waitForComponent(names_, tessPath());
    ASSERT_FALSE(CORBA::is_nil(tess.in())) << tess_->err();
  }

  static std::string armPath() { return hostName() + ".host_cxt/CorvenaRTC_6Axes0.rtc"; }
  static std::string tessPath() { return hostName() + ".host_cxt/TessmarkRTC0.rtc"; }

  // The summary lines the operation-command component has printed so far.
  std::vector<std::string> summaries() {
    std::vector<std::string> found;
    std::istringstream in(tess_->out());
    std::string l;
    while (std::getline(in, l) && !in.eof()) {
      if (l.rfind("TessmarkRTC0: program ", 0) == 0) {
        found.push_back(l);
      }
    }
    return found;
  }

  std::size_t connections(RTC::RTObject_ptr rtc, const char* port) {
    RTC::PortService_var p = findPort(rtc, port);
    RTC::ConnectorProfileList_var list = p->get_connector_profiles();
    return list->length();
  }

  void connectBoth() {
    for (const char* port : {kCommon, kMiddle}) {
      const Result r =
          rtctl({"connect", std::string("TessmarkRTC0:") + port, std::string("CorvenaRTC_6Axes0:") + port});
      ASSERT_EQ(r.code, 0) << r;
    }
  }

  std::string runtime_;
  std::string tessDir_;
  Process::Env env_;
  std::unique_ptr<Process> simulator_;
  std::unique_ptr<Process> arm_;
  std::unique_ptr<Process> tess_;
  int tessRuns_ = 0;
  RTC::RTObject_var arm;
  RTC::RTObject_var tess;
};

// The data-port examples in manager daemons: SeqProducer0 (out "out",
// TimedDoubleSeq) with SeqConsumer0 (in "in"), and a second producer in a
// daemon of its own (the module allows one instance per manager).
class RtctlDataPorts : public RtctlTest {
 protected:
  void SetUp() override {
    producer_ = daemon("p", "SeqProducer?count=" + count() + "&length=3,SeqConsumer", "");
    other_ = daemon("q", "SeqProducer", "naming.formats:other.cxt/Second%n.rtc");
    producer = waitForComponent(names_, path("SeqProducer0"));
    consumer = waitForComponent(names_, path("SeqConsumer0"));
    RTC::RTObject_var second = waitForComponent(names_, "other.cxt/SecondSeqProducer0.rtc");
    ASSERT_FALSE(CORBA::is_nil(producer.in()) || CORBA::is_nil(consumer.in()) || CORBA::is_nil(second.in()))
        << producer_->err() << other_->err();
  }
  virtual std::string count() const { return "5"; }

  std::unique_ptr<Process> daemon(const std::string& name, const std::string& precreate, const std::string& option) {
    const std::string work = tmp_.dir(name + "/x");
    writeFile(work + "/rtc.conf", rtcConf() + "exec_cxt.periodic.rate: 50\n");
    std::vector<std::string> args = {"-o", "manager.modules.load_path:" + binDir(),
                                     "-o", "manager.modules.preload:SeqProducer.so,SeqConsumer.so",
                                     "-o", "manager.components.precreate:" + precreate};
    if (!option.empty()) {
      args.push_back("-o");
      args.push_back(option);
    }
    return std::make_unique<Process>(programPath("rtcd"), args, work, tmp_.file(name));
  }
  static std::string path(const std::string& instance) { return hostName() + ".host_cxt/" + instance + ".rtc"; }

  std::size_t connections(RTC::RTObject_ptr rtc, const char* port) {
    RTC::PortService_var p = findPort(rtc, port);
    RTC::ConnectorProfileList_var list = p->get_connector_profiles();
    return list->length();
  }

  std::unique_ptr<Process> producer_;
  std::unique_ptr<Process> other_;
  RTC::RTObject_var producer;
  RTC::RTObject_var consumer;
};

}  // namespace rtctltest
