#include "corvena/Manipulator.h"

namespace corvena::client {

Manipulator connectManipulator(CORBA::ORB_ptr orb, const std::string& nameserver, const std::string& name,
                               const std::string& clientName) {
  std::string path;
  RTC::RTObject_var rtc = findComponent(orb, nameserver, name, &path);
  Manipulator m = connectManipulator(orb, rtc.in(), clientName);
  m.path = path;
  return m;
}

Manipulator connectManipulator(CORBA::ORB_ptr orb, RTC::RTObject_ptr component, const std::string& clientName) {
  Manipulator m;
  m.component = RTC::RTObject::_duplicate(component);
  ProviderConnection common(orb, component, kCommonPort, clientName);
  ProviderConnection middle(orb, component, kMiddlePort, clientName);
  // The ids are not asked of the providers: one that carries the JARA_ARM
  // module-scoped ids answers the same operations.
  m.common = ManipulatorCommonInterface_Common::_unchecked_narrow(common.provider());
  m.middle = ManipulatorCommonInterface_Middle::_unchecked_narrow(middle.provider());
  return m;
}

}  // namespace corvena::client
