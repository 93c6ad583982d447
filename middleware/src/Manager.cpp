#include <rtm/Manager.h>
#include <rtm/PeriodicExecutionContext.h>
#include <rtm/PortBase.h>
#include <rtm/RTObject.h>

#include "ConnectorKeys.h"
#include "ManagerConfig.h"
#include "Naming.h"
#include "NamingFormat.h"
#include "NVUtil.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <sstream>

namespace RTC
{
  namespace detail
  {
    struct FactoryEntry
    {
      coil::Properties profile;
      std::string typeName;
      RtcNewFunc newFunc = nullptr;
      RtcDeleteFunc deleteFunc = nullptr;
    };

    struct ComponentEntry
    {
      RTObject_impl* comp = nullptr;
      FactoryEntry* factory = nullptr;
      PortableServer::ObjectId oid;
      std::string instanceName;
      std::vector<std::string> names;
      bool deleting = false;
    };

    struct ModuleEntry
    {
      std::string file;
      std::string path;
      std::string initFunc;
      void* handle = nullptr;
    };

    struct ManagerState
    {
      std::string prog = "rtm";
      coil::Properties config;
      CORBA::ORB_var orb;
      PortableServer::POA_var poa;
      PortableServer::POAManager_var poaManager;
      ModuleInitProc initProc = nullptr;
      std::recursive_mutex mutex;  // factories, components, modules
      std::vector<std::unique_ptr<FactoryEntry>> factories;
      std::vector<std::unique_ptr<ComponentEntry>> components;
      std::vector<ModuleEntry> modules;
      std::unique_ptr<NamingManager> naming;
      NamingFacts facts;
      bool activated = false;

      // Shutdown and background work
      std::mutex runMutex;
      std::condition_variable runCond;
      bool shutdownRequested = false;
      bool shutdownStarted = false;
      bool shutdownDone = false;
      bool runnerWaiting = false;
      std::deque<RTObject_impl*> cleanupQueue;
      std::thread cleanup;
      std::thread naming_retry;
      std::thread signalWatcher;
      std::thread shutdownThread;
      std::chrono::steady_clock::time_point lastComponentSeen;
    };
  }

  namespace
  {
    Manager* g_manager = nullptr;
    std::mutex g_managerMutex;
    int g_signalPipe[2] = {-1, -1};
    std::vector<std::pair<std::string, std::string>>& defaultOverrides()
    {
      static std::vector<std::pair<std::string, std::string>> d;
      return d;
    }

    void onSignal(int)
    {
      if (g_signalPipe[1] >= 0) {
        char c = 's';
        ssize_t r = ::write(g_signalPipe[1], &c, 1);
        (void)r;
      }
    }

