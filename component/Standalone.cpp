/*
 * Runs one component as a program of its own. runStandalone fills a launch::OneComponent with the
 * type, the init function and two callbacks, then hands control to launch::runOneComponent, whose
 * result it returns. The callbacks get the type and program name through two file-level variables,
 * which are set before anything else.
 */
#include <iostream>
#include <string>

#include "ComponentModule.h"
#include "ManagerLaunch.h"
#include "OneComponent.h"

namespace corvena::component {

namespace {
using launch::kOnOpenRtm;

// Holds the caller's pointer, not a copy, so that string must outlive each use by usage().
const char* componentType = nullptr;
// what.program points into this string, so it must not change while runOneComponent runs.
std::string program;  // "<type>Comp"

// Activates the component in its own execution context.
bool activateInOwnContext(RTC::RTObject_impl* comp) {
  try {
    RTC::ExecutionContextList_var contexts = comp->get_owned_contexts();
    // An empty list or a nil first entry leaves nothing to activate. Only the first context is
    // used.
    if (contexts->length() == 0 || CORBA::is_nil(contexts[0])) {
      return false;
    }
    // The _var releases one reference at scope end, and _duplicate supplies it.
    RTC::RTObject_var self = RTC::RTObject::_duplicate(comp->getObjRef());
    return contexts[0]->activate_component(self.in()) == RTC::RTC_OK;
  } catch (const CORBA::Exception&) {
    // A CORBA failure counts as not activated, so created() prints its warning instead of letting
    // the exception out of the callback.
    return false;
  }
}

void created(RTC::RTObject_impl* comp) {
  // OpenRTM-aist's providers answer only while the component is active.
  if (kOnOpenRtm && !activateInOwnContext(comp)) {
    // A failed activation is only reported; the component is neither deleted nor tried again here.
    std::cerr << program << ": the component could not be activated; its services answer only"
              << " once it is active" << std::endl;
  }
}

void usage(const char* argv0) {
  std::cout << "Usage: " << argv0 << " [--instance-name NAME] [-f FILE] [-o key:value]... [-i] [-a] [-p PORT] [-d]\n"
            << "Runs one " << componentType << " component in its own RT-middleware manager.\n"
            << launch::kInstanceNameHelp
            << "  -f FILE        configuration file; without -f the first of $RTC_MANAGER_CONFIG,\n"
            << "                 ./rtc.conf, /etc/rtc.conf, /etc/rtc/rtc.conf, /usr/local/etc/rtc.conf,\n"
            << "                 /usr/local/etc/rtc/rtc.conf that exists (none is fine)\n"
            << "  -o key:value   sets one configuration value, overriding the file (repeatable),\n"
            << "                 e.g. -o corba.nameservers:localhost:2809\n"
            << "  -i             a missing -f FILE is no error\n"
            << "  -a             no manager servant\n"
            << "  -p PORT        CORBA endpoint port\n"
            << "  -d             master manager\n"
            << "The component listens on every network interface unless told otherwise:\n"
            << "-o corba.endpoints:127.0.0.1 keeps it on loopback.\n"
            << "In classic mode (the default) the simulator of the model must run from a folder\n"
            << "two levels below the one this program runs two levels below (they meet at\n"
            << "../../Info.dat); in live mode the folders do not matter.\n"
            << "A further arm of the model: its simulator started with --name left (from a\n"
            << "common folder of its own), and this program with\n"
            << "  --instance-name left -o IndustrialRobot.left.conf.default.simulator:left\n";
  if (kOnOpenRtm) {
    std::cout << "Built on OpenRTM-aist: the component is activated at start, since its services\n"
              << "answer only while it is active.\n";
  }
  std::cout << "SIGINT or SIGTERM deletes the component, unbinds its names and ends with status 0.\n";
}
}  // namespace

int runStandalone(int argc, char** argv, void (*init)(RTC::Manager*), const char* typeName) {
  componentType = typeName;
  // Must be set before what.program takes its c_str() below, since a later assignment could move
  // the characters.
  program = std::string(typeName) + "Comp";
  launch::OneComponent what;
  what.program = program.c_str();
  what.type = typeName;
  what.init = init;
  what.usage = usage;
  what.created = created;
  what.exitOnCreateFailure = true;
  what.instanceNameOption = true;
  return launch::runOneComponent(argc, argv, what);
}

}  // namespace corvena::component
