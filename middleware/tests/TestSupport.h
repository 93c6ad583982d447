// Helpers of the layer's end-to-end tests: temp dirs, child processes, a
// private naming service and a client ORB.
#ifndef CORVENA_MW_TESTSUPPORT_H
#define CORVENA_MW_TESTSUPPORT_H

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace mwtest
{
  // Waits up to a generous deadline for pred; true when it held.
  bool waitFor(const std::function<bool()>& pred, double seconds = 30.0);

  std::string readFile(const std::string& path);
  int countLines(const std::string& text, const std::string& needle);
  int freePort();

  class TempDir
  {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
  };

  // A child program with stdout and stderr in files; killed when destroyed.
  class Process
  {
  public:
    Process(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
            const std::string& logName);
    ~Process();
    int pid() const { return pid_; }
    bool running();
    void signal(int sig);
    // Exit status (or 128 + signal); -1 when it did not end in time.
    int wait(double seconds = 30.0);
    std::string out() const { return readFile(outPath_); }
    std::string err() const { return readFile(errPath_); }

  private:
    int pid_ = -1;
    int status_ = -1;
    bool reaped_ = false;
    std::string outPath_;
    std::string errPath_;
  };

  // omniNames on a free port with its data in a temp dir.
  class NameService
  {
  public:
    NameService();
    ~NameService();
    int port() const { return port_; }
    std::string address() const { return "localhost:" + std::to_string(port_); }
    CosNaming::NamingContext_ptr root();
    // The object bound under "a.kind/b.kind", nil when absent.
    CORBA::Object_ptr resolve(const std::string& name);
    bool bound(const std::string& name);

  private:
    TempDir dir_;
    int port_ = 0;
    Process* proc_ = nullptr;
  };

  CORBA::ORB_ptr orb();
  std::string hostName();
  // The build's bin directory (programs and modules).
  std::string binDir();
}

#endif
