// The manager of the process: configuration and ORB at init(), then
// activation (naming, the background threads, the start-up steps), and what
// it hands out. Modules, components, start-up steps and the shutdown each
// have a file of their own (Manager*.cpp).
#include <rtm/Manager.h>

#include "ConnectorKeys.h"
#include "ManagerConfig.h"
#include "ManagerState.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace RTC {
namespace {
Manager* g_manager = nullptr;
std::mutex g_managerMutex;
// A function-local static is built on first use, so setDefaultProperty() works even from another
// file's static initializer.
std::vector<std::pair<std::string, std::string>>& defaultOverrides() {
  static std::vector<std::pair<std::string, std::string>> d;
  return d;
}

// Entries that already start with "giop:" pass unchanged. "localhost:2810" becomes
// "giop:tcp:localhost:2810", "localhost" becomes "giop:tcp:localhost:" and ":2810" becomes
// "giop:tcp::2810".
std::string endpointOption(const std::string& ep) {
  if (ep.compare(0, 5, "giop:") == 0) {
    return ep;
  }
  std::string host = ep;
  std::string port;
  std::string::size_type colon = ep.rfind(':');
  if (colon != std::string::npos && ep.find(']') == std::string::npos) {
    host = ep.substr(0, colon);
    port = ep.substr(colon + 1);
  }
  return "giop:tcp:" + host + ":" + port;
}
}  // namespace

Manager* detail::processManager() {
  std::lock_guard<std::mutex> lock(g_managerMutex);
  return g_manager;
}

Manager::Manager() : state_(new detail::ManagerState()) {}

Manager::~Manager() = default;

// Only entries added before init() take effect, since init() reads the list once; a null value is
// stored as an empty string.
void Manager::setDefaultProperty(const char* key, const char* value) {
  std::lock_guard<std::mutex> lock(g_managerMutex);
  if (key != nullptr) {
    defaultOverrides().emplace_back(key, value != nullptr ? value : "");
  }
}

bool Manager::isInitialized() {
  std::lock_guard<std::mutex> lock(g_managerMutex);
  return g_manager != nullptr && !CORBA::is_nil(g_manager->state_->orb.in());
}

Manager& Manager::instance() {
  {
    // The lock ends with this block because init() takes the same non-recursive mutex. If another
    // thread initializes in between, init() returns that manager.
    std::lock_guard<std::mutex> lock(g_managerMutex);
    if (g_manager != nullptr) {
      return *g_manager;
    }
  }
  static const char* argv0[] = {"rtm", nullptr};
  return *init(1, const_cast<char**>(argv0));
}

// The work is done once per process; later calls return the existing manager and ignore their
// arguments. The mutex is held to the end, so nothing called from here may use instance(),
// isInitialized() or setDefaultProperty(), which would lock it again.
Manager* Manager::init(int argc, char** argv) {
  std::lock_guard<std::mutex> lock(g_managerMutex);
  if (g_manager != nullptr) {
    return g_manager;
  }
  Manager* m = new Manager();
  detail::ManagerState& st = *m->state_;
  if (argc > 0 && argv != nullptr && argv[0] != nullptr) {
    std::string p = argv[0];
    std::string::size_type slash = p.rfind('/');
    st.prog = slash == std::string::npos ? p : p.substr(slash + 1);
  }

  detail::ManagerOptions opts = detail::parseArguments(argc, argv);
  for (const std::string& w : opts.warnings) {
    std::cerr << st.prog << ": " << w << std::endl;
  }
  for (const std::string& e : opts.errors) {
    std::cerr << st.prog << ": " << e << std::endl;
  }
  if (!opts.errors.empty()) {
    std::exit(2);
  }

  // Later steps override earlier ones: built-in defaults, defaults set by the program, the
  // configuration file, the host facts, command-line overrides, then the two option flags. Moving
  // a step changes which source wins.
  st.config = detail::defaultConfig();
  for (const auto& kv : defaultOverrides()) {
    st.config.setDefault(kv.first, kv.second);
  }
  std::string file = opts.configFile;
  if (!file.empty()) {
    // A file named in the options must exist unless ignoreMissingFile is set, and then no
    // candidate is searched for instead. An existing file that cannot be opened only gives a
    // message.
    if (!detail::fileExists(file)) {
      if (!opts.ignoreMissingFile) {
        std::cerr << st.prog << ": configuration file '" << file << "' not found" << std::endl;
        std::exit(1);
      }
      file.clear();
    }
  } else {
    for (const std::string& c : detail::configCandidates(std::getenv("RTC_MANAGER_CONFIG"))) {
      if (detail::fileExists(c)) {
        file = c;
        break;
      }
    }
  }
  if (!file.empty()) {
    std::ifstream in(file.c_str());
    if (!in) {
      std::cerr << st.prog << ": cannot read configuration file '" << file << "'" << std::endl;
    } else {
      st.config.load(in);
      st.config.setProperty("config_file", file);
    }
  }

  char host[256] = {0};
  // One byte is held back, so the zeroed array stays terminated even if gethostname() fills the
  // rest.
  if (::gethostname(host, sizeof host - 1) != 0) {
    std::strcpy(host, "localhost");
  }
  st.facts.host = host;
  st.facts.pid = std::to_string(::getpid());
  st.config.setProperty("manager.os.hostname", st.facts.host);
  st.config.setProperty("manager.pid", st.facts.pid);
  st.config.setProperty("os.hostname", st.facts.host);

  for (const auto& kv : opts.overrides) {
    st.config.setProperty(kv.first, kv.second);
  }
  if (opts.noManagerServant) {
    st.config.setProperty("manager.corba_servant", "NO");
  }
  if (opts.master) {
    st.config.setProperty("manager.is_master", "YES");
  }
  st.facts.managerName = st.config.getProperty("manager.instance_name", "manager");

  g_manager = m;
  if (!m->initORB()) {
    std::exit(1);
  }

  detail::watchStopSignals(st);
  return m;
}

