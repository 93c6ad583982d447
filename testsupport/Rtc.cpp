/*
 * Gives process tests a naming service of their own and short calls for finding, connecting and
 * switching components. NameService starts omniNames as a child process and is ready once its root
 * context answers. Lookups then go from a text name through toName() and root() to an object
 * reference, and waitForComponent() polls that path until a component can be narrowed. The port
 * and state helpers work on the component reference this yields. Object references returned by
 * these helpers belong to the caller, except the one from orb().
 */
#include "corvena/testsupport/Rtc.h"

#include <stdexcept>

namespace corvena::testsupport {

CORBA::ORB_ptr orb() {
  // The static _var keeps the ORB for the whole process and initialises it once, even with several
  // threads calling; callers get a borrowed pointer they must not release.
  static CORBA::ORB_var the = [] {
    int argc = 1;
    static char arg0[] = "corvena_test";
    static char* argv[] = {arg0, nullptr};
    return CORBA::ORB_init(argc, argv);
  }();
  return the.in();
}

// Splits at each slash, and each part at its last dot: "a.b.rtc/c" gives id "a.b" with kind "rtc",
// then id "c" with an empty kind. Empty text still yields one component with an empty id.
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

// Each attempt takes a new port and starts a new omniNames in the same folder. A child that failed
// is stopped by its destructor at the end of the loop body, before the next one starts.
NameService::NameService(CORBA::ORB_ptr client) : orb_(CORBA::ORB::_duplicate(client)), dir_("corvena-names") {
  // A port found free may be taken before omniNames binds it: a few tries.
  for (int attempt = 0; attempt < 5 && !process_; ++attempt) {
    port_ = freePort();
    auto p = std::make_unique<Process>(
        "/usr/bin/omniNames",
        std::vector<std::string>{"-start", std::to_string(port_), "-always", "-datadir", dir_.path(), "-errlog",
                                 dir_.file("errlog"), "-ORBendPoint", "giop:tcp:127.0.0.1:" + std::to_string(port_)},
        dir_.path(), dir_.file("omniNames"));
    // A child that has exited also ends the wait, so a lost port costs no full timeout. That is
    // why running() is asked again below before the process is kept.
    const bool up = waitFor([&] {
      if (!p->running()) {
        return true;
      }
      try {
        CosNaming::NamingContext_var ctx = root();
        return !CORBA::is_nil(ctx.in());
      } catch (const CORBA::Exception&) {
        return false;
      }
    });
    if (up && p->running()) {
      process_ = std::move(p);
    }
  }
  if (!process_) {
    throw std::runtime_error("omniNames did not start (logs in " + dir_.path() + ")");
  }
}

// Members go in reverse order: process_ stops omniNames first, and only then does dir_ remove the
// folder it writes to.
NameService::~NameService() = default;

CosNaming::NamingContext_ptr NameService::root() {
  const std::string uri = "corbaloc:iiop:" + address() + "/NameService";
  CORBA::Object_var obj = orb_->string_to_object(uri.c_str());
  return CosNaming::NamingContext::_narrow(obj.in());
}

// Any CORBA exception becomes nil, so an unbound name and a server that does not answer look the
// same to the caller.
CORBA::Object_ptr NameService::resolve(const std::string& name) {
  try {
    CosNaming::NamingContext_var ctx = root();
    if (CORBA::is_nil(ctx.in())) {
      return CORBA::Object::_nil();
    }
    return ctx->resolve(toName(name));
  } catch (const CORBA::Exception&) {
    return CORBA::Object::_nil();
  }
}

bool NameService::bound(const std::string& name) {
  CORBA::Object_var o = resolve(name);
  return !CORBA::is_nil(o.in());
}

RTC::RTObject_ptr waitForComponent(NameService& names, const std::string& name, double seconds) {
  RTC::RTObject_var rtc;
  waitFor(
      [&] {
        CORBA::Object_var obj = names.resolve(name);
        if (CORBA::is_nil(obj.in())) {
          return false;
        }
        // Narrowing may have to call the component itself, which can throw while it is bound but
        // not yet serving; that counts as not ready and polling goes on.
        try {
          rtc = RTC::RTObject::_narrow(obj.in());
        } catch (const CORBA::Exception&) {
          return false;
        }
        return !CORBA::is_nil(rtc.in());
      },
      seconds);
  return rtc._retn();
}

RTC::PortService_ptr findPort(RTC::RTObject_ptr rtc, const std::string& shortName) {
  RTC::ComponentProfile_var profile = rtc->get_component_profile();
  // For instance "Arm0" and short name "in" the port looked for is "Arm0.in".
  const std::string wanted = std::string(profile->instance_name) + "." + shortName;
  RTC::PortServiceList_var ports = rtc->get_ports();
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    RTC::PortProfile_var p = ports[i]->get_port_profile();
    if (wanted == static_cast<const char*>(p->name)) {
      // The list releases its references on return, so the caller needs one of its own.
      return RTC::PortService::_duplicate(ports[i]);
    }
  }
  return RTC::PortService::_nil();
}

RTC::ReturnCode_t connectPorts(RTC::PortService_ptr first, RTC::PortService_ptr second, const std::string& name) {
  RTC::ConnectorProfile prof;
  prof.name = CORBA::string_dup(name.c_str());
  prof.connector_id = CORBA::string_dup("");
  prof.ports.length(2);
  // The profile releases its elements when it goes away; duplicating leaves the caller's
  // references intact.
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
  // Without an owned context there is nothing to call, and the error is answered locally.
  if (ecs->length() == 0) {
    return RTC::PRECONDITION_NOT_MET;
  }
  return ecs[0]->activate_component(rtc);
}

RTC::ReturnCode_t reset(RTC::RTObject_ptr rtc) {
  RTC::ExecutionContextList_var ecs = rtc->get_owned_contexts();
  if (ecs->length() == 0) {
    return RTC::PRECONDITION_NOT_MET;
  }
  return ecs[0]->reset_component(rtc);
}

RTC::LifeCycleState stateOf(RTC::RTObject_ptr rtc) {
  RTC::ExecutionContextList_var ecs = rtc->get_owned_contexts();
  if (ecs->length() == 0) {
    return RTC::CREATED_STATE;
  }
  return ecs[0]->get_component_state(rtc);
}

}  // namespace corvena::testsupport
