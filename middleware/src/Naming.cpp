/*
 * Registers object references under path names in CORBA naming services and keeps those that could
 * not be bound for a later try. bind() records a Binding for each server and tries it at once
 * through bindOn(); retry() takes up the records still unbound, and unbind() drops them. bindOn()
 * first resolves the name and probes its present holder, so a live component keeps its name. One
 * mutex covers the bindings and the report flags and stays held during the remote calls, so a slow
 * server delays other callers.
 */
#include "Naming.h"

#include "NamingFormat.h"

#include "RTC.hh"

#include <omniORB4/omniORB.h>

#include <cctype>
#include <iostream>
#include <sstream>

namespace RTC {
namespace detail {
namespace {
// How long an earlier holder of a name gets to answer, in ms.
const CORBA::ULong holderCallTimeoutMs = 3000;

// What name refers to in ctx; nil when nothing (or no object) does.
CORBA::Object_ptr boundObject(CosNaming::NamingContext_ptr ctx, const CosNaming::Name& name) {
  // The caller owns the returned reference. A system exception is let through on purpose of the
  // callers, which handle it as a server that cannot be reached.
  try {
    return ctx->resolve(name);
  } catch (const CosNaming::NamingContext::NotFound&) {
  } catch (const CosNaming::NamingContext::CannotProceed&) {
  } catch (const CosNaming::NamingContext::InvalidName&) {
  }
  return CORBA::Object::_nil();
}

// True when obj is a live object in a running process.
bool answers(CORBA::Object_ptr obj) {
  try {
    CORBA::Object_var probe = CORBA::Object::_duplicate(obj);
    // The probe is a remote call made while mutex_ is held; the limit keeps a hung holder from
    // blocking it for longer. Running out of time raises a system exception and counts as no
    // answer.
    omniORB::setClientCallTimeout(probe.in(), holderCallTimeoutMs);
    return !probe->_non_existent();
  } catch (const CORBA::SystemException&) {
    return false;
  }
}

bool sameObject(CORBA::Object_ptr a, CORBA::Object_ptr b) {
  try {
    // A nil a gives false, so unbind() leaves a name alone when nothing is bound to it.
    return !CORBA::is_nil(a) && a->_is_equivalent(b);
  } catch (const CORBA::SystemException&) {
    return false;
  }
}

// A peer's text for one line of output: control bytes become '?'.
std::string shown(const char* text) {
  std::string out(text != nullptr ? text : "");
  for (char& c : out) {
    // The cast matters: iscntrl() is undefined for the negative values that bytes above 0x7f have
    // where char is signed.
    if (std::iscntrl(static_cast<unsigned char>(c))) {
      c = '?';
    }
  }
  return out;
}

// "Instance (type Type)" of a live component; "" for an object that
// does not answer as one.
std::string componentName(CORBA::Object_ptr obj) {
  // The unchecked narrow does not ask the object for its type. An object that is no component
  // shows itself when the profile call raises an exception, which gives "".
  try {
    ::RTC::RTObject_var rtc = ::RTC::RTObject::_unchecked_narrow(obj);
    omniORB::setClientCallTimeout(rtc.in(), holderCallTimeoutMs);
    ::RTC::ComponentProfile_var p = rtc->get_component_profile();
    return shown(p->instance_name) + " (type " + shown(p->type_name) + ")";
  } catch (const CORBA::Exception&) {
    return "";
  }
}
}  // namespace

void NamingManager::setRetryInterval(double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  retrySeconds_ = seconds;
}

// Uses the stream's default format: 10.0 reads "10 s" and 0.5 reads "0.5 s".
std::string NamingManager::seconds(double value) {
  std::ostringstream s;
  s << value << " s";
  return s.str();
}

// The id and kind fields take ownership of the duplicated strings.
CosNaming::Name toName(const std::string& name) {
  std::vector<std::pair<std::string, std::string>> parts = splitName(name);
  CosNaming::Name n;
  n.length(static_cast<CORBA::ULong>(parts.size()));
  for (CORBA::ULong i = 0; i < parts.size(); ++i) {
    n[i].id = CORBA::string_dup(parts[i].first.c_str());
    n[i].kind = CORBA::string_dup(parts[i].second.c_str());
  }
  return n;
}

void rebindPath(CosNaming::NamingContext_ptr ctx, const CosNaming::Name& name, CORBA::Object_ptr obj) {
  CosNaming::NamingContext_var cur = CosNaming::NamingContext::_duplicate(ctx);
  // Stops before the last part: for "a.host_cxt/b.rtc" the loop enters or creates the context a,
  // and the final rebind puts obj under b.
  for (CORBA::ULong i = 0; i + 1 < name.length(); ++i) {
    CosNaming::Name part;
    part.length(1);
    part[0] = name[i];
    CosNaming::NamingContext_var next;
    try {
      CORBA::Object_var o = cur->resolve(part);
      next = CosNaming::NamingContext::_narrow(o.in());
    } catch (const CosNaming::NamingContext::NotFound&) {
      try {
        next = cur->bind_new_context(part);
      } catch (const CosNaming::NamingContext::AlreadyBound&) {
        // Another process created the context between the resolve and the bind, so that one is
        // used.
        CORBA::Object_var o = cur->resolve(part);
        next = CosNaming::NamingContext::_narrow(o.in());
      }
    }
    if (CORBA::is_nil(next.in())) {
      // Something that is not a context holds this name: replace it.
      next = cur->new_context();
      cur->rebind_context(part, next.in());
    }
    // Hands the reference over without duplicating it; the context left behind is released.
    cur = next._retn();
  }
  CosNaming::Name last;
  last.length(1);
  last[0] = name[name.length() - 1];
  cur->rebind(last, obj);
}

NamingManager::NamingManager(CORBA::ORB_ptr orb, const std::string& servers, const std::string& prefix)
    : orb_(CORBA::ORB::_duplicate(orb)), prefix_(prefix) {
  // Only prepares the addresses; no server is contacted before a name is looked up or bound. The
  // list of servers does not change afterwards.
  for (const std::string& e : splitList(servers)) {
    Server s;
    s.entry = e;
    s.uri = nameServerURI(e);
    servers_.push_back(std::move(s));
  }
}

CosNaming::NamingContext_ptr NamingManager::root(Server& s) {
  // Either call can raise a system exception, and the narrow gives nil for an object that is no
  // naming context. Callers must deal with both and own the result.
  CORBA::Object_var obj = orb_->string_to_object(s.uri.c_str());
  return CosNaming::NamingContext::_narrow(obj.in());
}

NameHolder NamingManager::liveHolder(const std::vector<std::string>& names, CORBA::Object_ptr self) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Servers are the outer loop, so any name held on the first server is reported before one on the
  // second. A system exception skips the remaining names of that server only.
  for (Server& s : servers_) {
    try {
      CosNaming::NamingContext_var ctx = root(s);
      if (CORBA::is_nil(ctx.in())) {
        continue;
      }
      for (const std::string& n : names) {
        CORBA::Object_var earlier = boundObject(ctx.in(), toName(n));
        // The local nil test comes first and the remote probe last, so the call is spent only on
        // another object.
        if (!CORBA::is_nil(earlier.in()) && !sameObject(earlier.in(), self) && answers(earlier.in())) {
          const std::string holder = componentName(earlier.in());
          if (!holder.empty()) {
            return {n, s.entry, holder};
          }
        }
      }
    } catch (const CORBA::SystemException&) {
      // Not reachable now: bind() reports it.
    }
  }
  return {};
}

NamingManager::Outcome NamingManager::bindOn(Server& s, Binding& b) {
  try {
    CosNaming::NamingContext_var ctx = root(s);
    if (CORBA::is_nil(ctx.in())) {
      // Joins the path of an unreachable server below, with its single report and later retry.
      throw CORBA::OBJECT_NOT_EXIST();
    }
    const CosNaming::Name name = toName(b.name);
    CORBA::Object_var earlier = boundObject(ctx.in(), name);
    if (!CORBA::is_nil(earlier.in()) && !sameObject(earlier.in(), b.obj.in()) && answers(earlier.in())) {
      const std::string holder = componentName(earlier.in());
      if (!holder.empty()) {
        if (!b.heldReported) {
          // Said once for each binding, since every retry() comes through here while the holder
          // lives.
          std::cerr << prefix_ << ": " << b.name << " on naming service " << s.entry << " is held by " << holder
                    << ", which still answers; not taken, tried again until it is free" << std::endl;
          b.heldReported = true;
        }
        s.reported = false;  // reached
        return Outcome::held;
      }
      std::cerr << prefix_ << ": warning: " << b.name << " on naming service " << s.entry
                << " was bound to another object that still answers; it now refers to this one" << std::endl;
    }
    rebindPath(ctx.in(), name, b.obj.in());
    b.bound = true;
    // The flag belongs to the server, not the binding: the first name bound after an outage
    // announces the recovery and clears it, so a later outage is reported again.
    if (s.reported) {
      std::cerr << prefix_ << ": naming service " << s.entry << " reached; " << b.name << " registered" << std::endl;
      s.reported = false;
    } else if (b.heldReported) {
      std::cerr << prefix_ << ": " << b.name << " on naming service " << s.entry << " is free now; registered"
                << std::endl;
    }
    return Outcome::bound;
  } catch (const CORBA::SystemException& e) {
    // With five names waiting on one dead server, only the first failure prints this line.
    if (!s.reported) {
      std::cerr << prefix_ << ": cannot reach the naming service at " << s.entry << " (" << e._name() << "); " << b.name
                << " is not registered there"
                << (retrySeconds_ > 0
                        ? " yet: tried again every " + seconds(retrySeconds_) + " (naming.update.interval) until it is"
                        : std::string(" (naming.update.enable is NO: not tried again)"))
                << std::endl;
      s.reported = true;
    }
  } catch (const CORBA::UserException& e) {
    std::cerr << prefix_ << ": naming service " << s.entry << " refused " << b.name << " (" << e._name() << ")"
              << std::endl;
    s.reported = true;
  }
  return Outcome::unreachable;
}

void NamingManager::bind(const std::string& name, CORBA::Object_ptr obj) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Server& s : servers_) {
    Binding b;
    b.name = name;
    b.obj = CORBA::Object::_duplicate(obj);
    // Stored before the attempt so that a failure leaves a record for retry(). bindOn() gets the
    // stored element, not b, because it sets the flags in it.
    s.bindings.push_back(b);
    bindOn(s, s.bindings.back());
  }
}

