/*
 * Locates components through a CORBA naming service and obtains references to the services they
 * provide. A lookup turns the server text into a URI, narrows the root context, reaches the entry
 * by its path or by a breadth-first walk of the tree, and probes the object under a time limit
 * before handing it out. ProviderConnection takes such a component, connects to one port just long
 * enough to read a reference from the connector's properties, and disconnects. Lookup failures
 * surface as NotFound, with timedOut set for calls past their limit. The probe limit is
 * process-wide and applies to later lookups.
 */
#include "corvena/ComponentFinder.h"

#include "NamingPath.h"

#include <omniORB4/Naming.hh>
#include <omniORB4/minorCode.h>
#include <omniORB4/omniORB.h>

#include <deque>
#include <utility>

namespace corvena::client {

namespace {

// A call that ran past its limit.
bool pastLimit(const CORBA::Exception& e) {
  // omniORB reports an expired call as TIMEOUT or as TRANSIENT with this minor code. Any other
  // TRANSIENT is not a time-out. Since isGone accepts every TRANSIENT, callers test pastLimit
  // first.
  const CORBA::TRANSIENT* t = CORBA::TRANSIENT::_downcast(&e);
  return CORBA::TIMEOUT::_downcast(&e) != nullptr || (t != nullptr && t->minor() == omni::TRANSIENT_CallTimedout);
}

// "<who> did not answer" for a call past its limit, else `otherwise`.
NotFound failure(const CORBA::Exception& e, const std::string& who, const std::string& otherwise) {
  if (!pastLimit(e)) {
    return NotFound(otherwise);
  }
  NotFound f(who + " did not answer");
  f.timedOut = true;
  return f;
}

// The caller owns the returned reference and has to release it, usually by holding it in a _var.
CosNaming::NamingContext_ptr rootContext(CORBA::ORB_ptr orb, const std::string& nameserver) {
  try {
    CORBA::Object_var obj = orb->string_to_object(nameServiceUri(nameserver).c_str());
    CosNaming::NamingContext_var ctx = CosNaming::NamingContext::_narrow(obj);
    if (CORBA::is_nil(ctx)) {
      // NotFound is no CORBA exception, so it passes the handler below with its text unchanged.
      throw NotFound("no naming service at " + nameserver);
    }
    return ctx._retn();
  } catch (const CORBA::Exception& e) {
    throw failure(e, "the naming service at " + nameserver,
                  "naming service " + nameserver + " is not reachable (" + e._name() + ")");
  }
}

// Every binding of kind "rtc" below `root`, as paths.
std::vector<std::string> allComponents(CosNaming::NamingContext_ptr root) {
  // Naming contexts may be bound in a cycle, so the depth is what ends the walk. The root has
  // depth 0 and contexts down to depth 7 are listed.
  constexpr int kMaxDepth = 8;
  struct Item {
    CosNaming::NamingContext_var ctx;
    std::string prefix;
    int depth;
  };
  std::vector<std::string> found;
  std::deque<Item> queue;
  // The queue's _var releases what it holds, so it needs a reference of its own; root stays the
  // caller's.
  queue.push_back({CosNaming::NamingContext::_duplicate(root), "", 0});
  while (!queue.empty()) {
    Item item = queue.front();
    queue.pop_front();
    CosNaming::BindingList_var list;
    CosNaming::BindingIterator_var it;
    try {
      // Returns at most 1000 bindings at once; the remainder comes through the iterator.
      item.ctx->list(1000, list.out(), it.out());
    } catch (const CORBA::Exception&) {
      // A failure at the root must not look like an empty service, while a dead context further
      // down only loses its own branch.
      if (item.depth == 0) {
        throw;  // the naming service itself
      }
      continue;
    }
    for (;;) {
      for (CORBA::ULong i = 0; i < list->length(); ++i) {
        const CosNaming::Binding& b = list[i];
        if (b.binding_name.length() != 1) {
          continue;
        }
        const std::string path = item.prefix + naming::componentText(b.binding_name[0]);
        if (b.binding_type == CosNaming::ncontext) {
          if (item.depth + 1 < kMaxDepth) {
            // A context that no longer resolves is left out, and the rest of the batch goes on.
            try {
              CORBA::Object_var obj = item.ctx->resolve(b.binding_name);
              queue.push_back({CosNaming::NamingContext::_narrow(obj), path + "/", item.depth + 1});
            } catch (const CORBA::Exception&) {
            }
          }
        } else if (std::string(b.binding_name[0].kind) == "rtc") {
          found.push_back(path);
        }
      }
      // The next batch replaces the old one in the same variable, so the loop above starts again
      // at index 0. A nil iterator means the first batch held everything.
      if (CORBA::is_nil(it) || !it->next_n(1000, list.out())) {
        break;
      }
    }
    // The iterator is an object inside the naming service and stays there until destroyed. A
    // failure here is ignored because the bindings are already collected.
    if (!CORBA::is_nil(it)) {
      try {
        it->destroy();
      } catch (const CORBA::Exception&) {
      }
    }
  }
  return found;
}

// Read by narrowComponent alone; answers() takes its limit as an argument.
unsigned long probeMilliseconds = 10000;

std::string notAnswering(const std::string& path, const char* why) {
  return path + " is registered but not answering (process gone?): " + why;
}

RTC::RTObject_ptr narrowComponent(CORBA::ORB_ptr orb, CORBA::Object_ptr obj, const std::string& path) {
  try {
    RTC::RTObject_var rtc = RTC::RTObject::_narrow(obj);
    if (CORBA::is_nil(rtc)) {
      throw NotFound(path + " is not an RT component");
    }
    // A narrow may answer from the reference alone; ask the object itself,
    // within a limit (a host that is gone may never refuse the connection).
    // A reference of its own, so that the limit stays with the probe.
    CORBA::String_var ior = orb->object_to_string(rtc);
    CORBA::Object_var probe = orb->string_to_object(ior);
    omniORB::setClientCallTimeout(probe, probeMilliseconds);
    // True means the server process replied but no longer has the object. A process that is gone
    // raises an exception instead, which is sorted out below.
    if (probe->_non_existent()) {
      throw NotFound(notAnswering(path, "OBJECT_NOT_EXIST"));
    }
    return rtc._retn();
  } catch (const CORBA::SystemException& e) {
    // Has to come before isGone, which would report a timed-out TRANSIENT as a dead process and
    // leave timedOut unset.
    if (pastLimit(e)) {
      throw failure(e, path, path);
    }
    if (isGone(e)) {
      throw NotFound(notAnswering(path, e._name()));
    }
    throw NotFound(path + " does not answer (" + std::string(e._name()) + ")");
  } catch (const CORBA::Exception& e) {
    throw NotFound(path + " does not answer (" + std::string(e._name()) + ")");
  }
}

}  // namespace

void setAnswerLimit(unsigned long milliseconds) { probeMilliseconds = milliseconds; }

bool isGone(const CORBA::SystemException& e) {
  return dynamic_cast<const CORBA::TRANSIENT*>(&e) || dynamic_cast<const CORBA::COMM_FAILURE*>(&e) ||
         dynamic_cast<const CORBA::OBJECT_NOT_EXIST*>(&e);
}

bool answers(CORBA::Object_ptr obj, unsigned long milliseconds) {
  if (CORBA::is_nil(obj)) {
    return false;
  }
  try {
    CORBA::Object_var probe = CORBA::Object::_duplicate(obj);
    omniORB::setClientCallTimeout(probe, milliseconds);
    return !probe->_non_existent();
  } catch (const CORBA::Exception&) {
    // Any CORBA failure counts as no answer, so a caller cannot tell a time-out from a dead
    // process.
    return false;
  }
}

CORBA::Object_ptr resolvePath(CORBA::ORB_ptr orb, const std::string& nameserver, const std::string& path) {
  // Outside the try on purpose of the result: an unreachable naming service throws NotFound,
  // whereas a path that does not resolve gives nil.
  CosNaming::NamingContext_var root = rootContext(orb, nameserver);
  try {
    return root->resolve(naming::toName(path));
  } catch (const CORBA::Exception&) {
    return CORBA::Object::_nil();
  }
}

std::string componentType(RTC::RTObject_ptr rtc) {
  try {
    RTC::ComponentProfile_var profile = rtc->get_component_profile();
    // The conversion to std::string copies the text before the profile that owns it is freed.
    return static_cast<const char*>(profile->type_name);
  } catch (const CORBA::SystemException& e) {
    if (pastLimit(e)) {
      throw failure(e, "the component", "");
    }
    if (isGone(e)) {
      throw NotFound(notAnswering("the component", e._name()));
    }
    throw NotFound(std::string("the component does not give its profile (") + e._name() + ")");
  }
}

std::string nameServiceUri(const std::string& nameserver) {
  if (nameserver.rfind("corbaloc:", 0) == 0 || nameserver.rfind("corbaname:", 0) == 0 ||
      nameserver.rfind("IOR:", 0) == 0) {
    return nameserver;
  }
  // "myhost" becomes "corbaloc:iiop:myhost:2809/NameService", and an empty text means localhost.
  // Any colon counts as a port already given.
  std::string hostPort = nameserver.empty() ? "localhost" : nameserver;
  if (hostPort.find(':') == std::string::npos) {
    hostPort += ":2809";
  }
  return "corbaloc:iiop:" + hostPort + "/NameService";
}

std::vector<std::string> listComponents(CORBA::ORB_ptr orb, const std::string& nameserver) {
  CosNaming::NamingContext_var root = rootContext(orb, nameserver);
  try {
    return allComponents(root);
  } catch (const CORBA::Exception& e) {
    throw failure(e, "the naming service at " + nameserver,
                  "naming service " + nameserver + " is not reachable (" + e._name() + ")");
  }
}

RTC::RTObject_ptr findComponent(CORBA::ORB_ptr orb, const std::string& nameserver, const std::string& name,
                                std::string* path) {
  CosNaming::NamingContext_var root = rootContext(orb, nameserver);
  std::string resolved;
  // A slash marks a full path. A component bound directly in the root has none and is found by the
  // search instead.
  if (name.find('/') != std::string::npos) {
    resolved = name;
  } else {
    // The suffix is added only when missing: "Name0" and "Name0.rtc" both search for "Name0.rtc".
    const std::string wanted = name.size() > 4 && name.compare(name.size() - 4, 4, ".rtc") == 0 ? name : name + ".rtc";
    std::vector<std::string> matches;
    std::vector<std::string> all;
    try {
      all = allComponents(root);
    } catch (const CORBA::Exception& e) {
      throw failure(e, "the naming service at " + nameserver,
                    "naming service " + nameserver + " is not reachable (" + e._name() + ")");
    }
    for (const std::string& p : all) {
      const std::size_t slash = p.rfind('/');
      // Compares the whole last path element, so "Axes0" does not match "CorvenaRTC_6Axes0.rtc".
      if (p.substr(slash == std::string::npos ? 0 : slash + 1) == wanted) {
        matches.push_back(p);
      }
    }
    if (matches.empty()) {
      std::vector<std::string> known;
      for (const std::string& p : all) {
        const std::size_t slash = p.rfind('/');
        std::string leaf = p.substr(slash == std::string::npos ? 0 : slash + 1);
        known.push_back(leaf.substr(0, leaf.size() - 4));  // without ".rtc"
      }
      throw NotFound("no component named " + name + " in the naming service at " + nameserver, std::move(known));
    }
    // The same instance name can be bound under several hosts; none is chosen for the caller, and
    // the message lists the full paths.
    if (matches.size() > 1) {
      std::string list;
      for (const std::string& m : matches) {
        list += "\n  " + m;
      }
      throw NotFound("the name " + name + " is bound more than once; give the full path:" + list);
    }
    resolved = matches[0];
  }
  CORBA::Object_var obj;
  try {
    // This is the naming service's own NotFound, not the class thrown here. It must be caught
    // ahead of its base CORBA::Exception to tell an unbound name from a failed call.
    obj = root->resolve(naming::toName(resolved));
  } catch (const CosNaming::NamingContext::NotFound&) {
    std::vector<std::string> known;
    // The listing only supplies suggestions; if it fails, the list stays empty and the original
    // error is still thrown.
    try {
      for (const std::string& p : allComponents(root)) {
        known.push_back(p.substr(0, p.size() - 4));  // without ".rtc"
      }
    } catch (const CORBA::Exception&) {
    }
    throw NotFound("no component bound as " + resolved + " in the naming service at " + nameserver, std::move(known));
  } catch (const CORBA::Exception& e) {
    throw failure(e, "the naming service at " + nameserver, "cannot resolve " + resolved + " (" + e._name() + ")");
  }
  // Set before the probe, so the caller has the path even when the component turns out not to
  // answer.
  if (path) {
    *path = resolved;
  }
  return narrowComponent(orb, obj, resolved);
}

ProviderConnection::ProviderConnection(CORBA::ORB_ptr orb, RTC::RTObject_ptr rtc, const std::string& typeName,
                                       const std::string& clientName) {
  RTC::PortServiceList_var ports;
  try {
    ports = rtc->get_ports();
  } catch (const CORBA::Exception& e) {
    throw failure(e, "the component", std::string("the component does not list its ports (") + e._name() + ")");
  }
  std::string instance;
  // The first matching port wins: break leaves only the inner loop, and the non-nil port_ ends the
  // outer one.
  for (CORBA::ULong i = 0; i < ports->length() && CORBA::is_nil(port_); ++i) {
    RTC::PortProfile_var profile = ports[i]->get_port_profile();
    for (CORBA::ULong k = 0; k < profile->interfaces.length(); ++k) {
      const RTC::PortInterfaceProfile& itf = profile->interfaces[k];
      // Without the polarity test a port that merely requires this type would match as well.
      if (itf.polarity == RTC::PROVIDED && typeName == static_cast<const char*>(itf.type_name)) {
        port_ = RTC::PortService::_duplicate(ports[i]);
        instance = static_cast<const char*>(itf.instance_name);
        break;
      }
    }
  }
  if (CORBA::is_nil(port_)) {
    throw NotFound("the component has no port that provides " + typeName);
  }
  RTC::ConnectorProfile prof;
  prof.name = CORBA::string_dup(clientName.c_str());
  // An empty id leaves the choice to the port; connect updates the profile in place, and the id
  // and properties are read from it afterwards.
  prof.connector_id = CORBA::string_dup("");
  prof.ports.length(1);
  prof.ports[0] = RTC::PortService::_duplicate(port_);
  const RTC::ReturnCode_t rc = port_->connect(prof);
  if (rc != RTC::RTC_OK) {
    throw NotFound("the port providing " + typeName + " refused the connection (code " +
                   std::to_string(static_cast<int>(rc)) + ")");
  }
  connectorId_ = static_cast<const char*>(prof.connector_id);
  // Two key forms are accepted. For type T and instance i they are exactly "port.T.i", or any
  // longer key ending in ".provided.T.i".
  const std::string oldKey = "port." + typeName + "." + instance;
  const std::string newSuffix = ".provided." + typeName + "." + instance;
  std::string ior;
  for (CORBA::ULong i = 0; i < prof.properties.length(); ++i) {
    const std::string key(prof.properties[i].name);
    const char* value = nullptr;
    if (!(prof.properties[i].value >>= value) || !value) {
      continue;
    }
    if (key == oldKey || (key.size() > newSuffix.size() &&
                          key.compare(key.size() - newSuffix.size(), newSuffix.size(), newSuffix) == 0)) {
      ior = value;
      // The exact key ends the search. After a suffix match the loop goes on, so a later match
      // replaces the value.
      if (key == oldKey) {
        break;
      }
    }
  }
  // Catches both a missing key, which leaves the text empty, and a value that is not a stringified
  // reference.
  if (ior.rfind("IOR:", 0) != 0) {
    // The destructor does not run when a constructor throws, so the connector has to be dropped
    // here first.
    port_->disconnect(connectorId_.c_str());
    throw NotFound("the port did not publish a reference for " + typeName);
  }
  provider_ = orb->string_to_object(ior.c_str());
  port_->disconnect(connectorId_.c_str());
  // An empty id marks the connector as dropped; the destructor tests it and then makes no second
  // call.
  connectorId_.clear();
}

ProviderConnection::~ProviderConnection() {
  // An exception leaving a destructor would terminate the program, so a failed disconnect is
  // swallowed.
  try {
    if (!CORBA::is_nil(port_) && !connectorId_.empty()) {
      port_->disconnect(connectorId_.c_str());
    }
  } catch (const CORBA::Exception&) {
  }
}

}  // namespace corvena::client
