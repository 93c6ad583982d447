/*
 * Turns naming service entries into CORBA references for components, ports and execution contexts,
 * and CORBA failures into a Failure with a readable text. The Client constructor creates the ORB,
 * which the remote calls need, and stores the call limit that the time-out messages quote; that
 * limit is shared by the whole process, so the last Client built sets it. root opens a naming
 * service, walk and lookup search its tree, and component narrows what lookup found. ports, port
 * and context then query that component. The free functions do the wording, the name shortening
 * and the reading of property lists.
 */
#include "Client.h"

#include <corvena/ComponentFinder.h>

#include "NamingPath.h"
#include "ObjectIdentity.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>

namespace rtctl {

namespace {

// The ORB's call limit, for the messages of calls that ran past it.
double callLimitSeconds = kDefaultCallLimit;

// On the default server the path stands alone, as in "host.host_cxt/Name0.rtc"; on another one the
// server goes in front, as in "/other:2809/host.host_cxt/Name0.rtc", so that equal paths on two
// servers can be told apart.
std::string shownPath(const std::string& server, const std::string& defaultServer, const std::string& path) {
  return printable(server == defaultServer ? path : "/" + server + "/" + path);
}

}  // namespace

// The ORB can report an expired call in two ways: as TIMEOUT, or as TRANSIENT with omniORB's own
// minor code. A TRANSIENT with another minor code is a different failure, such as a refused
// connection, and gives false.
bool timedOut(const CORBA::Exception& e) {
  const std::string name = e._name();
  if (name == "TIMEOUT") {
    return true;
  }
  // The downcast gives null for a user exception, which has no minor code, so the pointer is
  // tested before it is used.
  const CORBA::SystemException* se = CORBA::SystemException::_downcast(&e);
  return name == "TRANSIENT" && se && se->minor() == omni::TRANSIENT_CallTimedout;
}

std::string noAnswerText() {
  std::ostringstream s;
  s << "no answer within " << callLimitSeconds << " s";
  return s.str();
}

// The time-out test comes first because an expired call may also carry the name TRANSIENT and
// would otherwise be listed as dead. A COMM_FAILURE gives "dead (COMM_FAILURE: the object does not
// answer)".
std::string silenceText(const CORBA::Exception& e) {
  if (timedOut(e)) {
    return noAnswerText();
  }
  const std::string name = e._name();
  return "dead (" + name +
         (name == "OBJECT_NOT_EXIST" ? ": the object no longer exists)" : ": the object does not answer)");
}

// Returns the Failure rather than throwing it, so callers write "throw lost(...)". All four
// outcomes carry kUnreachable and differ only in the text.
Failure lost(const std::string& who, const CORBA::Exception& e) {
  const std::string name = e._name();
  // Must precede the TRANSIENT test below: a process that is stopped or busy would otherwise be
  // reported as gone.
  if (timedOut(e)) {
    std::ostringstream s;
    s << who << " did not answer within " << callLimitSeconds
      << " s: its process is stopped or too busy (--call-timeout SECONDS sets the limit)";
    return Failure(kUnreachable, s.str());
  }
  if (name == "OBJECT_NOT_EXIST") {
    return Failure(kUnreachable, who + " is gone (OBJECT_NOT_EXIST): its object no longer exists");
  }
  if (name == "TRANSIENT" || name == "COMM_FAILURE") {
    return Failure(kUnreachable, who + " does not answer (" + name + "): its process is gone or unreachable");
  }
  return Failure(kUnreachable, who + ": the call failed (" + name + ")");
}

std::string portShown(const Component& c, const Port& p) { return c.shown + ":" + printable(p.shortName); }

// Only user exceptions become ""; system exceptions pass through, so a caller can tell a component
// without an active set from one that does not answer. The id is copied into the returned string
// before the _var frees the set.
std::string activeSetId(SDOPackage::Configuration_ptr conf) {
  try {
    SDOPackage::ConfigurationSet_var active = conf->get_active_configuration_set();
    return static_cast<const char*>(active->id);
  } catch (const CORBA::UserException&) {
    return "";
  }
}

// Cuts the instance name when it really is the prefix, which also handles instance names with
// dots: "a.b.in" with instance "a.b" gives "in". Without that match the text after the first dot
// is taken, so "a.b.in" gives "b.in", and a name without a dot is returned whole.
std::string shortPortName(const std::string& fullName, const std::string& instance) {
  const std::string prefix = instance + ".";
  if (!instance.empty() && fullName.compare(0, prefix.size(), prefix) == 0) {
    return fullName.substr(prefix.size());
  }
  const std::size_t dot = fullName.find('.');
  return dot == std::string::npos ? fullName : fullName.substr(dot + 1);
}

// The first entry named `key` decides: if its value is not a string the result is "" and later
// entries of the same name are not looked at. Use nvHas to tell an absent key from an empty value.
std::string nvString(const SDOPackage::NVList& list, const std::string& key) {
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    if (key == static_cast<const char*>(list[i].name)) {
      const char* s = nullptr;
      // The Any keeps ownership of the extracted characters; returning them as std::string makes
      // the copy that outlives the list.
      if ((list[i].value >>= s) && s) {
        return s;
      }
      return "";
    }
  }
  return "";
}

