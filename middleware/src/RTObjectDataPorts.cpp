// The component's data-port registration.
#include <rtm/InPortBase.h>
#include <rtm/OutPortBase.h>
#include <rtm/RTObject.h>

#include <iostream>
#include <string>

namespace RTC {
namespace {
// A null or empty name asks for nothing and counts as a match. The result reports a mismatch to
// the caller; the port itself is left unchanged either way.
bool nameMatches(const char* name, const PortBase& port) {
  if (name != nullptr && name[0] != '\0' && port.getShortName() != name) {
    std::cerr << "rtm: data port '" << port.getShortName() << "' added as '" << name << "': the port keeps its own name"
              << std::endl;
    return false;
  }
  return true;
}
}  // namespace

bool RTObject_impl::addInPort(const char* name, InPortBase& inport) {
  // The result is not used, so a differing name costs a line on stderr and the port still goes to
  // addPort.
  nameMatches(name, inport);
  return addPort(static_cast<PortBase&>(inport));
}

bool RTObject_impl::addOutPort(const char* name, OutPortBase& outport) {
  nameMatches(name, outport);
  return addPort(static_cast<PortBase&>(outport));
}

bool RTObject_impl::removeInPort(InPortBase& inport) { return removePort(static_cast<PortBase&>(inport)); }

bool RTObject_impl::removeOutPort(OutPortBase& outport) { return removePort(static_cast<PortBase&>(outport)); }
}  // namespace RTC
