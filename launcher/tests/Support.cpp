/*
 * Gives process tests what they need to start programs, watch them and talk to the components
 * inside. Process forks a child with its output in files, and waitFor is the polling loop behind
 * its wait, the start of the name server and the search for a component. NameService runs
 * omniNames as such a child in a TempDir and resolves names through the one shared ORB. A test
 * typically starts a NameService, then a program that registers there, and passes the reference
 * from waitForComponent to findPort, activate or stateOf.
 */
#include "Support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef CORVENA_BIN_DIR
#error CORVENA_BIN_DIR must be defined
#endif

namespace launchertest {

// The condition is tested before the clock, so it runs at least once even with 0 seconds. The
// deadline isn't strict: a slow condition or the last sleep can overrun it.
bool waitFor(const std::function<bool()>& done, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// A file that can't be opened gives an empty text, not an error, so tests may poll a log before it
// exists.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) {
    throw std::runtime_error("cannot write " + path);
  }
}

// True for folders as well, since only stat's success counts.
bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string hostName() {
  char h[256] = {0};
  ::gethostname(h, sizeof h - 1);
  return h;
}

std::string binDir() { return CORVENA_BIN_DIR; }

namespace {

// Binding to port 0 lets the kernel choose a port, which getsockname then reads. The socket is
// closed before returning, so another process may take the port first; NameService retries for
// that reason.
int freePort() {
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    if (s >= 0) {
      ::close(s);
    }
    throw std::runtime_error("no free port");
  }
  ::close(s);
  return ntohs(a.sin_port);
}

// Splits at each slash, then at the last dot of each part: "a.b/c.d.e" becomes id a, kind b, then
// id c.d, kind e. A part without a dot is all id.
CosNaming::Name toName(const std::string& text) {
  CosNaming::Name n;
  std::string::size_type start = 0;
  while (true) {
    const auto slash = text.find('/', start);
    const std::string part = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    const auto dot = part.rfind('.');
    const CORBA::ULong i = n.length();
    n.length(i + 1);
    n[i].id = CORBA::string_dup(part.substr(0, dot).c_str());
    n[i].kind = CORBA::string_dup(dot == std::string::npos ? "" : part.substr(dot + 1).c_str());
    if (slash == std::string::npos) {
      return n;
    }
    start = slash + 1;
  }
}

}  // namespace