bool Manager::initORB() {
  detail::ManagerState& st = *state_;
  std::vector<std::string> args;
  args.push_back(st.prog);
  std::string endpoints = st.config.getProperty("corba.endpoints");
  if (endpoints.empty()) {
    endpoints = st.config.getProperty("corba.endpoint");
  }
  for (const std::string& ep : detail::splitList(endpoints)) {
    args.push_back("-ORBendPoint");
    args.push_back(endpointOption(ep));
  }
  // Service calls (motions) may last long: never time a call out.
  args.push_back("-ORBclientCallTimeOutPeriod");
  args.push_back("0");
  // Split at white space alone, so quotes do not group words. These arguments come after the ones
  // built above.
  std::istringstream extra(st.config.getProperty("corba.args"));
  std::string a;
  while (extra >> a) {
    args.push_back(a);
  }
  std::vector<char*> argv;
  // argv points into the strings of args, which must not be changed or resized until ORB_init()
  // returns. The closing null is not counted in argc.
  for (std::string& s : args) {
    argv.push_back(&s[0]);
  }
  argv.push_back(nullptr);
  int argc = static_cast<int>(args.size());
  try {
    st.orb = CORBA::ORB_init(argc, argv.data(), "omniORB4");
    CORBA::Object_var obj = st.orb->resolve_initial_references("RootPOA");
    st.poa = PortableServer::POA::_narrow(obj.in());
    st.poaManager = st.poa->the_POAManager();
  } catch (const CORBA::Exception& e) {
    std::cerr << st.prog << ": cannot start the ORB (" << e._name() << "); check corba.endpoints '" << endpoints << "'"
              << std::endl;
    return false;
  }
  return true;
}

void Manager::setModuleInitProc(ModuleInitProc proc) { state_->initProc = proc; }

// Needs init() to have succeeded. The first successful call does the start-up and later ones
// return true at once; a failed POA manager activation leaves the flag unset, so the call can be
// repeated.
bool Manager::activateManager() {
  detail::ManagerState& st = *state_;
  if (st.activated) {
    return true;
  }
  try {
    st.poaManager->activate();
  } catch (const CORBA::Exception& e) {
    std::cerr << st.prog << ": cannot activate the POA manager (" << e._name() << ")" << std::endl;
    return false;
  }
  // Set before the start-up steps below, because createComponent() refuses to work while it is
  // false.
  st.activated = true;
  st.lastComponentSeen = std::chrono::steady_clock::now();

  if (detail::isYes(st.config.getProperty("naming.enable")) &&
      st.config.getProperty("naming.type", "corba").find("corba") != std::string::npos) {
    st.naming.reset(new detail::NamingManager(st.orb.in(), st.config.getProperty("corba.nameservers"), st.prog));
    if (detail::isYes(st.config.getProperty("naming.update.enable"))) {
      double interval = detail::toDouble(st.config.getProperty("naming.update.interval"), 10.0);
      // Written as a negation so that NaN is replaced too, along with zero and negative values.
      if (!(interval > 0.0)) {
        interval = 10.0;
      }
      st.naming->setRetryInterval(interval);
      st.naming_retry = std::thread([this, interval] {
        detail::ManagerState& s = *state_;
        std::unique_lock<std::mutex> lock(s.runMutex);
        // runMutex is released during retry(), so naming calls do not hold up a shutdown request.
        // A notification for the cleanup queue also wakes this wait and brings the next retry
        // forward.
        while (!s.shutdownRequested) {
          s.runCond.wait_for(lock, std::chrono::duration<double>(interval));
          if (s.shutdownRequested) {
            break;
          }
          lock.unlock();
          if (s.naming) {
            s.naming->retry();
          }
          lock.lock();
        }
      });
    }
  }

  // Started before the start-up steps create components, since notifyFinalized() queues a
  // component only while this thread is joinable.
  st.cleanup = std::thread([this] { cleanupThread(); });

  preloadModules();
  if (st.initProc != nullptr) {
    st.initProc(this);
  }
  precreateComponents();
  preconnect();
  preactivate();
  return true;
}

// These pointers are lent: the manager keeps the reference, and a caller that stores one must
// duplicate it as dataPortPoa() does.
CORBA::ORB_ptr Manager::getORB() { return state_->orb.in(); }
PortableServer::POA_ptr Manager::getPOA() { return state_->poa.in(); }
PortableServer::POAManager_ptr Manager::getPOAManager() { return state_->poaManager.in(); }
coil::Properties& Manager::getConfig() { return state_->config; }
}  // namespace RTC
