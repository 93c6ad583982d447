// The manager of a component process: configuration, ORB and POA, module
// loading, component factories and instances, naming, shutdown.
#ifndef RTM_MANAGER_H
#define RTM_MANAGER_H

#include <rtm/RTC.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace RTC {
class RTObject_impl;
class Manager;

typedef RTObject_impl* (*RtcNewFunc)(Manager* manager);
typedef void (*RtcDeleteFunc)(RTObject_impl* rtc);
typedef void (*ModuleInitProc)(Manager* manager);

template <class T>
RTObject_impl* Create(Manager* manager) {
  return new T(manager);
}

template <class T>
void Delete(RTObject_impl* rtc) {
  delete rtc;
}

namespace detail {
class NamingManager;
struct FactoryEntry;
struct ManagerState;
}  // namespace detail

class Manager {
 public:
  // Builds the process-wide manager from the command line: -f FILE,
  // -o "key:value" (repeatable), -i, -a, -p PORT, -d; other options are
  // ignored with one warning line. Calls after the first return the same
  // manager.
  static Manager* init(int argc, char** argv);
  static Manager& instance();
  // True once init() has run and until the manager has shut down.
  static bool isInitialized();
  // Replaces a built-in default before init() (programs such as a
  // daemon use it; the configuration file and options still override).
  static void setDefaultProperty(const char* key, const char* value);

  // Called by activateManager() after the preloaded modules.
  void setModuleInitProc(ModuleInitProc proc);
  // Starts the ORB and POA, loads the modules of
  // manager.modules.preload, runs the module init procedure, creates
  // manager.components.precreate, makes manager.components.preconnect
  // connections and activates manager.components.preactivation.
  bool activateManager();
  // Blocks until shutdown (no_block false) or returns at once.
  void runManager(bool no_block = false);

  // Loads <file> from manager.modules.load_path (or an absolute path when
  // allowed) and calls its entry point (default: the file's base name up
  // to its first '.' plus "Init"). False with one error line on failure.
  bool load(const std::string& file_name, const std::string& init_func);
  bool load(const char* file_name, const char* init_func) {
    return load(std::string(file_name ? file_name : ""), std::string(init_func ? init_func : ""));
  }
  void unload(const char* file_name);
  std::vector<coil::Properties> getLoadedModules();

  bool registerFactory(coil::Properties& profile, RtcNewFunc new_func, RtcDeleteFunc delete_func);
  std::vector<coil::Properties> getFactoryProfiles();

  // "Type", "Type?instance_name=name&key=value" or "RTC:vendor:category:Type:version".
  // nullptr with one error line when the component cannot be created.
  RTObject_impl* createComponent(const char* comp_args);
  void deleteComponent(RTObject_impl* comp);
  void deleteComponent(const char* instance_name);
  RTObject_impl* getComponent(const char* instance_name);
  std::vector<RTObject_impl*> getComponents();

  // Binds / unbinds a component under its naming.names.
  bool registerComponent(RTObject_impl* comp);
  bool unregisterComponent(RTObject_impl* comp);

  CORBA::ORB_ptr getORB();
  PortableServer::POA_ptr getPOA();
  PortableServer::POAManager_ptr getPOAManager();
  coil::Properties& getConfig();

  // Ends the manager: deletes every component (onFinalize runs), unbinds
  // their names, shuts the ORB down; runManager() then returns.
  static void terminate();
  void shutdown();
  // Waits until the shutdown has completed.
  void join();

  // Internal: called by a component's exit().
  void notifyFinalized(RTObject_impl* comp);

  ~Manager();

 private:
  Manager();
  Manager(const Manager&) = delete;
  Manager& operator=(const Manager&) = delete;

  bool initORB();
  void preloadModules();
  void precreateComponents();
  void preconnect();
  void preactivate();
  void cleanupThread();
  void doShutdown();
  void removeComponent(RTObject_impl* comp, bool from_exit);
  void deleteNow(RTObject_impl* comp);
  detail::FactoryEntry* findFactory(const std::string& type_name);
  std::string makeInstanceName(const std::string& type_name);

  std::unique_ptr<detail::ManagerState> state_;
};
}  // namespace RTC

#endif