TempDir::TempDir() {
  // A writable array, because mkdtemp puts the real name in place of the X characters.
  char tmpl[] = "/tmp/corvena-launcher-XXXXXX";
  if (::mkdtemp(tmpl) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = tmpl;
}

TempDir::~TempDir() {
  const std::string cmd = "rm -rf '" + path_ + "'";
  const int r = std::system(cmd.c_str());
  (void)r;
}

std::string TempDir::dir(const std::string& sub) const {
  std::string p = path_;
  std::istringstream in(sub);
  std::string part;
  // Makes one level per pass, so "a/b" creates a, then a/b. A level that already exists is fine,
  // as the result of mkdir isn't looked at.
  while (std::getline(in, part, '/')) {
    if (!part.empty()) {
      p += "/" + part;
      ::mkdir(p.c_str(), 0700);
    }
  }
  return p;
}

Process::Process(const std::string& program, const std::vector<std::string>& args, const std::string& workDir,
                 const std::string& logBase, const std::map<std::string, std::string>& env)
    : outPath_(logBase + ".out"), errPath_(logBase + ".err") {
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers refer into words, which must not change until the child has called execve.
  for (std::string& w : words) {
    argv.push_back(w.data());
  }
  argv.push_back(nullptr);
  // The environment is prepared here: after fork only plain system calls.
  std::vector<std::string> vars;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Inherited variables that env also sets are left out, so each such key appears once, with the
    // value from env.
    if (env.count(entry.substr(0, entry.find('='))) == 0) {
      vars.push_back(entry);
    }
  }
  for (const auto& [key, value] : env) {
    vars.push_back(key + "=" + value);
  }
  std::vector<char*> envp;
  for (std::string& v : vars) {
    envp.push_back(v.data());
  }
  envp.push_back(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) {
    throw std::runtime_error("fork failed");
  }
  // The child leaves by _exit, which skips the exit handlers and stream buffers copied from the
  // parent. Code 126 means the set-up failed, 127 that the program couldn't be run. The logs are
  // opened before chdir, so relative log paths start at the parent's folder.
  if (pid_ == 0) {
    const int out = ::open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0 || ::chdir(workDir.c_str()) != 0) {
      ::_exit(126);
    }
    // An abnormal end is expected in some tests: no core files.
    struct rlimit none {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
}

Process::~Process() {
  // Asks politely first: SIGTERM and up to 10 s, then SIGKILL. The final wait reaps the child, so
  // no zombie stays behind.
  if (running()) {
    signal(SIGTERM);
    if (wait(10.0) < 0) {
      signal(SIGKILL);
      wait(30.0);
    }
  }
}

bool Process::running() {
  // Once reaped, the pid may belong to another process, so it must not be waited for again.
  if (reaped_ || pid_ <= 0) {
    return false;
  }
  int st = 0;
  if (::waitpid(pid_, &st, WNOHANG) == pid_) {
    reaped_ = true;
    // A child killed by SIGKILL (9) gives 128 + 9 = 137.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return false;
  }
  return true;
}

void Process::signal(int sig) {
  // The test also keeps a signal from reaching a stranger: until running() reaps the child, its
  // pid can't be reused.
  if (running()) {
    ::kill(pid_, sig);
  }
}

int Process::wait(double seconds) {
  if (!waitFor([this] { return !running(); }, seconds)) {
    return -1;
  }
  return status_;
}

NameService::NameService() {
  // Each attempt takes a new port, as the one chosen may be lost before omniNames binds it.
  for (int attempt = 0; attempt < 5 && process_ == nullptr; ++attempt) {
    port_ = freePort();
    auto* p = new Process("/usr/bin/omniNames",
                          {"-start", std::to_string(port_), "-always", "-datadir", dir_.path(), "-errlog",
                           dir_.path() + "/errlog", "-ORBendPoint", "giop:tcp:127.0.0.1:" + std::to_string(port_)},
                          dir_.path(), dir_.path() + "/omniNames");
    const bool up = waitFor([&] {
      // A child that has died ends the wait at once instead of using up the deadline, which is why
      // running() is asked again below.
      if (!p->running()) {
        return true;
      }
      try {
        const std::string uri = "corbaloc:iiop:" + address() + "/NameService";
        CORBA::Object_var obj = orb()->string_to_object(uri.c_str());
        CosNaming::NamingContext_var ctx = CosNaming::NamingContext::_narrow(obj.in());
        return !CORBA::is_nil(ctx.in());
      } catch (const CORBA::Exception&) {
        return false;
      }
    });
    if (up && p->running()) {
      process_ = p;
    } else {
      delete p;
    }
  }
  if (process_ == nullptr) {
    throw std::runtime_error("omniNames did not start");
  }
}

// Stops omniNames before dir_, a member, is destroyed and its data folder removed.
NameService::~NameService() { delete process_; }

CORBA::Object_ptr NameService::resolve(const std::string& name) {
  try {
    const std::string uri = "corbaloc:iiop:" + address() + "/NameService";
    CORBA::Object_var obj = orb()->string_to_object(uri.c_str());
    CosNaming::NamingContext_var ctx = CosNaming::NamingContext::_narrow(obj.in());
    return ctx->resolve(toName(name));
  } catch (const CORBA::Exception&) {
    // An unbound name and an unreachable server both end up as nil. The caller owns the reference
    // returned.
    return CORBA::Object::_nil();
  }
}

bool NameService::bound(const std::string& name) {
  CORBA::Object_var o = resolve(name);
  return !CORBA::is_nil(o.in());
}

CORBA::ORB_ptr orb() {
  // Created on first use and then shared. The pointer returned is borrowed, so callers must not
  // release it.
  static CORBA::ORB_var the = [] {
    int argc = 1;
    static char arg0[] = "launcher_test";
    static char* argv[] = {arg0, nullptr};
    return CORBA::ORB_init(argc, argv);
  }();
  return the.in();
}

RTC::RTObject_ptr waitForComponent(NameService& names, const std::string& name) {
  RTC::RTObject_var rtc;
  waitFor([&] {
    CORBA::Object_var obj = names.resolve(name);
    if (CORBA::is_nil(obj.in())) {
      return false;
    }
    try {
      rtc = RTC::RTObject::_narrow(obj.in());
    } catch (const CORBA::Exception&) {
      // A name may be bound while its object doesn't answer yet; that counts as not there, and
      // polling goes on.
      return false;
    }
    return !CORBA::is_nil(rtc.in());
  });
  return rtc._retn();
}

RTC::PortService_ptr findPort(RTC::RTObject_ptr rtc, const std::string& shortName) {
  RTC::ComponentProfile_var profile = rtc->get_component_profile();
  const std::string wanted = std::string(profile->instance_name) + "." + shortName;
  RTC::PortServiceList_var ports = rtc->get_ports();
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    RTC::PortProfile_var p = ports[i]->get_port_profile();
    if (wanted == static_cast<const char*>(p->name)) {
      // Duplicated because the list releases its own references when it goes out of scope.
      return RTC::PortService::_duplicate(ports[i]);
    }
  }
  return RTC::PortService::_nil();
}

RTC::ReturnCode_t connectPorts(RTC::PortService_ptr first, RTC::PortService_ptr second) {
  RTC::ConnectorProfile prof;
  prof.name = CORBA::string_dup("launcher_test");
  prof.connector_id = CORBA::string_dup("");
  prof.ports.length(2);
  // The profile releases the references it holds, so it gets duplicates and the caller keeps its
  // own.
  prof.ports[0] = RTC::PortService::_duplicate(first);
  prof.ports[1] = RTC::PortService::_duplicate(second);
  prof.properties.length(2);
  prof.properties[0].name = CORBA::string_dup("dataport.dataflow_type");
  prof.properties[0].value <<= "push";
  prof.properties[1].name = CORBA::string_dup("dataport.interface_type");
  prof.properties[1].value <<= "corba_cdr";
  return first->connect(prof);
}

RTC::ReturnCode_t activate(RTC::RTObject_ptr rtc) {
  RTC::ExecutionContextList_var ecs = rtc->get_owned_contexts();
  return ecs[0]->activate_component(rtc);
}

RTC::LifeCycleState stateOf(RTC::RTObject_ptr rtc) {
  // Reads the same first context that activate uses; both need a component that owns at least one.
  RTC::ExecutionContextList_var ecs = rtc->get_owned_contexts();
  return ecs[0]->get_component_state(rtc);
}

int countLines(const std::string& text, const std::string& line) {
  int n = 0;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    // Whole lines must match: for "ok", the text "ok\nok 2\nok" counts 2.
    n += l == line ? 1 : 0;
  }
  return n;
}

}  // namespace launchertest