bool nvHas(const SDOPackage::NVList& list, const std::string& key) {
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    if (key == static_cast<const char*>(list[i].name)) {
      return true;
    }
  }
  return false;
}

// Tries one type after another, since an extraction succeeds only when the Any holds that type. A
// long 42 gives "42" and a double 1.5 gives "1.500000", the six decimals of std::to_string; a
// short matches none of them and ends as "<not a string>".
std::string anyText(const CORBA::Any& value) {
  const char* s = nullptr;
  if ((value >>= s) && s) {
    return s;
  }
  CORBA::Object_var obj;
  // This extraction hands a reference to the caller, and the _var releases it.
  if (value >>= CORBA::Any::to_object(obj.out())) {
    return "<object reference>";
  }
  CORBA::Long l;
  if (value >>= l) {
    return std::to_string(l);
  }
  CORBA::Double d;
  if (value >>= d) {
    return std::to_string(d);
  }
  CORBA::TypeCode_var tc = value.type();
  return "<" + std::string(tc->kind() == CORBA::tk_null ? "empty" : "not a string") + ">";
}

bool loopbackServer(const std::string& server) {
  std::string host = server;
  if (host.rfind("[::1]", 0) == 0 || host == "::1") {
    return true;
  }
  const std::size_t colon = host.find(':');
  if (colon != std::string::npos) {
    host = host.substr(0, colon);
  }
  return host == "localhost" || host.rfind("127.", 0) == 0;
}

Client::Client(const std::string& defaultServer, const std::string& peerServer, double callLimit) {
  default_ = defaultServer;
  if (default_.empty()) {
    const char* env = std::getenv("RTCTL_NAMESERVER");
    default_ = env && *env ? env : "localhost:2809";
  }
  // Never hang on a peer that accepts but does not answer; connecting to
  // a host that is down gives up after a few seconds, or the call limit.
  callLimitSeconds = callLimit;
  // Rounds up to whole milliseconds and keeps the result from 1 to 4000000000: 0.0004 s becomes 1,
  // since omniORB takes 0 as no limit at all, and the upper bound fits the 32-bit ULong. The
  // default of 10 s gives 10000 for calls and 5000 for connecting; 2.5 s gives 2500 for both.
  const double ms = std::ceil(callLimit * 1000.0);
  const CORBA::ULong callMs = ms < 1 ? 1 : ms > 4e9 ? 4000000000UL : static_cast<CORBA::ULong>(ms);
  std::vector<std::string> words = {
      "rtctl",
      "-ORBclientCallTimeOutPeriod",
      std::to_string(callMs),
      "-ORBclientConnectTimeOutPeriod",
      std::to_string(std::min<CORBA::ULong>(callMs, 5000)),
      "-ORBendPoint",
      loopbackServer(peerServer.empty() ? default_ : peerServer) ? "giop:tcp:127.0.0.1:" : "giop:tcp::"};
  // The pointers lead into the strings of `words`, so that vector must neither change nor go away
  // before ORB_init returns. The closing null follows the argv convention and is not counted in
  // argc.
  std::vector<char*> argv;
  for (std::string& w : words) {
    argv.push_back(w.data());
  }
  argv.push_back(nullptr);
  int argc = static_cast<int>(words.size());
  orb_ = CORBA::ORB_init(argc, argv.data());
}

Client::~Client() {
  // A destructor must not let an exception out, so failures while the ORB shuts down are dropped.
  try {
    orb_->destroy();
  } catch (...) {
  }
}

// Set up on the first call and kept in poa_; later calls return the same POA. The caller gets a
// borrowed pointer, which the Client goes on owning.
PortableServer::POA_ptr Client::poa() {
  if (CORBA::is_nil(poa_.in())) {
    CORBA::Object_var obj = orb_->resolve_initial_references("RootPOA");
    poa_ = PortableServer::POA::_narrow(obj.in());
    PortableServer::POAManager_var manager = poa_->the_POAManager();
    manager->activate();
  }
  return poa_.in();
}

