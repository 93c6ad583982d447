// What the files of the manager share: its state, the entries of factories,
// components and modules it keeps, and a few small helpers.
#ifndef CORVENA_RTM_MANAGERSTATE_H
#define CORVENA_RTM_MANAGERSTATE_H

#include <rtm/Manager.h>

#include "Naming.h"
#include "NamingFormat.h"

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace RTC {
namespace detail {
struct FactoryEntry {
  coil::Properties profile;
  std::string typeName;
  RtcNewFunc newFunc = nullptr;
  RtcDeleteFunc deleteFunc = nullptr;
};

struct ComponentEntry {
  RTObject_impl* comp = nullptr;
  FactoryEntry* factory = nullptr;
  PortableServer::ObjectId oid;
  std::string instanceName;
  std::vector<std::string> names;
  bool deleting = false;
};

struct ModuleEntry {
  std::string file;
  std::string path;
  std::string initFunc;
  void* handle = nullptr;
};

struct ManagerState {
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
  bool precreating = false;  // creating manager.components.precreate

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

// The manager of this process; nullptr before Manager::init().
Manager* processManager();

// SIGINT and SIGTERM end the manager cleanly; the handler only wakes a
// watcher thread (st.signalWatcher, detached), which doShutdown() ends.
void watchStopSignals(ManagerState& st);

inline bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

inline double toDouble(const std::string& s, double def) {
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  return end != s.c_str() ? v : def;
}
}  // namespace detail
}  // namespace RTC

#endif
