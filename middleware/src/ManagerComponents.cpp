// Component factories and the components made from them: creation with
// their settings, registration in the naming services, lookup, deletion
// (at once, or once the call in progress is over).
#include <rtm/Manager.h>
#include <rtm/PeriodicExecutionContext.h>
#include <rtm/RTObject.h>

#include "ConnectorKeys.h"
#include "ManagerConfig.h"
#include "ManagerState.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>

namespace RTC {
// The profile is copied, so the caller may reuse its own. Without type_name the implementation_id
// serves as the type; a profile lacking both, or a missing function, is refused.
bool Manager::registerFactory(coil::Properties& profile, RtcNewFunc new_func, RtcDeleteFunc delete_func) {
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

std::vector<coil::Properties> Manager::getFactoryProfiles() {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::vector<coil::Properties> out;
  for (const auto& f : state_->factories) {
    out.push_back(f->profile);
  }
  return out;
}

// The caller must hold the manager's mutex. The pointer refers to an entry owned through a
// unique_ptr, so it stays valid when the list grows.
detail::FactoryEntry* Manager::findFactory(const std::string& type_name) {
  for (auto& f : state_->factories) {
    if (f->typeName == type_name || f->profile.getProperty("implementation_id") == type_name) {
      return f.get();
    }
  }
  return nullptr;
}

// Yields the lowest free number: with Foo0 and Foo2 in use, the result for Foo is Foo1. Nothing is
// reserved here, so the caller must hold the mutex and check again if it lets go before listing
// the component.
std::string Manager::makeInstanceName(const std::string& type_name) {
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

// Builds a component in stages: check the request, find its factory, settle name and settings,
// construct, activate in the POA, list, initialize and publish. A refused request prints its
// reason and returns null. The manager's mutex is held from the factory search to the listing,
// except during the naming query.
RTObject_impl* Manager::createComponent(const char* comp_args) {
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
              << (known.empty() ? std::string(" (none registered)") : " (registered: " + known + ")") << std::endl;
    return nullptr;
  }
  // atol() gives 0 for text that is not a number, and 0 or less means no limit. With a limit of 1
  // and one instance listed, the second request is refused.
  long maxInstance = std::atol(f->profile.getProperty("max_instance", "0").c_str());
  if (maxInstance > 0) {
    std::string holders;
    long count = 0;
    for (const auto& e : st.components) {
      if (e->factory == f) {
        holders += (holders.empty() ? "" : ", ") + e->instanceName;
        ++count;
      }
    }
    if (count >= maxInstance) {
      std::cerr << st.prog << ": cannot create component " << args << ": max_instance " << maxInstance << " of "
                << f->typeName << " reached, held by " << holders
                << "; run another one in a manager of its own under an instance name of its own (" << f->typeName
                << "Comp --instance-name NAME, or " << f->typeName
                << "?instance_name=NAME in the manager.components.precreate of another manager)" << std::endl;
      return nullptr;
    }
  }
  std::string instance = text.props.getProperty("instance_name");
  if (instance.empty()) {
    instance = makeInstanceName(f->typeName);
  } else {
    for (const auto& e : st.components) {
      if (e->instanceName == instance) {
        std::cerr << st.prog << ": cannot create component " << text.typeName << ": instance name " << instance
                  << " is in use" << std::endl;
        return nullptr;
      }
    }
  }

  // Settings go from general to specific on a copy of the profile, so one component's values do
  // not leak into the next one's.
  coil::Properties props = f->profile;
  for (const char* node : {"exec_cxt", "naming"}) {
    coil::Properties* n = st.config.findNode(node);
    if (n != nullptr) {
      for (const std::string& k : n->propertyNames()) {
        std::string key = std::string(node) + "." + k;
        // The profile's own value wins here: the manager-wide exec_cxt and naming settings fill
        // only gaps.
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
  // The type comes first so that the instance can override it. Within a node the files load in
  // listed order and the node's direct keys follow: a key set to 100 in a file and 500 in the node
  // ends as 500.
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
  // Written last because the files and arguments merged above might carry another instance_name
  // than the one checked for uniqueness.
  props.setProperty("instance_name", instance);

  // A name another live component holds is not taken from it.
  if (st.naming) {
    const std::vector<std::string> names =
        detail::expandFormats(props.getProperty("naming.formats", "%h.host_cxt/%n.rtc"), props, st.facts);
    // The mutex is dropped so that a slow naming service does not block other threads' use of the
    // manager. That leaves a gap in which the chosen name may be taken, hence the second search of
    // the list further down.
    lock.unlock();
    const detail::NameHolder held = st.naming->liveHolder(names, CORBA::Object::_nil());
    lock.lock();
    if (!held.name.empty()) {
      const std::string option = st.config.getProperty("manager.components.instance_name_option");
      std::cerr << st.prog << ": cannot create component " << args << ": its name " << held.name
                << " on naming service " << held.server << " is held by " << held.holder
                << ", which still answers; give this one another instance name ("
                << (option.empty() || st.precreating ? text.typeName + "?instance_name=NAME" +
                                                           (st.precreating ? " in manager.components.precreate" : "")
                                                     : option)
                << ")" << std::endl;
      return nullptr;
    }
    // Without this second check, two threads that both passed the first one while the mutex was
    // free could list the same instance name.
    for (const auto& e : st.components) {
      if (e->instanceName == instance) {
        std::cerr << st.prog << ": cannot create component " << text.typeName << ": instance name " << instance
                  << " is in use" << std::endl;
        return nullptr;
      }
    }
  }

  RTObject_impl* comp = nullptr;
  try {
    // The factory runs with the mutex held. As the mutex is recursive, it may call back into the
    // manager on this thread, but other threads wait until it returns.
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
    std::cerr << st.prog << ": cannot activate component " << instance << " (" << ex._name() << ")" << std::endl;
    // The entry is not in the list yet, so deleteNow() would find nothing; the factory's own
    // function disposes of the component.
    f->deleteFunc(comp);
    return nullptr;
  }
  detail::ComponentEntry* entry = e.get();
  st.components.push_back(std::move(e));
  // initialize() is called without the mutex, so other threads can use the manager meanwhile;
  // getComponent() already finds the component by then.
  lock.unlock();

  ReturnCode_t r = comp->initialize();
  if (r != RTC_OK) {
    std::cerr << st.prog << ": cannot create component " << instance << ": onInitialize returned "
              << static_cast<int>(r) << std::endl;
    {
      std::lock_guard<std::recursive_mutex> l(st.mutex);
      // Marks the deletion as taken, so that notifyFinalized() returns early instead of queueing
      // the component a second time.
      entry->deleting = true;
    }
    deleteNow(comp);
    return nullptr;
  }

  registerComponent(comp);
  return comp;
}

// The expanded names are kept in the component's entry before binding, so unregisterComponent()
// removes exactly these even if the properties change later. Without a naming service the names
// are still recorded and the result is true.
bool Manager::registerComponent(RTObject_impl* comp) {
  detail::ManagerState& st = *state_;
  std::vector<std::string> names = detail::expandFormats(
      comp->getProperties().getProperty("naming.formats", "%h.host_cxt/%n.rtc"), comp->getProperties(), st.facts);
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

bool Manager::unregisterComponent(RTObject_impl* comp) {
  detail::ManagerState& st = *state_;
  std::vector<std::string> names;
  {
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    for (auto& e : st.components) {
      if (e->comp == comp) {
        names = e->names;
        // Taking the names out means a repeated call finds none to unbind. The naming calls follow
        // without the mutex.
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

namespace {
// True on an ORB thread serving a call: waiting there for the POA to
// release a servant could wait for this very call.
bool inUpcall(CORBA::ORB_ptr orb) {
  try {
    CORBA::Object_var obj = orb->resolve_initial_references("POACurrent");
    PortableServer::Current_var cur = PortableServer::Current::_narrow(obj.in());
    // Outside a call get_object_id() raises NoContext, which is what tells the two cases apart;
    // the id itself is not needed. Other CORBA errors count as no call.
    PortableServer::ObjectId_var id = cur->get_object_id();
    return true;
  } catch (const PortableServer::Current::NoContext&) {
    return false;
  } catch (const CORBA::Exception&) {
    return false;
  }
}
}  // namespace

// Settles which thread deletes. With no call in progress this thread does it through deleteNow();
// otherwise exit() leads to notifyFinalized(), which queues the component for cleanupThread(). A
// component not in the list is ignored.
void Manager::removeComponent(RTObject_impl* comp, bool) {
  detail::ManagerState& st = *state_;
  // In a call on the component (over CORBA or from its own execution
  // context's callback) it cannot be deleted at once: it is finished like
  // a remote exit() and deleted once the call is over.
  const bool deferred =
      inUpcall(st.orb.in()) || (comp->getOwnedContext() != nullptr && comp->getOwnedContext()->isWorkerThread());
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
          // deleting stays false on this path: notifyFinalized() must still find it unset, or it
          // would return without queueing the component.
          break;
        }
        // Set before exit() below, so notifyFinalized() leaves the deletion to this thread.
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

// The order matters. The names are unbound first, as they are looked up through the list entry,
// and the entry goes next, so lookups no longer find the component. Then its activity stops, its
// object is deactivated, and only after that is it deleted. Call this without runMutex held.
void Manager::deleteNow(RTObject_impl* comp) {
  detail::ManagerState& st = *state_;
  unregisterComponent(comp);
  std::unique_ptr<detail::ComponentEntry> entry;
  {
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    for (auto it = st.components.begin(); it != st.components.end(); ++it) {
      if ((*it)->comp == comp) {
        // Whoever moves the entry out owns the deletion; a second call for the same component
        // finds none and returns before using comp.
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
  // Calls still running on the servant must end before deleteFunc() destroys it, or they would
  // work on freed memory.
  detail::deactivateAndWait(st.poa.in(), entry->oid, comp, 1);
  entry->factory->deleteFunc(comp);

  bool empty;
  {
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    empty = st.components.empty();
  }
  // Checking shutdownRequested keeps a deletion that is part of a shutdown from starting another.
  // The locks taken in this function are free again before shutdown() is called.
  bool shuttingDown;
  {
    std::lock_guard<std::mutex> lock(st.runMutex);
    shuttingDown = st.shutdownRequested;
  }
  if (empty && !shuttingDown && detail::isYes(st.config.getProperty("manager.shutdown_on_nortcs"))) {
    shutdown();
  }
}

void Manager::deleteComponent(RTObject_impl* comp) {
  if (comp != nullptr) {
    removeComponent(comp, false);
  }
}

void Manager::deleteComponent(const char* instance_name) {
  RTObject_impl* c = getComponent(instance_name);
  if (c == nullptr) {
    std::cerr << state_->prog << ": no component named " << (instance_name ? instance_name : "") << std::endl;
    return;
  }
  deleteComponent(c);
}

// The returned pointer is not owned and the lock ends with the call, so it is good only until the
// component is deleted. Null means a null or unknown name.
RTObject_impl* Manager::getComponent(const char* instance_name) {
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

std::vector<RTObject_impl*> Manager::getComponents() {
  std::lock_guard<std::recursive_mutex> lock(state_->mutex);
  std::vector<RTObject_impl*> out;
  for (auto& e : state_->components) {
    out.push_back(e->comp);
  }
  return out;
}

void Manager::cleanupThread() {
  detail::ManagerState& st = *state_;
  std::unique_lock<std::mutex> lock(st.runMutex);
  while (true) {
    st.runCond.wait(lock, [&] { return !st.cleanupQueue.empty() || st.shutdownRequested; });
    // On shutdown the queue is drained first: the thread ends only when nothing is left in it.
    if (st.cleanupQueue.empty()) {
      return;
    }
    RTObject_impl* comp = st.cleanupQueue.front();
    st.cleanupQueue.pop_front();
    // deleteNow() locks runMutex itself, so holding it here would deadlock.
    lock.unlock();
    deleteNow(comp);
    lock.lock();
  }
}

void Manager::notifyFinalized(RTObject_impl* comp) {
  detail::ManagerState& st = *state_;
  {
    std::lock_guard<std::recursive_mutex> lock(st.mutex);
    for (auto& e : st.components) {
      if (e->comp == comp) {
        if (e->deleting) {
          return;  // deleteComponent() does the rest itself
        }
        // Set under the lock so that a second notification, or a deleteComponent() call while the
        // cleanup thread runs, does not delete the component again.
        e->deleting = true;
        break;
      }
    }
  }
  // exit() arrived over CORBA: delete the component once the call is over.
  std::lock_guard<std::mutex> lock(st.runMutex);
  // Once shutdown is requested the cleanup thread may already have ended, so nothing more is
  // queued for it.
  if (st.cleanup.joinable() && !st.shutdownRequested) {
    st.cleanupQueue.push_back(comp);
    st.runCond.notify_all();
  }
}
}  // namespace RTC