// Narrowing and _non_existent may both go over the network, so a dead service shows up here and
// not in the first real lookup. The caller owns the returned reference and should hold it in a
// _var.
CosNaming::NamingContext_ptr Client::root(const std::string& server) {
  const std::string what = "the naming service at " + server;
  try {
    CORBA::Object_var obj = orb_->string_to_object(corvena::client::nameServiceUri(server).c_str());
    CosNaming::NamingContext_var ctx = CosNaming::NamingContext::_narrow(obj.in());
    if (CORBA::is_nil(ctx.in())) {
      throw Failure(kUnreachable, "no naming service at " + server);
    }
    if (ctx->_non_existent()) {
      throw Failure(kUnreachable, what + " does not exist");
    }
    return ctx._retn();
  } catch (const CORBA::BAD_PARAM&) {
    // BAD_PARAM, which the ORB raises for a malformed address, has its handler ahead of the
    // general one because it is a CORBA::Exception too; it is a usage error, not an unreachable
    // service.
    throw usage("bad naming service address " + server + " (write HOST:PORT)");
  } catch (const CORBA::Exception& e) {
    if (timedOut(e)) {
      throw lost(what, e);
    }
    throw Failure(kUnreachable,
                  what + " is not reachable (" + std::string(e._name()) + "): is omniNames running there?");
  }
}

// Opens the start context, then lists it recursively through `visit`. A failure to list the start
// context ends the walk, while a failure further down becomes a note on the entry concerned and
// the walk goes on with its neighbours.
std::vector<Binding> Client::walk(const std::string& server, const std::string& start) {
  CosNaming::NamingContext_var top = root(server);
  CosNaming::NamingContext_var ctx = CosNaming::NamingContext::_duplicate(top.in());
  if (!start.empty()) {
    CORBA::Object_var obj;
    try {
      obj = top->resolve(corvena::naming::toName(start));
    } catch (const CosNaming::NamingContext::NotFound&) {
      throw Failure(kNotFound, "nothing bound as " + printable(start) + " in the naming service at " + server);
    } catch (const CORBA::Exception& e) {
      throw lost("the naming service at " + server, e);
    }
    try {
      ctx = CosNaming::NamingContext::_narrow(obj.in());
    } catch (const CORBA::Exception&) {
      // Its object does not answer whether it is a context: an entry, dead
      // or silent, which the caller shows as such.
      ctx = CosNaming::NamingContext::_nil();
    }
    if (CORBA::is_nil(ctx.in())) {
      throw Failure(kNotFound, printable(start) + " is not a naming context");
    }
  }
  // Contexts seen, by where they live and their object key, with the path
  // they were listed under: a context bound twice (or to itself) is listed once.
  std::map<std::string, std::string> seen;
  // Gives "" when the reference has no usable identity. Such a context is neither looked up nor
  // stored in `seen`, so only the depth limit ends a loop through it.
  auto identity = [&](CORBA::Object_ptr obj) -> std::string {
    try {
      CORBA::String_var ior = orb_->object_to_string(obj);
      return objectIdentity(ior.in());
    } catch (const CORBA::Exception&) {
      return "";
    }
  };
  const std::string startShown = start.empty() ? "/" : start + "/";
  if (const std::string id = identity(ctx.in()); !id.empty()) {
    seen[id] = startShown;
  }
  std::vector<Binding> out;
  // The start context has depth 0, so contexts down to depth 15 are opened; one at depth 16 is
  // listed by its own path without its contents.
  constexpr int kMaxDepth = 16;
  std::function<void(CosNaming::NamingContext_ptr, const std::string&, int)> visit =
      [&](CosNaming::NamingContext_ptr c, const std::string& prefix, int depth) {
        std::vector<std::pair<std::string, CosNaming::Binding>> items;
        CosNaming::BindingList_var list;
        CosNaming::BindingIterator_var it;
        // At most 1000 bindings come with the first answer; the rest is fetched through the
        // iterator in blocks of 1000. Everything is copied to `items` first, so the iterator is
        // released before the recursion starts.
        c->list(1000, list.out(), it.out());
        for (;;) {
          for (CORBA::ULong i = 0; i < list->length(); ++i) {
            if (list[i].binding_name.length() == 1) {
              items.emplace_back(corvena::naming::componentText(list[i].binding_name[0]), list[i]);
            }
          }
          if (CORBA::is_nil(it.in()) || !it->next_n(1000, list.out())) {
            break;
          }
        }
        if (!CORBA::is_nil(it.in())) {
          try {
            // The iterator lives in the naming service and stays there until destroyed; a failure
            // to do so does not spoil the listing.
            it->destroy();
          } catch (const CORBA::Exception&) {
          }
        }
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto& [text, b] : items) {
          Binding entry;
          entry.path = prefix + text;
          if (b.binding_type == CosNaming::ncontext) {
            entry.kind = Binding::kContext;
            CosNaming::NamingContext_var sub;
            try {
              CORBA::Object_var obj = c->resolve(b.binding_name);
              sub = CosNaming::NamingContext::_narrow(obj.in());
            } catch (const CORBA::Exception& e) {
              entry.note = silenceText(e);
            }
            // Remembers where this context's entries begin, to tell afterwards whether the visit
            // added any and to put the context's own entry in front of them.
            const std::size_t before = out.size();
            if (!CORBA::is_nil(sub.in()) && depth + 1 < kMaxDepth) {
              const std::string id = identity(sub.in());
              const auto known = id.empty() ? seen.end() : seen.find(id);
              if (known != seen.end()) {
                entry.note = "same context as " + known->second;
              } else {
                // Stored before the descent, so a context that contains itself is recognised while
                // it is still being listed.
                if (!id.empty()) {
                  seen[id] = entry.path + "/";
                }
                try {
                  visit(sub.in(), entry.path + "/", depth + 1);
                } catch (const CORBA::Exception& e) {
                  entry.note = silenceText(e);
                }
              }
            }
            // An empty context, or one not listed, is shown by itself.
            if (out.size() == before || !entry.note.empty()) {
              entry.path += "/";
              // Goes in at `before`, not at the end: if the visit broke off after adding some
              // children, the entry with its note still stands above them.
              out.insert(out.begin() + static_cast<long>(before), std::move(entry));
            }
            continue;
          }
          entry.kind = std::string(b.binding_name[0].kind) == "rtc" ? Binding::kComponent : Binding::kObject;
          try {
            // A failed resolve leaves the reference nil, and the entry is listed all the same.
            entry.ref = c->resolve(b.binding_name);
          } catch (const CORBA::Exception&) {
          }
          out.push_back(std::move(entry));
        }
      };
  try {
    visit(ctx.in(), start.empty() ? "" : start + "/", 0);
  } catch (const CORBA::Exception& e) {
    throw lost("the naming service at " + server, e);
  }
  return out;
}

