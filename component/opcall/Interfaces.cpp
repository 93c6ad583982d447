/*
 * Gives each interface its printed name and stops a call on a nil reference with an error that
 * carries this name. A reference that is not nil comes back as the same pointer without a
 * duplicate, so ownership stays with the caller.
 */
#include "Interfaces.h"

#include <string>

#include "UsageError.h"

namespace corvena::opcall {

const char* interfaceName(Interface i) {
  return i == Interface::middle ? "ManipulatorCommonInterface_Middle" : "ManipulatorCommonInterface_Common";
}

ManipulatorCommonInterface_Common_ptr needCommon(ManipulatorCommonInterface_Common_ptr c) {
  if (CORBA::is_nil(c)) {
    throw UsageError(std::string("no ") + interfaceName(Interface::common) + " reference");
  }
  return c;
}

ManipulatorCommonInterface_Middle_ptr needMiddle(ManipulatorCommonInterface_Middle_ptr m) {
  if (CORBA::is_nil(m)) {
    throw UsageError(std::string("no ") + interfaceName(Interface::middle) + " reference");
  }
  return m;
}

}  // namespace corvena::opcall
