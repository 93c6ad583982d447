// One call from a naming path to a manipulator component's two service
// providers, as a plain client reaches them.
#pragma once

#include <string>

#include "ComponentFinder.h"
#include "ManipulatorCommonInterface_Common.hh"
#include "ManipulatorCommonInterface_MiddleLevel.hh"

namespace corvena::client {

// The ports' names and their provided interfaces' type names.
constexpr const char* kCommonPort = "ManipulatorCommonInterface_Common";
constexpr const char* kMiddlePort = "ManipulatorCommonInterface_Middle";

struct Manipulator {
  std::string path;  // the naming path found, e.g. "myhost.host_cxt/CorvenaRTC_6Axes0.rtc"
  RTC::RTObject_var component;
  ManipulatorCommonInterface_Common_var common;
  ManipulatorCommonInterface_Middle_var middle;
};

// Finds `name` in the naming service at `nameserver` ("host", "host:port"
// with 2809 as the default port, or a corbaloc:/corbaname: URI): a full path
// ("myhost.host_cxt/CorvenaRTC_6Axes0.rtc") or an instance name bound once
// anywhere in the tree ("CorvenaRTC_6Axes0"). Then, for each of the two
// service ports, connects a connector listing only that port, takes the
// provider's reference from the connector's properties and disconnects again
// (the provider stays usable; nothing is left connected). `clientName` names
// the connectors while they exist.
// Throws NotFound (naming service unreachable, name unknown or ambiguous,
// component not answering, a port missing or refusing).
Manipulator connectManipulator(CORBA::ORB_ptr orb, const std::string& nameserver, const std::string& name,
                               const std::string& clientName = "corvena_client");

// The same for a component already found (findComponent).
Manipulator connectManipulator(CORBA::ORB_ptr orb, RTC::RTObject_ptr component,
                               const std::string& clientName = "corvena_client");

}  // namespace corvena::client
