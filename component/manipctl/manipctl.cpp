// manipctl: calls the operations of a manipulator component from the command line.
#include <omniORB4/CORBA.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ComponentFinder.h"
#include "OperationCall.h"

namespace {

enum Exit { kOk = 0, kIdNotZero = 1, kUsage = 2, kNotFound = 3, kCallFailed = 4 };

void usage(std::ostream& out) {
  out << "Usage: manipctl [-n HOST:PORT] COMPONENT OPERATION [ARGS...] [-- OPERATION [ARGS...]]...\n"
         "       manipctl [-n HOST:PORT] COMPONENT -f FILE\n"
         "       manipctl [-n HOST:PORT] --list\n"
         "\n"
         "Finds COMPONENT in the naming service, connects to its two service ports,\n"
         "calls the operations in order and prints every result.\n"
         "\n"
         "  COMPONENT            a naming path such as myhost.host_cxt/CorvenaRTC_6Axes0.rtc,\n"
         "                       or an instance name (CorvenaRTC_6Axes0), searched in the tree\n"
         "  -n, --nameserver H   naming service: host, host:port or a corbaloc URI\n"
         "                       (default localhost:2809)\n"
         "  -f, --file FILE      operations from FILE, one per line ('-' reads standard input;\n"
         "                       '#' starts a comment)\n"
         "  -k, --keep-going     go on after an operation that did not answer id 0\n"
         "  -l, --list           list the components bound in the naming service\n"
         "  -h, --help           this text\n"
         "\n"
         "Exit status: 0 every operation answered id 0; 1 an operation answered another id;\n"
         "2 usage error; 3 naming service, component or port not found; 4 a call failed\n"
         "with a CORBA exception (for example BAD_PARAM for a too-short sequence).\n"
         "\n"
         "Operations:\n"
      << corvena::opcall::operationHelp();
}

struct Options {
  std::string nameserver = "localhost:2809";
  std::string component;
  std::string file;
  bool keepGoing = false;
  bool list = false;
  std::vector<std::string> lines;
};

// Exits with kUsage on a bad command line.
Options parseOptions(int argc, char** argv) {
  Options o;
  std::vector<std::string> rest;
  int i = 1;
  auto need = [&](const std::string& opt) -> std::string {
    if (i + 1 >= argc) {
      std::cerr << "manipctl: " << opt << " needs a value\n";
      std::exit(kUsage);
    }
    return argv[++i];
  };
  for (; i < argc; ++i) {
    const std::string a = argv[i];
    if (!rest.empty()) {
      rest.push_back(a);  // everything after the component belongs to the operations
    } else if (a == "-h" || a == "--help") {
      usage(std::cout);
      std::exit(kOk);
    } else if (a == "-n" || a == "--nameserver") {
      o.nameserver = need(a);
    } else if (a == "-f" || a == "--file") {
      o.file = need(a);
    } else if (a == "-k" || a == "--keep-going") {
      o.keepGoing = true;
    } else if (a == "-l" || a == "--list") {
      o.list = true;
    } else if (a.size() > 1 && a[0] == '-' && o.component.empty()) {
      std::cerr << "manipctl: unknown option " << a << " (see --help)\n";
      std::exit(kUsage);
    } else if (o.component.empty()) {
      o.component = a;
      rest.push_back("");  // marks the start of the operations
    }
  }
  if (o.list) {
    return o;
  }
  if (o.component.empty()) {
    std::cerr << "manipctl: no component given (see --help)\n";
    std::exit(kUsage);
  }
  std::string line;
  for (std::size_t k = 1; k < rest.size(); ++k) {
    if (rest[k] == "--") {
      if (!line.empty()) o.lines.push_back(line);
      line.clear();
    } else if (rest[k] == "-f" || rest[k] == "--file") {
      if (k + 1 >= rest.size()) {
        std::cerr << "manipctl: " << rest[k] << " needs a value\n";
        std::exit(kUsage);
      }
      o.file = rest[++k];
    } else {
      line += (line.empty() ? "" : " ") + rest[k];
    }
  }
  if (!line.empty()) o.lines.push_back(line);
  if (!o.file.empty()) {
    std::stringstream text;
    if (o.file == "-") {
      text << std::cin.rdbuf();
    } else {
      std::ifstream in(o.file);
      if (!in) {
        std::cerr << "manipctl: cannot read " << o.file << "\n";
        std::exit(kUsage);
      }
      text << in.rdbuf();
    }
    for (const auto& pl : corvena::opcall::programLines(text.str())) {
      o.lines.push_back(pl.text);
    }
  }
  if (o.lines.empty()) {
    std::cerr << "manipctl: no operation given (see --help)\n";
    std::exit(kUsage);
  }
  for (const std::string& l : o.lines) {
    try {
      corvena::opcall::checkLine(l);
    } catch (const corvena::opcall::UsageError& e) {
      std::cerr << "manipctl: " << l << ": " << e.what() << "\n";
      std::exit(kUsage);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parseOptions(argc, argv);
  int orbArgc = 1;
  char orbName[] = "manipctl";
  char* orbArgv[] = {orbName, nullptr};
  CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, orbArgv);
  omniORB::setClientCallTimeout(0);  // motions run as long as they run
  int status = kOk;
  try {
    if (o.list) {
      for (const std::string& p : corvena::manipctl::listComponents(orb, o.nameserver)) {
        std::cout << p << "\n";
      }
      orb->destroy();
      return kOk;
    }
    std::string path;
    RTC::RTObject_var rtc = corvena::manipctl::findComponent(orb, o.nameserver, o.component, &path);
    corvena::manipctl::ProviderConnection common(orb, rtc, "ManipulatorCommonInterface_Common", "manipctl");
    corvena::manipctl::ProviderConnection middle(orb, rtc, "ManipulatorCommonInterface_Middle", "manipctl");
    ManipulatorCommonInterface_Common_var commonRef =
        ManipulatorCommonInterface_Common::_unchecked_narrow(common.provider());
    ManipulatorCommonInterface_Middle_var middleRef =
        ManipulatorCommonInterface_Middle::_unchecked_narrow(middle.provider());
    for (const std::string& line : o.lines) {
      try {
        const auto r = corvena::opcall::callOperation(commonRef, middleRef, line);
        std::cout << r.text << std::flush;
        if (r.id != 0 && status == kOk) {
          status = kIdNotZero;
        }
        if (r.id != 0 && !o.keepGoing) {
          break;
        }
      } catch (const CORBA::SystemException& e) {
        std::cout << corvena::opcall::splitWords(line)[0] << ": failed: " << e._name() << " (minor "
                  << e.minor() << ")\n";
        status = kCallFailed;
        if (!o.keepGoing) {
          break;
        }
      } catch (const CORBA::Exception& e) {
        std::cout << corvena::opcall::splitWords(line)[0] << ": failed: " << e._name() << "\n";
        status = kCallFailed;
        if (!o.keepGoing) {
          break;
        }
      }
    }
  } catch (const corvena::manipctl::NotFound& e) {
    std::cerr << "manipctl: " << e.what() << "\n";
    status = kNotFound;
  } catch (const CORBA::Exception& e) {
    std::cerr << "manipctl: " << e._name() << " while reaching " << o.component << "\n";
    status = kNotFound;
  }
  orb->destroy();
  return status;
}