Binding Client::lookup(const Target& t) {
  const std::string server = serverOf(t);
  if (t.name.empty()) {
    throw usage("a component path is needed, not the naming service root");
  }
  CosNaming::NamingContext_var top = root(server);
  Binding found;
  found.path = t.name;
  try {
    found.ref = top->resolve(corvena::naming::toName(t.name));
  } catch (const CosNaming::NamingContext::NotFound&) {
  } catch (const CosNaming::NamingContext::InvalidName&) {
    throw usage("bad component path " + printable(t.name));
  } catch (const CORBA::Exception& e) {
    throw lost("the naming service at " + server, e);
  }
  // A full path has been tried by now. For "Name0" the wanted text is "Name0.rtc", compared with
  // the last part of each path in the tree, so "host.host_cxt/Name0.rtc" matches. A name with a
  // '/' is not searched for.
  if (CORBA::is_nil(found.ref.in()) && t.name.find('/') == std::string::npos) {
    // A short form: the one component of that name anywhere in the tree.
    const std::string wanted =
        t.name.size() > 4 && t.name.compare(t.name.size() - 4, 4, ".rtc") == 0 ? t.name : t.name + ".rtc";
    std::vector<Binding> matches;
    for (Binding& b : walk(server, "")) {
      const std::size_t slash = b.path.rfind('/');
      if (b.kind != Binding::kContext && b.path.substr(slash == std::string::npos ? 0 : slash + 1) == wanted) {
        matches.push_back(std::move(b));
      }
    }
    if (matches.size() > 1) {
      std::string list;
      for (const Binding& m : matches) {
        list += "\n  " + printable(m.path);
      }
      throw Failure(kNotFound,
                    "the name " + printable(t.name) + " is bound more than once; give the full path:" + list);
    }
    if (matches.size() == 1) {
      // Takes over the full path as well, so messages and Component::path show where the component
      // really is and not the short form typed.
      found = std::move(matches[0]);
    }
  }
  if (CORBA::is_nil(found.ref.in())) {
    throw Failure(kNotFound, "no component " + printable(t.name) + " in the naming service at " + server);
  }
  const std::size_t slash = found.path.rfind('/');
  const std::string last = found.path.substr(slash == std::string::npos ? 0 : slash + 1);
  // resolve returns an object without its binding kind, so the kind is read from the ending of the
  // last path part.
  found.kind =
      last.size() > 4 && last.compare(last.size() - 4, 4, ".rtc") == 0 ? Binding::kComponent : Binding::kObject;
  return found;
}

