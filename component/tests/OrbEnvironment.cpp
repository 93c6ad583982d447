/*
 * Makes one ORB before the tests and destroys it after them; without activatePoa, poa() stays nil.
 * GoogleTest owns the registered environment, so callers must not delete it.
 */
#include "OrbEnvironment.h"

namespace corvena::testing {

void OrbEnvironment::SetUp() {
  int argc = 0;
  orb_ = CORBA::ORB_init(argc, nullptr);
  if (activatePoa_) {
    poa_ = PortableServer::POA::_narrow(CORBA::Object_var(orb_->resolve_initial_references("RootPOA")));
    PortableServer::POAManager_var(poa_->the_POAManager())->activate();
  }
}

void OrbEnvironment::TearDown() { orb_->destroy(); }

const OrbEnvironment& addOrbEnvironment(bool activatePoa) {
  return *static_cast<OrbEnvironment*>(::testing::AddGlobalTestEnvironment(new OrbEnvironment(activatePoa)));
}

}  // namespace corvena::testing
