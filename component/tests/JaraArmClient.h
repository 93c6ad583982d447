// A client built from the module-scoped (JARA_ARM) spelling of the
// manipulator interfaces, kept in its own file so its types never meet the
// global-scope ones.
#pragma once

#include <omniORB4/CORBA.h>

#include <string>

struct JaraArmResult {
  bool narrowed = false;
  int servoId = 99;
  std::string servoComment;
  unsigned homeLength = 0;
  std::string manufacturer;
};

// Narrows the two providers with the module-scoped stubs, then calls servoON,
// setHome (1..6), getHome and getManipInfo through them.
JaraArmResult callThroughModuleScopedStubs(CORBA::Object_ptr common, CORBA::Object_ptr middle);
