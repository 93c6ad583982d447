/*
 * Receives timed joint values through a data port and prints them to standard output. The port is
 * tied to m_joints, so a read on the port fills that member and the print code takes the time
 * stamp and values from there. The init function registers the factory with a manager; after that
 * the manager creates the component, has it register its port in onInitialize and calls onExecute
 * periodically.
 */
#include "JointPrinter.h"

#include <cstdio>
#include <iostream>
#include <sstream>

namespace {
// Names and values alternate, so entries must be added or removed in pairs. The implementation_id
// is the name that createComponent is given in JointPrinterComp.cpp.
const char* const joint_printer_spec[] = {"implementation_id",
                                          "JointPrinter",
                                          "type_name",
                                          "JointPrinter",
                                          "description",
                                          "Prints the joint positions its in port receives",
                                          "version",
                                          "1.0.0",
                                          "vendor",
                                          "Example",
                                          "category",
                                          "Example",
                                          "activity_type",
                                          "PERIODIC",
                                          "kind",
                                          "DataFlowComponent",
                                          "max_instance",
                                          "1",
                                          "language",
                                          "C++",
                                          "lang_type",
                                          "compile",
                                          ""};
}

JointPrinter::JointPrinter(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager), m_jointsIn("joints", m_joints) {}

RTC::ReturnCode_t JointPrinter::onInitialize() {
  addInPort("joints", m_jointsIn);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t JointPrinter::onExecute(RTC::UniqueId) {
  // Several values may have arrived since the last cycle; the loop prints them one by one until
  // none is new.
  while (m_jointsIn.isNew()) {
    m_jointsIn.read();
    char stamp[32];
    // Nanoseconds are padded to nine digits: 5000000 becomes .005000000, where an unpadded
    // .5000000 would read as half a second.
    std::snprintf(stamp, sizeof stamp, "%u.%09u", static_cast<unsigned>(m_joints.tm.sec),
                  static_cast<unsigned>(m_joints.tm.nsec));
    std::ostringstream line;
    line << getInstanceName() << ": " << stamp << " [";
    for (CORBA::ULong i = 0; i < m_joints.data.length(); ++i) {
      line << (i ? ", " : "") << m_joints.data[i];
    }
    line << "]\n";
    std::cout << line.str() << std::flush;
  }
  return RTC::RTC_OK;
}

extern "C" void JointPrinterInit(RTC::Manager* manager) {
  coil::Properties profile(joint_printer_spec);
  manager->registerFactory(profile, RTC::Create<JointPrinter>, RTC::Delete<JointPrinter>);
}
