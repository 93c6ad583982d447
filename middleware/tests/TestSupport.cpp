/*
 * Gives the end-to-end tests their surroundings: scratch directories, child processes with logged
 * output, a private omniNames server and one client ORB. Waiting is done by polling: waitFor
 * repeats a condition, Process::wait uses it on running(), and running() is where a finished child
 * is reaped and its status stored. NameService builds on the rest, starting a Process in its own
 * TempDir and reaching it through orb().
 */
#include "TestSupport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef CORVENA_BIN_DIR
#error CORVENA_BIN_DIR must be defined
#endif

namespace mwtest
{
  bool waitFor(const std::function<bool()>& pred, double seconds)
  {
    // pred runs before the deadline is looked at, so it is tried at least once even with 0
    // seconds. A slow pred can carry the call past the deadline.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (true) {
      if (pred()) {
        return true;
      }
      if (std::chrono::steady_clock::now() > end) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  std::string readFile(const std::string& path)
  {
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream in(path.c_str());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  int countLines(const std::string& text, const std::string& needle)
  {
    int n = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
      if (line.find(needle) != std::string::npos) {
        ++n;
      }
    }
    return n;
  }

  int freePort()
  {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick an unused port, which getsockname then reads back.
    a.sin_port = 0;
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    ::close(s);
    return port;
  }

  TempDir::TempDir()
  {
    char tmpl[] = "/tmp/corvena-mw-XXXXXX";
    char* d = ::mkdtemp(tmpl);
    if (d == nullptr) {
      throw std::runtime_error("mkdtemp failed");
    }
    path_ = d;
  }

  TempDir::~TempDir()
  {
    std::string cmd = "rm -rf '" + path_ + "'";
    int r = std::system(cmd.c_str());
    (void)r;
  }

  Process::Process(const std::string& program, const std::vector<std::string>& args, const std::string& dir,
                   const std::string& logName)
    : outPath_(dir + "/" + logName + ".out"), errPath_(dir + "/" + logName + ".err")
  {
    pid_ = ::fork();
    if (pid_ == 0) {
      // Children never outlive the test process, even when it is killed.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      // Opened before chdir, so a relative dir still resolves against the parent's working
      // directory.
      int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(out, 1);
      ::dup2(err, 2);
      if (::chdir(dir.c_str()) != 0) {
        ::_exit(126);
      }
      std::vector<char*> argv;
      argv.push_back(const_cast<char*>(program.c_str()));
      for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
      }
      argv.push_back(nullptr);
      ::execv(program.c_str(), argv.data());
      ::_exit(127);
    }
  }

  Process::~Process()
  {
    if (running()) {
      ::kill(pid_, SIGKILL);
      wait(30.0);
    }
  }

  bool Process::running()
  {
    // After the child is reaped its pid may belong to another process, so it must not be waited
    // for or signalled again.
    if (reaped_ || pid_ <= 0) {
      return false;
    }
    int st = 0;
    pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      // A child that exits with 3 gives 3; one killed by SIGKILL (9) gives 128 + 9 = 137.
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return false;
    }
    return true;
  }

  void Process::signal(int sig)
  {
    if (running()) {
      ::kill(pid_, sig);
    }
  }

  int Process::wait(double seconds)
  {
    if (!waitFor([this] { return !running(); }, seconds)) {
      return -1;
    }
    return status_;
  }

  NameService::NameService()
  {
    // Each attempt takes a new port, because another process can claim the one freePort found
    // before omniNames binds it.
    for (int attempt = 0; attempt < 5 && proc_ == nullptr; ++attempt) {
      port_ = freePort();
      Process* p = new Process("/usr/bin/omniNames",
                               {"-start", std::to_string(port_), "-always", "-datadir", dir_.path(),
                                "-errlog", dir_.file("omniNames.errlog")},
                               dir_.path(), "omniNames");
      // A server that has died also ends the wait, which saves the full timeout; the test after it
      // tells the two cases apart.
      bool up = waitFor([&] {
        if (!p->running()) {
          return true;
        }
        try {
          CosNaming::NamingContext_var ctx = root();
          return !CORBA::is_nil(ctx.in());
        } catch (const CORBA::Exception&) {
          return false;
        }
      });
      if (up && p->running()) {
        proc_ = p;
      } else {
        delete p;
      }
    }
    if (proc_ == nullptr) {
      throw std::runtime_error("omniNames did not start");
    }
  }

  NameService::~NameService()
  {
    // SIGTERM gives the server up to 30 seconds to end before SIGKILL. dir_ is destroyed after
    // this body, so the data directory is removed after the server has been waited for.
    if (proc_ != nullptr) {
      proc_->signal(SIGTERM);
      if (proc_->wait(30.0) < 0) {
        proc_->signal(SIGKILL);
        proc_->wait(30.0);
      }
      delete proc_;
    }
  }

  CosNaming::NamingContext_ptr NameService::root()
  {
    std::string uri = "corbaloc:iiop:localhost:" + std::to_string(port_) + "/NameService";
    CORBA::Object_var obj = orb()->string_to_object(uri.c_str());
    return CosNaming::NamingContext::_narrow(obj.in());
  }

  CORBA::Object_ptr NameService::resolve(const std::string& name)
  {
    CosNaming::Name n;
    std::string::size_type start = 0;
    // Splits at slashes, then at the last dot of each part: "a.b.rtc" gives id "a.b" and kind
    // "rtc", and a part without a dot gets an empty kind. With <=, a trailing slash still adds an
    // empty last component.
    while (start <= name.size()) {
      std::string::size_type slash = name.find('/', start);
      std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
      std::string::size_type dot = part.rfind('.');
      CORBA::ULong i = n.length();
      n.length(i + 1);
      n[i].id = CORBA::string_dup(dot == std::string::npos ? part.c_str() : part.substr(0, dot).c_str());
      n[i].kind = CORBA::string_dup(dot == std::string::npos ? "" : part.substr(dot + 1).c_str());
      if (slash == std::string::npos) {
        break;
      }
      start = slash + 1;
    }
    // An unbound name and an unreachable server look the same to the caller: nil.
    try {
      CosNaming::NamingContext_var ctx = root();
      return ctx->resolve(n);
    } catch (const CORBA::Exception&) {
      return CORBA::Object::_nil();
    }
  }

  bool NameService::bound(const std::string& name)
  {
    CORBA::Object_var o = resolve(name);
    return !CORBA::is_nil(o.in());
  }

  CORBA::ORB_ptr orb()
  {
    // Created at the first call and kept from then on. Callers get a borrowed pointer and must not
    // release it.
    static CORBA::ORB_var the_orb = [] {
      int argc = 1;
      static char arg0[] = "mwtest";
      static char* argv[] = {arg0, nullptr};
      return CORBA::ORB_init(argc, argv);
    }();
    return the_orb.in();
  }

  std::string hostName()
  {
    char h[256] = {0};
    ::gethostname(h, sizeof h - 1);
    return h;
  }

  std::string binDir()
  {
    return CORVENA_BIN_DIR;
  }
}
