// Modules: shared libraries found on manager.modules.load_path (then beside
// the layer's own library, where the suite's modules are installed), loaded
// once and initialised through their entry point.
#include <rtm/Manager.h>

#include "ConnectorKeys.h"
#include "ManagerConfig.h"
#include "ManagerState.h"

#include <dlfcn.h>

#include <iostream>

namespace {
// The folder this library was loaded from, with a trailing '/'; "" when unknown.
std::string ownFolder() {
  // The address of this very function tells dladdr() which loaded library to describe; a result of
  // 0 means it found none.
  Dl_info info;
  if (::dladdr(reinterpret_cast<void*>(&ownFolder), &info) == 0 || info.dli_fname == nullptr) {
    return "";
  }
  const std::string path(info.dli_fname);
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}
}  // namespace

namespace RTC {
// Builds a fresh list under the mutex, so the caller holds a snapshot that later loads and unloads
// don't alter.
std::vector<coil::Properties> Manager::getLoadedModules() {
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

// Resolves the name to an existing path, returns true at once if that path and entry point are
// already recorded, and otherwise opens the library and calls its entry point. The mutex is held
// only around the module list, so neither dlopen() nor the module's own code runs under a lock
// taken here.
bool Manager::load(const std::string& file_name, const std::string& init_func) {
  detail::ManagerState& st = *state_;
  if (file_name.empty()) {
    std::cerr << st.prog << ": no module file name given" << std::endl;
    return false;
  }
  std::string initFunc = init_func.empty() ? detail::entryPointFor(file_name) : init_func;
  std::vector<std::string> candidates;
  const std::string own = ownFolder();
  if (file_name[0] == '/') {
    if (!detail::isYes(st.config.getProperty("manager.modules.abs_path_allowed"))) {
      std::cerr << st.prog << ": cannot load module '" << file_name
                << "': absolute paths are not allowed (manager.modules.abs_path_allowed)" << std::endl;
      return false;
    }
    // An absolute path is the sole candidate: no folder is searched and no ".so" is added.
    candidates.push_back(file_name);
  } else {
    std::string loadPath = st.config.getProperty("manager.modules.load_path", "./");
    std::vector<std::string> dirs = detail::splitList(loadPath);
    // Added last, so a file found on the load path wins over one of the same name here.
    if (!own.empty()) {
      dirs.push_back(own);
    }
    for (const std::string& dir : dirs) {
      std::string base = dir;
      if (!base.empty() && base.back() != '/') {
        base += '/';
      }
      candidates.push_back(base + file_name);
      // The size test protects the subtraction, which would wrap for a name such as "ab". "Foo" is
      // tried as "Foo" and then "Foo.so" in one folder before the next folder is looked at.
      if (file_name.size() < 3 || file_name.compare(file_name.size() - 3, 3, ".so") != 0) {
        candidates.push_back(base + file_name + ".so");
      }
    }
  }
  std::string path;
  // The first existing file is final: if dlopen() then fails on it, later candidates aren't tried.
  for (const std::string& c : candidates) {
    if (detail::fileExists(c)) {
      path = c;
      break;
    }
  }
  if (path.empty()) {
    std::cerr << st.prog << ": cannot load module '" << file_name << "': not found in "
              << (file_name[0] == '/'
                      ? std::string("the file system")
                      : "manager.modules.load_path '" + st.config.getProperty("manager.modules.load_path", "./") + "'" +
                            (own.empty() ? "" : " nor in " + own))
              << std::endl;
    return false;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    for (const auto& m : st.modules) {
      // Both parts must match, so asking for another entry point in the same library goes on to
      // call that one too. Paths are compared as text.
      if (m.path == path && m.initFunc == initFunc) {
        return true;  // already loaded and initialised
      }
    }
  }
  // RTLD_NOW makes unresolved symbols fail here, with a message, instead of at a later call.
  // RTLD_GLOBAL lets libraries loaded afterwards use this module's symbols.
  void* handle = ::dlopen(path.c_str(), RTLD_GLOBAL | RTLD_NOW);
  if (handle == nullptr) {
    const char* err = ::dlerror();
    std::cerr << st.prog << ": cannot load module '" << path << "': " << (err ? err : "dlopen failed") << std::endl;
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
    // Recorded before the entry point runs, so a nested load() of the same module from there
    // returns true instead of calling it again.
    st.modules.push_back(m);
  }
  reinterpret_cast<ModuleInitProc>(sym)(this);
  return true;
}

void Manager::unload(const char* file_name) {
  // Modules stay mapped for the life of the process: code of a module can
  // still be referenced by the ORB (type codes, proxies) after its
  // components are gone. Only the bookkeeping is dropped.
  if (file_name == nullptr) {
    return;
  }
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  auto& mods = state_->modules;
  for (auto it = mods.begin(); it != mods.end(); ++it) {
    // Accepts either the name given to load() or the path it resolved to, and drops the first
    // match only. A later load() of that module no longer finds the record and calls the entry
    // point again.
    if (it->file == file_name || it->path == file_name) {
      mods.erase(it);
      return;
    }
  }
}
}  // namespace RTC