    bool fileExists(const std::string& path)
    {
      struct stat st;
      return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    double toDouble(const std::string& s, double def)
    {
      char* end = nullptr;
      double v = std::strtod(s.c_str(), &end);
      return end != s.c_str() ? v : def;
    }

    std::string endpointOption(const std::string& ep)
    {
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
  }

  Manager::Manager() : state_(new detail::ManagerState()) {}

  Manager::~Manager() = default;

  void Manager::setDefaultProperty(const char* key, const char* value)
  {
    std::lock_guard<std::mutex> lock(g_managerMutex);
    if (key != nullptr) {
      defaultOverrides().emplace_back(key, value != nullptr ? value : "");
    }
  }

  bool Manager::isInitialized()
  {
    std::lock_guard<std::mutex> lock(g_managerMutex);
    return g_manager != nullptr && !CORBA::is_nil(g_manager->state_->orb.in());
  }

  Manager& Manager::instance()
  {
    {
      std::lock_guard<std::mutex> lock(g_managerMutex);
      if (g_manager != nullptr) {
        return *g_manager;
      }
    }
    static const char* argv0[] = {"rtm", nullptr};
    return *init(1, const_cast<char**>(argv0));
  }

  Manager* Manager::init(int argc, char** argv)
  {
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

    st.config = detail::defaultConfig();
    for (const auto& kv : defaultOverrides()) {
      st.config.setDefault(kv.first, kv.second);
    }
    std::string file = opts.configFile;
    if (!file.empty()) {
      if (!fileExists(file)) {
        if (!opts.ignoreMissingFile) {
          std::cerr << st.prog << ": configuration file '" << file << "' not found" << std::endl;
          std::exit(1);
        }
        file.clear();
      }
    } else {
      for (const std::string& c : detail::configCandidates(std::getenv("RTC_MANAGER_CONFIG"))) {
        if (fileExists(c)) {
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

    // SIGINT and SIGTERM end the manager cleanly; the handler only wakes a
    // watcher thread.
    if (::pipe(g_signalPipe) == 0) {
      ::fcntl(g_signalPipe[0], F_SETFD, FD_CLOEXEC);
      ::fcntl(g_signalPipe[1], F_SETFD, FD_CLOEXEC);
      struct sigaction sa;
      std::memset(&sa, 0, sizeof sa);
      sa.sa_handler = onSignal;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      ::sigaction(SIGINT, &sa, nullptr);
      ::sigaction(SIGTERM, &sa, nullptr);
      std::string prog = st.prog;
      st.signalWatcher = std::thread([prog] {
        int signals = 0;
        char c = 0;
        while (true) {
          ssize_t r = ::read(g_signalPipe[0], &c, 1);
          if (r < 0 && errno == EINTR) {
            continue;
          }
          if (r <= 0 || c == 'q') {
            return;
          }
          if (++signals > 1) {
            // A second signal while the shutdown waits (for a call that
            // does not end, say): leave at once.
            std::cerr << prog << ": second signal during shutdown; exiting without clean-up" << std::endl;
            ::_exit(1);
          }
          Manager::terminate();
        }
      });
      st.signalWatcher.detach();
    }
    return m;
  }

  bool Manager::initORB()
  {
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
    std::istringstream extra(st.config.getProperty("corba.args"));
    std::string a;
    while (extra >> a) {
      args.push_back(a);
    }
    std::vector<char*> argv;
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
      std::cerr << st.prog << ": cannot start the ORB (" << e._name() << "); check corba.endpoints '"
                << endpoints << "'" << std::endl;
      return false;
    }
    return true;
  }

  void Manager::setModuleInitProc(ModuleInitProc proc)
  {
    state_->initProc = proc;
  }

  bool Manager::activateManager()
  {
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
    st.activated = true;
    st.lastComponentSeen = std::chrono::steady_clock::now();

    if (detail::isYes(st.config.getProperty("naming.enable")) &&
        st.config.getProperty("naming.type", "corba").find("corba") != std::string::npos) {
      st.naming.reset(new detail::NamingManager(st.orb.in(), st.config.getProperty("corba.nameservers"),
                                                st.prog));
      if (detail::isYes(st.config.getProperty("naming.update.enable"))) {
        double interval = toDouble(st.config.getProperty("naming.update.interval"), 10.0);
        if (!(interval > 0.0)) {
          interval = 10.0;
        }
        st.naming_retry = std::thread([this, interval] {
          detail::ManagerState& s = *state_;
          std::unique_lock<std::mutex> lock(s.runMutex);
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

  void Manager::preloadModules()
  {
    for (const std::string& text : detail::splitList(state_->config.getProperty("manager.modules.preload"))) {
      detail::ModuleName m = detail::parseModuleName(text);
      load(m.file, m.initFunc);
    }
  }

  void Manager::precreateComponents()
  {
    for (const std::string& text :
         detail::splitList(state_->config.getProperty("manager.components.precreate"))) {
      createComponent(text.c_str());
    }
  }

  void Manager::preconnect()
  {
    detail::ManagerState& st = *state_;
    for (const std::string& text : detail::splitList(st.config.getProperty("manager.components.preconnect"))) {
      detail::Preconnect pc = detail::parsePreconnect(text);
      if (!pc.error.empty()) {
        std::cerr << st.prog << ": manager.components.preconnect: " << pc.error << std::endl;
        continue;
      }
      auto findPort = [&](const std::string& comp, const std::string& port) -> PortService_ptr {
        RTObject_impl* c = getComponent(comp.c_str());
        if (c == nullptr) {
          return ::RTC::PortService::_nil();
        }
        for (PortBase* p : c->getPorts()) {
          if (p->getShortName() == port) {
            return ::RTC::PortService::_duplicate(p->getPortRef());
          }
        }
        return ::RTC::PortService::_nil();
      };
      ConnectorProfile prof;
      prof.name = CORBA::string_dup(text.c_str());
      prof.connector_id = CORBA::string_dup("");
      std::vector<std::pair<std::string, std::string>> all;
      all.emplace_back(pc.fromComponent, pc.fromPort);
      all.insert(all.end(), pc.toPorts.begin(), pc.toPorts.end());
      bool ok = true;
      prof.ports.length(static_cast<CORBA::ULong>(all.size()));
      for (CORBA::ULong i = 0; i < all.size(); ++i) {
        prof.ports[i] = findPort(all[i].first, all[i].second);
        if (CORBA::is_nil(prof.ports[i])) {
          std::cerr << st.prog << ": manager.components.preconnect: no port " << all[i].first << "."
                    << all[i].second << std::endl;
          ok = false;
        }
      }
      if (!ok) {
        continue;
      }
      prof.properties = detail::fromProperties(pc.props);
      try {
        ReturnCode_t r = prof.ports[0]->connect(prof);
        if (r != RTC_OK) {
          std::cerr << st.prog << ": manager.components.preconnect: connecting " << text
                    << " failed (code " << static_cast<int>(r) << ")" << std::endl;
        }
      } catch (const CORBA::Exception& e) {
        std::cerr << st.prog << ": manager.components.preconnect: connecting " << text << " failed ("
                  << e._name() << ")" << std::endl;
      }
    }
  }

  void Manager::preactivate()
  {
    detail::ManagerState& st = *state_;
    for (const std::string& name :
         detail::splitList(st.config.getProperty("manager.components.preactivation"))) {
      RTObject_impl* c = getComponent(name.c_str());
      if (c == nullptr || c->getOwnedContext() == nullptr) {
        std::cerr << st.prog << ": manager.components.preactivation: no component " << name << std::endl;
        continue;
      }
      ReturnCode_t r = c->getOwnedContext()->activate_component(c->getObjRef());
      if (r != RTC_OK) {
        std::cerr << st.prog << ": manager.components.preactivation: activating " << name
                  << " failed (code " << static_cast<int>(r) << ")" << std::endl;
      }
    }
  }

  void Manager::runManager(bool no_block)
  {
    detail::ManagerState& st = *state_;
    if (no_block) {
      return;
    }
    std::unique_lock<std::mutex> lock(st.runMutex);
    if (st.shutdownStarted) {
      st.runCond.wait(lock, [&] { return st.shutdownDone; });
      return;
    }
    st.runnerWaiting = true;
    while (!st.shutdownRequested) {
      st.runCond.wait_for(lock, std::chrono::milliseconds(500));
      if (st.shutdownRequested) {
        break;
      }
      // An empty manager that may end itself does so after a while.
      if (detail::isYes(st.config.getProperty("manager.shutdown_auto"))) {
        lock.unlock();
        bool empty;
        {
          std::lock_guard<std::recursive_mutex> l(st.mutex);
          empty = st.components.empty();
        }
        auto now = std::chrono::steady_clock::now();
        double duration = toDouble(st.config.getProperty("manager.auto_shutdown_duration"), 10.0);
        lock.lock();
        if (!empty) {
          st.lastComponentSeen = now;
        } else if (std::chrono::duration<double>(now - st.lastComponentSeen).count() >= duration) {
          st.shutdownRequested = true;
        }
      }
    }
    st.runnerWaiting = false;
    st.shutdownStarted = true;
    lock.unlock();
    doShutdown();
  }

  void Manager::terminate()
  {
    Manager* m;
    {
      std::lock_guard<std::mutex> lock(g_managerMutex);
      m = g_manager;
    }
    if (m != nullptr) {
      m->shutdown();
    }
  }

  void Manager::shutdown()
  {
    detail::ManagerState& st = *state_;
    std::unique_lock<std::mutex> lock(st.runMutex);
    if (st.shutdownRequested) {
      return;
    }
    st.shutdownRequested = true;
    st.runCond.notify_all();
    if (st.runnerWaiting) {
      return;  // the thread in runManager() does the work
    }
    st.shutdownStarted = true;
    // Never shut the ORB down on one of its own threads.
    st.shutdownThread = std::thread([this] { doShutdown(); });
    st.shutdownThread.detach();
  }

  void Manager::join()
  {
    detail::ManagerState& st = *state_;
    std::unique_lock<std::mutex> lock(st.runMutex);
    st.runCond.wait(lock, [&] { return st.shutdownDone; });
  }

  void Manager::doShutdown()
  {
    detail::ManagerState& st = *state_;
    {
      std::lock_guard<std::mutex> lock(st.runMutex);
      st.shutdownRequested = true;
      st.runCond.notify_all();
    }
    if (st.naming_retry.joinable()) {
      st.naming_retry.join();
    }
    if (st.cleanup.joinable()) {
      st.cleanup.join();  // ends once its queue is empty and shutdown is requested
    }
    std::vector<RTObject_impl*> comps = getComponents();
    for (auto it = comps.rbegin(); it != comps.rend(); ++it) {
      removeComponent(*it, false);
    }
    if (st.naming) {
      st.naming->unbindAll();
    }
    try {
      st.orb->shutdown(true);
      st.orb->destroy();
    } catch (const CORBA::Exception&) {
    }
    if (g_signalPipe[1] >= 0) {
      char c = 'q';
      ssize_t r = ::write(g_signalPipe[1], &c, 1);
      (void)r;
    }
    std::lock_guard<std::mutex> lock(st.runMutex);
    st.shutdownDone = true;
    st.runCond.notify_all();
  }

  void Manager::cleanupThread()
  {
    detail::ManagerState& st = *state_;
    std::unique_lock<std::mutex> lock(st.runMutex);
    while (true) {
      st.runCond.wait(lock, [&] { return !st.cleanupQueue.empty() || st.shutdownRequested; });
      if (st.cleanupQueue.empty()) {
        return;
      }
      RTObject_impl* comp = st.cleanupQueue.front();
      st.cleanupQueue.pop_front();
      lock.unlock();
      deleteNow(comp);
      lock.lock();
    }
  }

  void Manager::notifyFinalized(RTObject_impl* comp)
  {
    detail::ManagerState& st = *state_;
    {
      std::lock_guard<std::recursive_mutex> lock(st.mutex);
      for (auto& e : st.components) {
        if (e->comp == comp) {
          if (e->deleting) {
            return;  // deleteComponent() does the rest itself
          }
          e->deleting = true;
          break;
        }
      }
    }
    // exit() arrived over CORBA: delete the component once the call is over.
    std::lock_guard<std::mutex> lock(st.runMutex);
    if (st.cleanup.joinable() && !st.shutdownRequested) {
      st.cleanupQueue.push_back(comp);
      st.runCond.notify_all();
    }
  }

  std::vector<coil::Properties> Manager::getLoadedModules()
  {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    std::vector<coil::Properties> out;
    for (const auto& m : state_->modules) {
      coil::Properties p;
      p.setProperty("file_path", m.path);
      p.setProperty("init_func", m.initFunc);
      out.push_back(p);
    }
    return out;
  }

  bool Manager::load(const std::string& file_name, const std::string& init_func)
  {
    detail::ManagerState& st = *state_;
    if (file_name.empty()) {
      std::cerr << st.prog << ": no module file name given" << std::endl;
      return false;
    }
    std::string initFunc = init_func.empty() ? detail::entryPointFor(file_name) : init_func;
    std::vector<std::string> candidates;
    if (file_name[0] == '/') {
      if (!detail::isYes(st.config.getProperty("manager.modules.abs_path_allowed"))) {
        std::cerr << st.prog << ": cannot load module '" << file_name
                  << "': absolute paths are not allowed (manager.modules.abs_path_allowed)" << std::endl;
        return false;
      }
      candidates.push_back(file_name);
    } else {
      std::string loadPath = st.config.getProperty("manager.modules.load_path", "./");
      for (const std::string& dir : detail::splitList(loadPath)) {
        std::string base = dir;
        if (!base.empty() && base.back() != '/') {
          base += '/';
        }
        candidates.push_back(base + file_name);
        if (file_name.size() < 3 || file_name.compare(file_name.size() - 3, 3, ".so") != 0) {
          candidates.push_back(base + file_name + ".so");
        }
      }
    }
    std::string path;
    for (const std::string& c : candidates) {
      if (fileExists(c)) {
        path = c;
        break;
      }
    }
    if (path.empty()) {
      std::cerr << st.prog << ": cannot load module '" << file_name << "': not found in "
                << (file_name[0] == '/' ? std::string("the file system")
                                        : "manager.modules.load_path '" +
                                            st.config.getProperty("manager.modules.load_path", "./") + "'")
                << std::endl;
      return false;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(st.mutex);
      for (const auto& m : st.modules) {
        if (m.path == path && m.initFunc == initFunc) {
          return true;  // already loaded and initialised
        }
      }
    }
    void* handle = ::dlopen(path.c_str(), RTLD_GLOBAL | RTLD_NOW);
    if (handle == nullptr) {
      const char* err = ::dlerror();
      std::cerr << st.prog << ": cannot load module '" << path << "': " << (err ? err : "dlopen failed")
                << std::endl;
      return false;
    }
    ::dlerror();
    void* sym = ::dlsym(handle, initFunc.c_str());
    if (sym == nullptr) {
      std::cerr << st.prog << ": module '" << path << "' has no entry point " << initFunc << std::endl;
      ::dlclose(handle);
      return false;
    }
    {
      std::lock_guard<std::recursive_mutex> lock(st.mutex);
      detail::ModuleEntry m;
      m.file = file_name;
      m.path = path;
      m.initFunc = initFunc;
      m.handle = handle;
      st.modules.push_back(m);
    }
    reinterpret_cast<ModuleInitProc>(sym)(this);
    return true;
  }

  void Manager::unload(const char* file_name)
  {
    // Modules stay mapped for the life of the process: code of a module can
    // still be referenced by the ORB (type codes, proxies) after its
    // components are gone. Only the bookkeeping is dropped.
    if (file_name == nullptr) {
      return;
    }
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    auto& mods = state_->modules;
    for (auto it = mods.begin(); it != mods.end(); ++it) {
      if (it->file == file_name || it->path == file_name) {
        mods.erase(it);
        return;
      }
    }
  }

  bool Manager::registerFactory(coil::Properties& profile, RtcNewFunc new_func, RtcDeleteFunc delete_func)
  {
    detail::ManagerState& st = *state_;
    std::string type = profile.getProperty("type_name");
    if (type.empty()) {
      type = profile.getProperty("implementation_id");
    }
    if (type.empty() || new_func == nullptr || delete_func == nullptr) {
      std::cerr << st.prog << ": cannot register a factory without type_name and functions" << std::endl;
      return false;
    }
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    if (findFactory(type) != nullptr) {
      std::cerr << st.prog << ": a factory for " << type << " is already registered" << std::endl;
      return false;
    }
    std::unique_ptr<detail::FactoryEntry> f(new detail::FactoryEntry());
    f->profile = profile;
    f->typeName = type;
    f->newFunc = new_func;
    f->deleteFunc = delete_func;
    st.factories.push_back(std::move(f));
    return true;
  }

  std::vector<coil::Properties> Manager::getFactoryProfiles()
  {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    std::vector<coil::Properties> out;
    for (const auto& f : state_->factories) {
      out.push_back(f->profile);
    }
    return out;
  }

  detail::FactoryEntry* Manager::findFactory(const std::string& type_name)
  {
    for (auto& f : state_->factories) {
      if (f->typeName == type_name || f->profile.getProperty("implementation_id") == type_name) {
        return f.get();
      }
    }
    return nullptr;
  }

  std::string Manager::makeInstanceName(const std::string& type_name)
  {
    for (int n = 0;; ++n) {
      std::string name = type_name + std::to_string(n);
      bool used = false;
      for (const auto& e : state_->components) {
        if (e->instanceName == name) {
          used = true;
          break;
        }
      }
      if (!used) {
        return name;
      }
    }
  }

  RTObject_impl* Manager::createComponent(const char* comp_args)
  {
    detail::ManagerState& st = *state_;
    std::string args = comp_args != nullptr ? comp_args : "";
    detail::ComponentRequest text = detail::parseComponentRequest(args);
    if (!text.error.empty()) {
      std::cerr << st.prog << ": cannot create component: " << text.error << std::endl;
      return nullptr;
    }
    if (!st.activated) {
      std::cerr << st.prog << ": cannot create component " << text.typeName
                << ": the manager is not active (call activateManager first)" << std::endl;
      return nullptr;
    }
    {
      std::lock_guard<std::mutex> lock(st.runMutex);
      if (st.shutdownRequested) {
        std::cerr << st.prog << ": cannot create component " << text.typeName << ": shutting down" << std::endl;
        return nullptr;
      }
    }

    std::unique_lock<std::recursive_mutex> lock(st.mutex);
    detail::FactoryEntry* f = findFactory(text.typeName);
    if (f == nullptr) {
      std::string known;
      for (const auto& k : st.factories) {
        known += (known.empty() ? "" : ", ") + k->typeName;
      }
      std::cerr << st.prog << ": cannot create component " << text.typeName << ": no factory for it"
                << (known.empty() ? std::string(" (none registered)") : " (registered: " + known + ")")
                << std::endl;
      return nullptr;
    }
    long maxInstance = std::atol(f->profile.getProperty("max_instance", "0").c_str());
    if (maxInstance > 0) {
      long count = 0;
      for (const auto& e : st.components) {
        if (e->factory == f) {
          ++count;
        }
      }
      if (count >= maxInstance) {
        std::cerr << st.prog << ": cannot create component " << text.typeName << ": max_instance "
                  << maxInstance << " reached" << std::endl;
        return nullptr;
      }
    }
    std::string instance = text.props.getProperty("instance_name");
    if (instance.empty()) {
      instance = makeInstanceName(f->typeName);
    } else {
      for (const auto& e : st.components) {
        if (e->instanceName == instance) {
          std::cerr << st.prog << ": cannot create component " << text.typeName << ": instance name "
                    << instance << " is in use" << std::endl;
          return nullptr;
        }
      }
    }

    RTObject_impl* comp = nullptr;
    try {
      comp = f->newFunc(this);
    } catch (const std::exception& e) {
      std::cerr << st.prog << ": cannot create component " << text.typeName << ": " << e.what() << std::endl;
      return nullptr;
    }
    if (comp == nullptr) {
      std::cerr << st.prog << ": cannot create component " << text.typeName << ": its factory returned nothing"
                << std::endl;
      return nullptr;
    }

    coil::Properties props = f->profile;
    for (const char* node : {"exec_cxt", "naming"}) {
      coil::Properties* n = st.config.findNode(node);
      if (n != nullptr) {
        for (const std::string& k : n->propertyNames()) {
          std::string key = std::string(node) + "." + k;
          if (!props.hasProperty(key)) {
            props.setProperty(key, n->getProperty(k));
          }
        }
      }
    }
    // Per-type, then per-instance settings of the manager's configuration
    // ("<category>.<type_name>.*", "<category>.<instance>.*"), each with its
    // own config_file, as OpenRTM-aist applies them; creation arguments last.
    const std::string category = props.getProperty("category");
    for (const std::string& name : {f->typeName, instance}) {
      coil::Properties* node = category.empty() ? nullptr : st.config.findNode(category + "." + name);
      if (node == nullptr) {
        continue;
      }
      for (const std::string& file : detail::splitList(node->getProperty("config_file"))) {
        std::ifstream in(file);
        if (!in) {
          std::cerr << st.prog << ": " << instance << ": cannot read configuration file " << file << ": "
                    << std::strerror(errno) << std::endl;
          continue;
        }
        coil::Properties loaded;
        loaded.load(in);
        props << loaded;
      }
      for (const std::string& key : node->propertyNames()) {
        if (key != "config_file") {
          props.setProperty(key, node->getProperty(key));
        }
      }
    }
    props << text.props;
    props.setProperty("instance_name", instance);
    comp->setProperties(props);

    std::unique_ptr<detail::ComponentEntry> e(new detail::ComponentEntry());
    e->comp = comp;
    e->factory = f;
    e->instanceName = instance;
    try {
      PortableServer::ObjectId_var oid = st.poa->activate_object(comp);
      e->oid = oid.in();
      CORBA::Object_var obj = st.poa->id_to_reference(oid.in());
      RTObject_var ref = ::RTC::RTObject::_narrow(obj.in());
      comp->setObjRef(ref.in());
    } catch (const CORBA::Exception& ex) {
      std::cerr << st.prog << ": cannot activate component " << instance << " (" << ex._name() << ")"
                << std::endl;
      f->deleteFunc(comp);
      return nullptr;
    }
    detail::ComponentEntry* entry = e.get();
    st.components.push_back(std::move(e));
    lock.unlock();

    ReturnCode_t r = comp->initialize();
    if (r != RTC_OK) {
      std::cerr << st.prog << ": cannot create component " << instance << ": onInitialize returned "
                << static_cast<int>(r) << std::endl;
      {
        std::lock_guard<std::recursive_mutex> l(st.mutex);
        entry->deleting = true;
      }
      deleteNow(comp);
      return nullptr;
    }

    registerComponent(comp);
    return comp;
  }

  bool Manager::registerComponent(RTObject_impl* comp)
  {
    detail::ManagerState& st = *state_;
    std::vector<std::string> names =
      detail::expandFormats(comp->getProperties().getProperty("naming.formats", "%h.host_cxt/%n.rtc"),
                            comp->getProperties(), st.facts);
    std::string joined;
    for (const std::string& n : names) {
      joined += (joined.empty() ? "" : ",") + n;
    }
    comp->getProperties().setProperty("naming.names", joined);
    {
      std::lock_guard<std::recursive_mutex> lock(st.mutex);
      for (auto& e : st.components) {
        if (e->comp == comp) {
          e->names = names;
        }
      }
    }
    if (!st.naming) {
      return true;
    }
    for (const std::string& n : names) {
      st.naming->bind(n, comp->getObjRef());
    }
    return true;
  }

  bool Manager::unregisterComponent(RTObject_impl* comp)
  {
    detail::ManagerState& st = *state_;
    std::vector<std::string> names;
    {
      std::lock_guard<std::recursive_mutex> lock(st.mutex);
      for (auto& e : st.components) {
        if (e->comp == comp) {
          names = e->names;
          e->names.clear();
        }
      }
    }
    if (st.naming) {
      for (const std::string& n : names) {
        st.naming->unbind(n);
      }
    }
    return true;
  }

  namespace
  {
    // True on an ORB thread serving a call: waiting there for the POA to
    // release a servant could wait for this very call.
    bool inUpcall(CORBA::ORB_ptr orb)
    {
      try {
        CORBA::Object_var obj = orb->resolve_initial_references("POACurrent");
        PortableServer::Current_var cur = PortableServer::Current::_narrow(obj.in());
        PortableServer::ObjectId_var id = cur->get_object_id();
        return true;
      } catch (const PortableServer::Current::NoContext&) {
        return false;
      } catch (const CORBA::Exception&) {
        return false;
      }
    }
  }

  void Manager::removeComponent(RTObject_impl* comp, bool)
  {
    detail::ManagerState& st = *state_;
    // In a call on the component (over CORBA or from its own execution
    // context's callback) it cannot be deleted at once: it is finished like
    // a remote exit() and deleted once the call is over.
    const bool deferred = inUpcall(st.orb.in()) ||
                          (comp->getOwnedContext() != nullptr && comp->getOwnedContext()->isWorkerThread());
    {
      std::lock_guard<std::recursive_mutex> lock(st.mutex);
      bool found = false;
      for (auto& e : st.components) {
        if (e->comp == comp) {
          found = true;
          if (e->deleting) {
            // exit() came over CORBA: the cleanup thread finishes it
            // unless it has already stopped.
            if (st.cleanup.joinable()) {
              return;
            }
          }
          if (deferred) {
            break;
          }
          e->deleting = true;
        }
      }
      if (!found) {
        return;
      }
    }
    if (deferred) {
      // Finish it like a remote exit(): the cleanup thread deletes it once
      // the calls in progress are over.
      if (!comp->isExiting()) {
        comp->exit();
      }
      return;
    }
    if (!comp->isExiting()) {
      comp->exit();
    }
    deleteNow(comp);
  }

  void Manager::deleteNow(RTObject_impl* comp)
  {
    detail::ManagerState& st = *state_;
    unregisterComponent(comp);
    std::unique_ptr<detail::ComponentEntry> entry;
    {
      std::lock_guard<std::recursive_mutex> lock(st.mutex);
      for (auto it = st.components.begin(); it != st.components.end(); ++it) {
        if ((*it)->comp == comp) {
          entry = std::move(*it);
          st.components.erase(it);
          break;
        }
      }
    }
    if (!entry) {
      return;
    }
    comp->deactivateAll();
    detail::deactivateAndWait(st.poa.in(), entry->oid, comp, 1);
    entry->factory->deleteFunc(comp);

    bool empty;
    {
      std::lock_guard<std::recursive_mutex> lock(st.mutex);
      empty = st.components.empty();
    }
    bool shuttingDown;
    {
      std::lock_guard<std::mutex> lock(st.runMutex);
      shuttingDown = st.shutdownRequested;
    }
    if (empty && !shuttingDown && detail::isYes(st.config.getProperty("manager.shutdown_on_nortcs"))) {
      shutdown();
    }
  }

  void Manager::deleteComponent(RTObject_impl* comp)
  {
    if (comp != nullptr) {
      removeComponent(comp, false);
    }
  }

  void Manager::deleteComponent(const char* instance_name)
  {
    RTObject_impl* c = getComponent(instance_name);
    if (c == nullptr) {
      std::cerr << state_->prog << ": no component named " << (instance_name ? instance_name : "") << std::endl;
      return;
    }
    deleteComponent(c);
  }

  RTObject_impl* Manager::getComponent(const char* instance_name)
  {
    if (instance_name == nullptr) {
      return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    for (auto& e : state_->components) {
      if (e->instanceName == instance_name) {
        return e->comp;
      }
    }
    return nullptr;
  }

  std::vector<RTObject_impl*> Manager::getComponents()
  {
    std::lock_guard<std::recursive_mutex> lock(state_->mutex);
    std::vector<RTObject_impl*> out;
    for (auto& e : state_->components) {
      out.push_back(e->comp);
    }
    return out;
  }

  CORBA::ORB_ptr Manager::getORB() { return state_->orb.in(); }
  PortableServer::POA_ptr Manager::getPOA() { return state_->poa.in(); }
  PortableServer::POAManager_ptr Manager::getPOAManager() { return state_->poaManager.in(); }
  coil::Properties& Manager::getConfig() { return state_->config; }
}
