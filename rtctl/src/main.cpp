// rtctl: the RT system tools in one command.
#include <iostream>
#include <map>

#include "Commands.h"

namespace rtctl {
void blockStopSignals();
}

namespace {

using namespace rtctl;

// The stream is a parameter because requested help goes to standard output with status 0, while a
// call without a command gets the same text on standard error with kUsage.
void printUsage(std::ostream& out) {
  out << "Usage: rtctl [-n HOST:PORT] [--call-timeout SECONDS] COMMAND [ARGS...]\n"
         "       rtctl COMMAND --help\n"
         "\n"
         "The RT system tools: browse the naming service, connect ports, change\n"
         "execution states and configuration, print data, save and bring up whole\n"
         "systems. Works with any RT component on the wire.\n"
         "\n"
         "Commands:\n";
  for (const CommandHelp& c : commandHelp()) {
    // Pads names to 12 columns: ls gets 10 blanks, disconnect 2. A name must not be longer than 12
    // characters, because the subtraction is unsigned and would wrap.
    out << "  " << c.name << std::string(12 - std::string(c.name).size(), ' ') << c.summary << "\n";
  }
  out << "\n"
         "Paths, as rtshell writes them:\n"
         "  /HOST:PORT/host.host_cxt/Name0.rtc   in the naming service at HOST:PORT\n"
         "  host.host_cxt/Name0.rtc              in the default naming service\n"
         "  Name0 or Name0.rtc                   the one component of that name there\n"
         "  /                                    the root of the default naming service\n"
         "  PATH:PORT                            a port (its short name or Name0.PORT)\n"
         "\n"
         "Options:\n"
         "  -n HOST:PORT   default naming service (else $RTCTL_NAMESERVER, else\n"
         "                 localhost:2809); a corbaloc: URI works too\n"
         "  --call-timeout SECONDS\n"
         "                 the time limit of every call rtctl makes (default 10; no\n"
         "                 rtctl call moves an arm). Past it rtctl exits 4 saying\n"
         "                 which component, port or naming service did not answer;\n"
         "                 ls marks such an entry 'no answer' and lists the rest\n"
         "  -h, --help     this text\n"
         "\n"
         "Exit status: 0 done, 1 refused (or a state not reached in time), 2 usage\n"
         "error, 3 not found (name, port, context, set, parameter, file), 4 no answer\n"
         "(naming service unreachable, dead entry, no answer within the call time\n"
         "limit, call failed).\n";
}

}  // namespace

// Reads the global options, finds the command, answers help requests, and only then builds the
// Client and hands over the remaining arguments. The command's return value or the code of its
// Failure becomes the exit status.
int main(int argc, char** argv) {
  Args all(argv + 1, argv + argc);
  std::string server;
  double callLimit = kDefaultCallLimit;
  std::size_t i = 0;
  // Stops at the first word that is not an option, which is the command; options after it belong
  // to the command. Words are handled from left to right, so --help wins over a bad option behind
  // it.
  for (; i < all.size(); ++i) {
    if (all[i] == "-h" || all[i] == "--help") {
      printUsage(std::cout);
      return kDone;
    }
    if (all[i] == "-n") {
      // An empty value is refused because an empty server string means that no -n was given.
      if (i + 1 >= all.size() || all[i + 1].empty()) {
        std::cerr << "rtctl: -n needs HOST:PORT\n";
        return kUsage;
      }
      // Steps onto the value here; the loop's own increment then moves past it.
      server = all[++i];
    } else if (all[i] == "--call-timeout") {
      // Caught on the spot, as the handlers at the end of main name a command, and none is known
      // yet.
      try {
        if (i + 1 >= all.size()) {
          throw usage("--call-timeout needs SECONDS");
        }
        callLimit = positiveNumber(all[++i], "the call time limit");
        if (callLimit > kMaxCallLimit) {
          throw usage("the call time limit is at most " + std::to_string(static_cast<int>(kMaxCallLimit)) +
                      " seconds, not " + all[i]);
        }
      } catch (const Failure& f) {
        std::cerr << "rtctl: " << f.what() << std::endl;
        return kUsage;
      }
    } else if (all[i].size() > 1 && all[i][0] == '-') {
      std::cerr << "rtctl: unknown option " << all[i] << " (rtctl --help lists the options)\n";
      return kUsage;
    } else {
      break;
    }
  }
  if (i >= all.size()) {
    printUsage(std::cerr);
    return kUsage;
  }
  const std::string name = all[i];
  const Args args(all.begin() + static_cast<long>(i) + 1, all.end());
  // Unknown names are turned away before any connection is made.
  const CommandHelp* help = findCommand(name);
  if (!help) {
    std::cerr << "rtctl: unknown command " << name << " (rtctl --help lists them)\n";
    return kUsage;
  }
  // Help is answered before the Client exists, so it works with no naming service running.
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      std::cout << help->help;
      return kDone;
    }
  }
  // A new command needs an entry both here and in the table that findCommand searches. With only
  // the latter, at() below throws std::out_of_range, which neither handler catches.
  static const std::map<std::string, int (*)(Client&, const Args&)> commands = {
      {"ls", cmdLs},
      {"cat", cmdCat},
      {"connect", cmdConnect},
      {"disconnect", cmdDisconnect},
      {"activate", cmdActivate},
      {"deactivate", cmdDeactivate},
      {"reset", cmdReset},
      {"exit", cmdExit},
      {"conf", cmdConf},
      {"print", cmdPrint},
      {"save", cmdSave},
      {"up", cmdUp},
  };
  // Stays empty for every command but print.
  std::string peer;
  if (name == "print") {
    blockStopSignals();  // before the ORB's threads exist, so they inherit it
    for (const std::string& a : args) {
      if (!a.empty() && a[0] == '/') {
        // Takes the server part of the first argument that starts with a slash: /h:2809/C.rtc:out
        // gives h:2809. Without a second slash the rest of the argument is taken.
        peer = a.substr(1, a.find('/', 1) == std::string::npos ? std::string::npos : a.find('/', 1) - 1);
        break;
      }
    }
  }
  try {
    // Built inside the try so that a Failure while connecting is reported in the same form as one
    // from the command.
    Client client(server, peer, callLimit);
    return commands.at(name)(client, args);
  } catch (const Failure& f) {
    std::cerr << "rtctl " << name << ": " << f.what() << std::endl;
    if (f.code() == kUsage) {
      std::cerr << "(rtctl " << name << " --help shows the usage)" << std::endl;
    }
    return f.code();
  } catch (const CORBA::Exception& e) {
    // The commands turn many CORBA exceptions into a Failure themselves; one that still gets here
    // is reported by its short name and counts as no answer.
    std::cerr << "rtctl " << name << ": CORBA exception " << e._name() << std::endl;
    return kUnreachable;
  }
}