void NamingManager::unbind(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Server& s : servers_) {
    for (auto it = s.bindings.begin(); it != s.bindings.end();) {
      if (it->name != name) {
        ++it;
        continue;
      }
      // A binding that never succeeded has nothing on the server and is simply forgotten.
      if (it->bound) {
        try {
          // Only a name that still refers to this object is taken away:
          // another process may have bound it since.
          CosNaming::NamingContext_var ctx = root(s);
          if (!CORBA::is_nil(ctx.in())) {
            const CosNaming::Name n = toName(name);
            CORBA::Object_var now = boundObject(ctx.in(), n);
            if (sameObject(now.in(), it->obj.in())) {
              ctx->unbind(n);
            }
          }
        } catch (const CORBA::Exception&) {
          // Gone already, or the service went away: nothing to undo.
        }
      }
      // The record goes even when the server could not be reached, so retry() will not bring the
      // name back.
      it = s.bindings.erase(it);
    }
  }
}

void NamingManager::unbindAll() {
  std::vector<std::string> names;
  {
    // The names are copied and the lock released before unbind() is called, because it locks the
    // same non-recursive mutex. A name recorded on two servers is listed twice; its second
    // unbind() finds no record.
    std::lock_guard<std::mutex> lock(mutex_);
    for (Server& s : servers_) {
      for (Binding& b : s.bindings) {
        names.push_back(b.name);
      }
    }
  }
  for (const std::string& n : names) {
    unbind(n);
  }
}

void NamingManager::retry() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Server& s : servers_) {
    for (Binding& b : s.bindings) {
      // An unreachable result ends the pass for this server, which saves a failing call for each
      // further name. A held name does not: the next one may be free.
      if (!b.bound && bindOn(s, b) == Outcome::unreachable) {
        break;  // still unreachable: try again later
      }
    }
  }
}

// Also true while a name is held by another component, not only when a server is unreachable.
bool NamingManager::hasPending() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Server& s : servers_) {
    for (Binding& b : s.bindings) {
      if (!b.bound) {
        return true;
      }
    }
  }
  return false;
}
}  // namespace detail
}  // namespace RTC
