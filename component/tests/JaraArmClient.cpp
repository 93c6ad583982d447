/*
 * Calls both manipulator interfaces through the JARA_ARM stubs and copies the outcomes into a
 * plain struct, so that no stub type reaches the caller.
 */
#include "JaraArmClient.h"

#include "JaraArmManipulator.hh"

JaraArmResult callThroughModuleScopedStubs(CORBA::Object_ptr common, CORBA::Object_ptr middle) {
  JaraArmResult r;
  JARA_ARM::ManipulatorCommonInterface_Common_var c = JARA_ARM::ManipulatorCommonInterface_Common::_narrow(common);
  JARA_ARM::ManipulatorCommonInterface_Middle_var m = JARA_ARM::ManipulatorCommonInterface_Middle::_narrow(middle);
  r.narrowed = !CORBA::is_nil(c) && !CORBA::is_nil(m);
  if (!r.narrowed) {
    return r;
  }
  JARA_ARM::RETURN_ID_var id = c->servoON();
  r.servoId = id->id;
  // The text is copied because assigning id again below frees the struct that holds it.
  r.servoComment = static_cast<const char*>(id->comment);
  JARA_ARM::JointPos home;
  home.length(6);
  for (CORBA::ULong i = 0; i < 6; ++i) {
    home[i] = i + 1;
  }
  id = m->setHome(home);
  JARA_ARM::JointPos_var back;
  id = m->getHome(back.out());
  // The length is that of the home read back, 6 if the one just set was kept.
  r.homeLength = back->length();
  JARA_ARM::ManipInfo_var info;
  id = c->getManipInfo(info.out());
  r.manufacturer = static_cast<const char*>(info->manufactur);
  return r;
}
