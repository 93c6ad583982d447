// TessmarkRTCComp: runs the operation-command component TessmarkRTC in a
// stand-alone RT-middleware manager. Every argument goes to the manager.
#include <rtm/Manager.h>

#include <iostream>

#include "CallLimits.h"
#include "OneComponent.h"
#include "OperationHelp.h"
#include "TessmarkRTCInit.h"

namespace {

// Prints the help text and returns; ending the program is left to the caller. The longest motion
// and the list of program lines are fetched from corvena::opcall when the text is printed. The
// other defaults in parentheses (program.txt, on, 10, auto) are written out here and repeat those
// of kProfile in TessmarkRTC.cpp, so a change there needs one here too.
void usage(const char* program) {
  std::cout << "Usage: " << program << " [manager options]\n"
            << "Runs the operation-command component TessmarkRTC in its own RT-middleware manager\n"
            << "until the manager is shut down (Ctrl-C). Every argument goes to the manager:\n"
            << "  -f FILE        configuration file; without -f the first of $RTC_MANAGER_CONFIG,\n"
            << "                 ./rtc.conf, /etc/rtc.conf, /etc/rtc/rtc.conf, /usr/local/etc/rtc.conf,\n"
            << "                 /usr/local/etc/rtc/rtc.conf that exists (none is fine)\n"
            << "  -o key:value   one configuration value, overriding the file (repeatable),\n"
            << "                 e.g. -o corba.nameservers:localhost:2809\n"
            << "  -i             a missing -f FILE is no error\n"
            << "  -a             no manager servant\n"
            << "  -p PORT        CORBA endpoint port\n"
            << "  -d             master manager\n"
            << "Component parameters (conf.default.<name>, or in the manager's configuration\n"
            << "OperationCommand.TessmarkRTC.conf.default.<name>):\n"
            << "  program_file   program run on activation, one operation per line (program.txt)\n"
            << "  stop_on_error  on: stop at the first failed operation; off: go on (on)\n"
            << "  call_timeout   seconds a call that does not move the arm may take (10)\n"
            << "  move_timeout   seconds a move may take, which a component in classic mode answers\n"
            << "                 at the end of its motion (auto: the longest motion of any of the\n"
            << "                 suite's arms, " << corvena::opcall::limitText(corvena::opcall::moveLimit("", 0))
            << ", plus call_timeout)\n"
            << "A call past its limit fails its line, saying which port did not answer in how long.\n"
            << "Connect its ports ManipulatorCommonInterface_Common and ManipulatorCommonInterface_Middle\n"
            << "to a manipulator component, then activate it.\n"
            << "It listens on every network interface unless told otherwise:\n"
            << "-o corba.endpoints:127.0.0.1 keeps it on loopback. SIGINT or SIGTERM ends it,\n"
            << "unbinding its names.\n"
            << "\nProgram lines ('#' starts a comment, blank lines are skipped):\n"
            << corvena::opcall::operationHelp();
}

}  // namespace

// Describes the component in a OneComponent and leaves the rest to runOneComponent, whose result
// becomes the exit status. The arguments are passed on as they came.
int main(int argc, char** argv) {
  corvena::launch::OneComponent what;
  what.program = "TessmarkRTCComp";
  // The same string as implementation_id and type_name in the profile that TessmarkRTCInit
  // registers, and part of the OperationCommand.TessmarkRTC keys in the help; change them
  // together.
  what.type = "TessmarkRTC";
  // Handed over as a function and not called here: it registers the component's factory and needs
  // a manager for that, which main does not create itself.
  what.init = TessmarkRTCInit;
  what.usage = usage;
  // "-h" is no help here: every argument but "--help" (which the manager
  // would ignore) goes to the manager.
  what.dashHIsHelp = false;
  return corvena::launch::runOneComponent(argc, argv, what);
}
