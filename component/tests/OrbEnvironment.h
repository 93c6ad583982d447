// The test program's ORB: made before the first test, destroyed after the last.
#pragma once

#include <gtest/gtest.h>
#include <omniORB4/CORBA.h>

namespace corvena::testing {

class OrbEnvironment : public ::testing::Environment {
 public:
  // With `activatePoa`, the root POA is resolved and its manager activated,
  // for servants in this process.
  explicit OrbEnvironment(bool activatePoa) : activatePoa_(activatePoa) {}

  void SetUp() override;
  void TearDown() override;

  CORBA::ORB_ptr orb() const { return orb_.in(); }
  PortableServer::POA_ptr poa() const { return poa_.in(); }

 private:
  bool activatePoa_;
  CORBA::ORB_var orb_;
  PortableServer::POA_var poa_;
};

// Registers one with GoogleTest; it lives until the program ends.
const OrbEnvironment& addOrbEnvironment(bool activatePoa = false);

}  // namespace corvena::testing