// lookup only finds the binding; narrowing and the liveness test follow, so the Component returned
// answered a moment ago. `shown` is filled in first because every failure text below uses it.
Component Client::component(const Target& t) {
  Component c;
  c.server = serverOf(t);
  Binding b = lookup(t);
  const std::string path = b.path;
  CORBA::Object_var obj = b.ref;
  c.path = path;
  c.shown = shownPath(c.server, default_, path);
  try {
    c.ref = RTC::RTObject::_narrow(obj.in());
    if (CORBA::is_nil(c.ref.in())) {
      throw Failure(kNotFound, c.shown + " is not an RT component");
    }
    if (c.ref->_non_existent()) {
      throw Failure(kUnreachable, c.shown + " is a dead entry: its object no longer exists");
    }
  } catch (const CORBA::Exception& e) {
    if (timedOut(e)) {
      throw lost(c.shown, e);
    }
    throw Failure(kUnreachable, c.shown + " is a dead entry: its object does not answer (" + std::string(e._name()) +
                                    "); the component or its process is gone");
  }
  return c;
}

std::vector<Component> Client::allComponents(const std::string& server) {
  std::vector<Component> out;
  for (Binding& b : walk(server, "")) {
    if (b.kind != Binding::kComponent) {
      continue;
    }
    Component c;
    c.server = server;
    c.path = b.path;
    c.shown = shownPath(server, default_, b.path);
    try {
      c.ref = RTC::RTObject::_narrow(b.ref.in());
    } catch (const CORBA::Exception&) {
      continue;  // dead entries are skipped
    }
    // Skips objects that are not RT components, and also bindings whose reference walk could not
    // fetch, since narrowing nil gives nil.
    if (!CORBA::is_nil(c.ref.in())) {
      out.push_back(std::move(c));
    }
  }
  return out;
}

std::vector<Port> Client::ports(const Component& c) {
  std::vector<Port> out;
  try {
    RTC::ComponentProfile_var profile = c.ref->get_component_profile();
    const std::string instance(profile->instance_name);
    for (CORBA::ULong i = 0; i < profile->port_profiles.length(); ++i) {
      Port p;
      // A deep copy: the Port must stay usable after the component profile is freed at the end of
      // this function. For the same reason the reference below is duplicated.
      p.profile = profile->port_profiles[i];
      p.fullName = static_cast<const char*>(p.profile.name);
      p.shortName = shortPortName(p.fullName, instance);
      p.portType = nvString(p.profile.properties, "port.port_type");
      p.ref = RTC::PortService::_duplicate(p.profile.port_ref.in());
      out.push_back(std::move(p));
    }
  } catch (const CORBA::Exception& e) {
    throw lost(c.shown, e);
  }
  return out;
}

// Fetches the ports anew on each call and returns the first whose short or full name fits. The
// names passed on the way serve only the failure text.
Port Client::port(const Component& c, const std::string& name) {
  std::vector<Port> all = ports(c);
  std::string names;
  for (Port& p : all) {
    if (p.shortName == name || p.fullName == name) {
      if (CORBA::is_nil(p.ref.in())) {
        throw Failure(kUnreachable, c.shown + ":" + printable(name) + " has no port reference");
      }
      return std::move(p);
    }
    names += (names.empty() ? "" : ", ") + printable(p.shortName);
  }
  throw Failure(kNotFound, "no port " + printable(name) + " on " + c.shown +
                               (names.empty() ? " (it has no ports)" : "; its ports: " + names));
}

// Handles from 1000 up address the participating list: 1002 is its element 2, while 2 is element 2
// of the owned list. cmdCat prints the same numbers.
RTC::ExecutionContext_ptr Client::context(const Component& c, long index) {
  RTC::ExecutionContextList_var list;
  long i = index;
  try {
    if (index >= 1000) {
      list = c.ref->get_participating_contexts();
      i = index - 1000;
    } else {
      list = c.ref->get_owned_contexts();
    }
  } catch (const CORBA::Exception& e) {
    throw lost(c.shown, e);
  }
  if (i < 0 || i >= static_cast<long>(list->length()) || CORBA::is_nil(list[static_cast<CORBA::ULong>(i)])) {
    throw Failure(kNotFound, c.shown + " has no execution context " + std::to_string(index));
  }
  // The list releases its elements when it goes out of scope, so the caller gets a reference of
  // its own to release.
  return RTC::ExecutionContext::_duplicate(list[static_cast<CORBA::ULong>(i)]);
}

}  // namespace rtctl
