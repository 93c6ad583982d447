// Helpers of the launcher's process tests: temp folders, child programs,
// a private omniNames and the calls a tool makes on components.
#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "RTC.hh"

namespace launchertest {

// Polls `done` until it holds or the (generous) deadline passes.
bool waitFor(const std::function<bool()>& done, double seconds = 60.0);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& text);
bool fileExists(const std::string& path);
std::string hostName();
std::string binDir();

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // Creates (with parents) and returns path()/sub.
  std::string dir(const std::string& sub) const;

 private:
  std::string path_;
};

// A child program; its stdout and stderr go to files beside each other.
// Killed and reaped when the object goes away.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
          const std::string& logBase, const std::map<std::string, std::string>& env = {});
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool running();
  void signal(int sig);
  // Exit code, 128 + signal for a killed program, -1 if still running after `seconds`.
  int wait(double seconds = 60.0);
  std::string out() const { return readFile(outPath_); }
  std::string err() const { return readFile(errPath_); }

 private:
  int pid_ = -1;
  int status_ = -1;
  bool reaped_ = false;
  std::string outPath_;
  std::string errPath_;
};

// omniNames on a free loopback port, its data in a temp folder.
class NameService {
 public:
  NameService();
  ~NameService();
  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The object bound under "id.kind/id.kind...", nil when absent.
  CORBA::Object_ptr resolve(const std::string& name);
  bool bound(const std::string& name);

 private:
  TempDir dir_;
  int port_ = 0;
  Process* process_ = nullptr;
};

CORBA::ORB_ptr orb();

// The component bound under `name`, waiting for it to appear; nil if it never does.
RTC::RTObject_ptr waitForComponent(NameService& names, const std::string& name);
// The port of `rtc` whose profile name is "<instance>.<shortName>".
RTC::PortService_ptr findPort(RTC::RTObject_ptr rtc, const std::string& shortName);
// Connects two ports as a tool does (connect on `first`); returns the code.
RTC::ReturnCode_t connectPorts(RTC::PortService_ptr first, RTC::PortService_ptr second);
RTC::ReturnCode_t activate(RTC::RTObject_ptr rtc);
RTC::LifeCycleState stateOf(RTC::RTObject_ptr rtc);
// Counts the lines of `text` equal to `line`.
int countLines(const std::string& text, const std::string& line);

}  // namespace launchertest
