// manipctl: calls the operations of a manipulator component from the command line.
#include <arms/Catalogue.h>
#include <omniORB4/CORBA.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <corvena/Manipulator.h>

#include "CallLimits.h"
#include "ModelChecks.h"
#include "OperationCall.h"
#include "OperationHelp.h"
#include "ProgramLines.h"
#include "names/CloseNames.h"

namespace {

namespace opcall = corvena::opcall;
namespace finder = corvena::client;
namespace names = corvena::names;

// Turns one command line into a series of calls on a remote manipulator component and an exit
// status. The words are first parsed into options and operation lines, whose syntax is checked
// before the ORB exists. The component is then looked up through the naming service, its type is
// read, and the value counts are checked against that type before its ports are connected. After
// both checks the calls run one line after another. The first line that fails sets the exit
// status; keep-going decides only whether later lines still run.
enum Exit { kOk = 0, kIdNotZero = 1, kUsage = 2, kNotFound = 3, kCallFailed = 4, kWaitTimedOut = 5 };

// The catalogue's component types, the first in full and the others by
// their suffix: "CorvenaRTC_6Axes, _4Axes, ...".
std::string modelTypesText() {
  // Each type after the first is cut from its first underscore on, so CorvenaRTC_4Axes adds ",
  // _4Axes". The code relies on that underscore: without it find gives npos and substr throws
  // std::out_of_range.
  std::string text;
  for (const corvena::arms::ArmEntry& a : corvena::arms::allArms()) {
    const std::string type = a.componentType;
    text += text.empty() ? type : ", " + type.substr(type.find('_'));
  }
  return text;
}

// "6Axes 310 s, 4Axes 130 s, ..." with the default call limit.
std::string moveLimitsText() {
  // The figures come from the same moveLimit that main uses, so the help follows the catalogue
  // without numbers kept by hand. A --call-timeout on the same command line does not change them.
  std::string text;
  for (const corvena::arms::ArmEntry& a : corvena::arms::allArms()) {
    text += (text.empty() ? "" : ", ") + std::string(a.key) + " " +
            opcall::limitText(opcall::moveLimit(a.componentType, opcall::kDefaultCallSeconds));
  }
  return text;
}

// The move limits, type names and operation list are generated when the help is printed. The rest
// is fixed text, so a changed option, default or exit value has to be edited here by hand too.
void usage(std::ostream& out) {
  out << "Usage: manipctl [OPTIONS] COMPONENT OPERATION [ARGS...] [-- OPERATION [ARGS...]]...\n"
         "       manipctl [OPTIONS] COMPONENT -f FILE\n"
         "       manipctl [OPTIONS] COMPONENT --operations\n"
         "       manipctl [OPTIONS] --list\n"
         "\n"
         "Finds COMPONENT in the naming service, connects to its two service ports,\n"
         "calls the operations in order and prints every result. Options may stand\n"
         "anywhere on the line (a value such as -3 or -1,2 is an argument, not an option).\n"
         "\n"
         "  COMPONENT            a naming path such as myhost.host_cxt/CorvenaRTC_6Axes0.rtc,\n"
         "                       or an instance name (CorvenaRTC_6Axes0), searched in the tree\n"
         "  -n, --nameserver H   naming service: host, host:port or a corbaloc URI\n"
         "                       (default localhost:2809)\n"
         "  -f, --file FILE      operations from FILE, one per line ('-' reads standard input;\n"
         "                       '#' starts a comment); errors name the line: FILE:LINE: why\n"
         "  -k, --keep-going     go on after an operation that did not answer id 0\n"
         "      --call-timeout SECONDS\n"
         "                       the time limit of every call that does not move the arm:\n"
         "                       the naming service, the component's profile and ports,\n"
         "                       each operation but the moves, each getState of 'wait'\n"
         "                       (default 10)\n"
         "      --move-timeout SECONDS\n"
         "                       the time limit of a move (movePTP*, moveLinear*,\n"
         "                       moveCircular*, goHome). In classic mode a move is answered\n"
         "                       at the end of its motion, so the default follows the\n"
         "                       longest motion the component's arm makes (a joint across\n"
         "                       its range at the slowest speed ratio, 1 %: "
      << moveLimitsText()
      << ") plus the call limit. In live mode moves answer at once.\n"
         "  -l, --list           list the components bound in the naming service (those whose\n"
         "                       process no longer answers are marked)\n"
         "      --operations     the operations COMPONENT's model offers, with the number of\n"
         "                       values its lists take; COMPONENT may also be a model's type\n"
         "                       name ("
      << modelTypesText()
      << "): no naming\n"
         "                       service needed then\n"
         "  -h, --help           this text\n"
         "\n"
         "Before calling, every line is checked: its syntax, and for a component of a known\n"
         "model the number of values of its lists (joints, limits, speeds). A list with fewer\n"
         "values than the model needs is a usage error; extra values are reported and ignored\n"
         "by the component.\n"
         "\n"
         "getState prints the state word with the names of its bits: 0x01 servo on, 0x02\n"
         "moving, 0x04 alarm, 0x08 queue full. The line 'wait [SECONDS]' calls getState\n"
         "every 20 ms until the moving bit is clear (at most SECONDS, default 60) and prints\n"
         "how long it waited.\n"
         "\n"
         "In live mode (the component's configuration parameter mode = live, e.g. started\n"
         "with -o IndustrialRobot.CorvenaRTC_6Axes.conf.default.mode:live) these operations\n"
         "behave differently from classic mode:\n"
         "  movePTPJointAbs/Rel, movePTPCartesianAbs/Rel, moveLinearCartesianAbs/Rel,\n"
         "  moveCircularCartesianAbs/Rel, goHome\n"
         "                       return as soon as the simulator accepted the motion; a\n"
         "                       move sent during a motion waits in the simulator's queue\n"
         "                       (8 places); 'wait' waits until the queue has run out\n"
         "  pause, resume, stop  act on the running motion (stop also drops the queue)\n"
         "  getState             the state word as above (classic mode reads 0 or the\n"
         "                       simulator's status and alarm flags)\n"
         "  getActiveAlarm, clearAlarms\n"
         "                       list and clear the active alarms\n"
         "  getFeedbackPosJoint, getFeedbackPosCartesian\n"
         "                       the pose during the motion too, in the form the moves take\n"
         "  any refusal          the standard codes: -2 not ready, -3 bad value, -4 servo off,\n"
         "                       -5 motion queue full, -6 not offered by this model\n"
         "\n"
         "Exit status: 0 every operation answered id 0; 1 an operation answered another id;\n"
         "2 usage error (also a list with fewer values than the model needs); 3 naming\n"
         "service, component or port not found, or a component registered but gone;\n"
         "4 a call failed with a CORBA exception (for example BAD_PARAM for a too-short\n"
         "sequence to a component of unknown model), or the naming service, the component\n"
         "or one of its ports did not answer within its time limit (said with the limit);\n"
         "5 a wait timed out with the arm still moving. The run stops at the first\n"
         "operation that did not succeed unless -k.\n"
         "\n"
         "Operations:\n"
      << opcall::operationHelp();
}

// Ends the process on the spot, so callers need no return after it. It is reached only while the
// command line is parsed, before main creates the ORB, so there is no ORB to destroy.
[[noreturn]] void usageError(const std::string& why) {
  std::cerr << "manipctl: " << why << " (see --help)\n";
  std::exit(kUsage);
}

// One operation line and where it came from ("FILE:LINE", empty for the command line).
struct Line {
  std::string text;
  std::string origin;
};

// A line from a file is named by its place, for example moves.txt:4; one from the command line has
// no number and is named by its own text.
std::string lineLabel(const Line& l) { return l.origin.empty() ? l.text : l.origin; }

// Filled by parseOptions and constant in main. With list set, component and lines stay empty; with
// operations set, only lines does. Otherwise lines holds at least one entry, and each entry has
// passed checkLine.
struct Options {
  std::string nameserver = "localhost:2809";
  std::string component;
  std::string file;
  bool keepGoing = false;
  bool list = false;
  bool operations = false;
  double callLimit = opcall::kDefaultCallSeconds;
  // Zero can stand for "not given" because seconds() refuses it as an input.
  double moveLimit = 0;  // 0: the longest motion of the component's arm plus the call limit
  std::vector<Line> lines;
};

// Used only to suggest a name for an unknown option; parseOptions compares with its own literals.
// A new option needs an entry here as well, or a near miss of it is not led to it.
const std::vector<std::string> kOptionNames = {"-n",
                                               "--nameserver",
                                               "-f",
                                               "--file",
                                               "-k",
                                               "--keep-going",
                                               "-l",
                                               "--list",
                                               "--operations",
                                               "--call-timeout",
                                               "--move-timeout",
                                               "-h",
                                               "--help"};

// A time limit in seconds: above 0, at most a day.
double seconds(const std::string& option, const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // end must sit on the terminator, so "2.5" passes and "5s" does not. Writing !(v > 0) also
  // refuses "nan", for which v <= 0 would be false; "inf" fails the upper bound.
  if (text.empty() || end == text.c_str() || *end != '\0' || !(v > 0) || v > opcall::kMaxCallSeconds) {
    usageError(option + " takes a number of seconds above 0 (at most " + opcall::limitText(opcall::kMaxCallSeconds) +
               "), not '" + text + "'");
  }
  return v;
}

// A word that starts like a number ("-3", "-.5", "-1,2") is a value, not an option.
bool looksLikeOption(const std::string& a) {
  if (a.size() < 2 || a[0] != '-') {
    return false;
  }
  if (a == "--") {
    return false;
  }
  // The second character decides: -3, -.5 and -,2 are values, while -k and --file look like
  // options. The cast is needed because isdigit is undefined for negative char values.
  const char c = a[1];
  return !(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == ',');
}

std::string readAll(const std::string& file) {
  std::stringstream text;
  if (file == "-") {
    text << std::cin.rdbuf();
    return text.str();
  }
  std::ifstream in(file);
  if (!in) {
    std::cerr << "manipctl: cannot read " << file << "\n";
    std::exit(kUsage);
  }
  text << in.rdbuf();
  return text.str();
}

// Exits with kUsage on a bad command line.
Options parseOptions(int argc, char** argv) {
  Options o;
  std::vector<std::string> words;  // COMPONENT, then the operation words and "--"
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    std::string inlineValue;
    bool hasInline = false;
    // Only words with two dashes take the name=value form. The cut is at the first '=', so
    // --file=a=b names the file a=b.
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      inlineValue = a.substr(a.find('=') + 1);
      a = a.substr(0, a.find('='));
      hasInline = true;
    }
    // Taking the next word advances i, so the loop does not meet it again as an operation word. It
    // is taken whatever it looks like, which lets "-f -" work.
    auto value = [&]() -> std::string {
      if (hasInline) {
        return inlineValue;
      }
      if (i + 1 >= argc) {
        usageError(a + " needs a value");
      }
      return argv[++i];
    };
    if (a == "-h" || a == "--help") {
      usage(std::cout);
      std::exit(kOk);
    } else if (a == "-n" || a == "--nameserver") {
      o.nameserver = value();
    } else if (a == "-f" || a == "--file") {
      if (!o.file.empty()) {
        usageError("only one -f FILE");
      }
      o.file = value();
    } else if (a == "-k" || a == "--keep-going") {
      o.keepGoing = true;
    } else if (a == "-l" || a == "--list") {
      o.list = true;
    } else if (a == "--operations") {
      o.operations = true;
    } else if (a == "--call-timeout") {
      o.callLimit = seconds(a, value());
    } else if (a == "--move-timeout") {
      o.moveLimit = seconds(a, value());
    } else if (looksLikeOption(a)) {
      auto close = names::closeNames(a, kOptionNames);
      close.resize(std::min<std::size_t>(close.size(), 1));  // the closest option only
      usageError("unknown option " + a + names::didYouMean(close));
    } else {
      words.push_back(argv[i]);
    }
  }
  if (o.list) {
    return o;
  }
  if (words.empty() || words[0] == "--") {
    usageError("no component given");
  }
  o.component = words[0];
  std::string line;
  // words[0] is the component. The rest is joined with single blanks and cut at each "--":
  // "servoON -- wait 5" gives the lines "servoON" and "wait 5". An empty stretch, as between two
  // "--" in a row, adds no line.
  for (std::size_t k = 1; k < words.size(); ++k) {
    if (words[k] == "--") {
      if (!line.empty()) o.lines.push_back({line, ""});
      line.clear();
    } else {
      line += (line.empty() ? "" : " ") + words[k];
    }
  }
  if (!line.empty()) o.lines.push_back({line, ""});
  // Has to return before the check for missing operations further down, which would refuse this
  // option.
  if (o.operations) {
    if (!o.lines.empty() || !o.file.empty()) {
      usageError("--operations takes no operation and no file");
    }
    return o;
  }
  // File lines are appended, so if the command line names operations too, those run first.
  if (!o.file.empty()) {
    const std::string where = o.file == "-" ? "<stdin>" : o.file;
    for (const auto& pl : opcall::programLines(readAll(o.file))) {
      o.lines.push_back({pl.text, where + ":" + std::to_string(pl.number)});
    }
  }
  if (o.lines.empty()) {
    usageError(o.file.empty() ? "no operation given" : "no operation in " + o.file);
  }
  // Every bad line is reported, then nothing runs.
  bool bad = false;
  // Only the syntax can be judged here, because the component's model is not known yet. The number
  // of values in a list is left to checkCounts in main.
  for (const Line& l : o.lines) {
    try {
      opcall::checkLine(l.text);
    } catch (const opcall::UsageError& e) {
      std::cerr << "manipctl: " << lineLabel(l) << ": " << e.what() << "\n";
      bad = true;
    }
  }
  if (bad) {
    std::exit(kUsage);
  }
  return o;
}

// The catalogue type an instance name (or the last part of a path) starts
// with: "CorvenaRTC_6Axes" of "CorvenaRTC_6Axes0"; empty for none.
std::string modelOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
  std::string found;
  for (const corvena::arms::ArmEntry& a : corvena::arms::allArms()) {
    const std::string type = a.componentType;
    // The longest matching type wins, so a type whose name begins with another type's name is
    // still told apart. Case counts: corvenaRTC_6axes0 matches no type and gives an empty result.
    if (leaf.compare(0, type.size(), type) == 0 && type.size() > found.size()) {
      found = type;
    }
  }
  return found;
}

std::string didYouMeanComponent(const std::string& name, const std::vector<std::string>& known) {
  if (known.empty()) {
    return " (no component is registered there)";
  }
  std::string bare = name;
  if (bare.size() > 4 && bare.compare(bare.size() - 4, 4, ".rtc") == 0) {
    bare.resize(bare.size() - 4);
  }
  // A name of another model's component is no typo of this one.
  const std::string model = modelOf(bare);
  std::vector<std::string> candidates;
  for (const std::string& k : known) {
    const std::string other = modelOf(k);
    // A name is dropped only if both models are known and differ. CorvenaRTC_6Axes1 can lead to
    // CorvenaRTC_6Axes0 but not to CorvenaRTC_4Axes0, while a name typed in the wrong case has no
    // model and is compared with all known names.
    if (model.empty() || other.empty() || other == model) {
      candidates.push_back(k);
    }
  }
  const std::string suggestion = names::didYouMean(names::closeNames(bare, candidates));
  return suggestion.empty() ? " (--list shows what is registered)" : suggestion;
}

// Having nothing to list is a valid answer and gives status 0, and so does a list with entries
// that no longer answer.
int listComponents(CORBA::ORB_ptr orb, const Options& o) {
  const auto paths = finder::listComponents(orb, o.nameserver);
  if (paths.empty()) {
    std::cerr << "manipctl: no components are registered in the naming service at " << o.nameserver << "\n";
    return kOk;
  }
  for (const std::string& p : paths) {
    CORBA::Object_var obj = finder::resolvePath(orb, o.nameserver, p);
    std::cout << p;
    if (!finder::answers(obj, static_cast<unsigned long>(std::ceil(o.callLimit * 1000.0)))) {
      std::cout << "  (registered but not answering: process gone?)";
    }
    std::cout << "\n";
  }
  return kOk;
}

std::string failureText(const std::string& op, const CORBA::SystemException& e, bool modelKnown) {
  std::ostringstream s;
  s << op << ": failed: " << e._name() << " (minor " << e.minor() << ")";
  // For a known model the list lengths were compared before the call, so a short list is offered
  // as the cause of BAD_PARAM only when the model is unknown.
  if (!modelKnown && dynamic_cast<const CORBA::BAD_PARAM*>(&e)) {
    s << ": a list shorter than the component needs? getManipInfo gives its axisNum";
  } else if (finder::isGone(e)) {
    s << ": the component stopped answering (process gone?)";
  }
  return s.str() + "\n";
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parseOptions(argc, argv);
  if (o.operations && opcall::knownModel(o.component)) {
    std::cout << opcall::modelOperations(o.component);
    return kOk;
  }
  // The ORB is given an argument list with just the program name, so it cannot take a word of the
  // command line as one of its own options.
  int orbArgc = 1;
  char orbName[] = "manipctl";
  char* orbArgv[] = {orbName, nullptr};
  CORBA::ORB_var orb = CORBA::ORB_init(orbArgc, orbArgv);
  // Every call is bounded; moves get their own limit once the model is known.
  const auto callMs = static_cast<unsigned long>(std::ceil(o.callLimit * 1000.0));
  omniORB::setClientCallTimeout(static_cast<CORBA::ULong>(callMs));
  finder::setAnswerLimit(callMs);
  int status = kOk;
  try {
    if (o.list) {
      status = listComponents(orb, o);
      orb->destroy();
      return status;
    }
    std::string path;
    RTC::RTObject_var rtc;
    try {
      rtc = finder::findComponent(orb, o.nameserver, o.component, &path);
    } catch (const finder::NotFound& e) {
      // Only an unknown name gets a suggestion. Another NotFound is rethrown unchanged, so that
      // its timedOut flag reaches the outer handler, which chooses between status 4 and 3 by it.
      if (!e.unknownName) {
        throw;
      }
      throw finder::NotFound(e.what() + didYouMeanComponent(o.component, e.knownNames));
    }
    const std::string type = finder::componentType(rtc);
    const bool modelKnown = opcall::knownModel(type);
    if (o.operations) {
      if (modelKnown) {
        std::cout << opcall::modelOperations(type);
      } else {
        std::cout << path << " is of type " << type
                  << ", whose model this tool does not know; the operations of both interfaces:\n"
                  << opcall::operationHelp();
      }
      orb->destroy();
      return kOk;
    }
    // The value counts, against the model, before anything is called.
    bool bad = false;
    // All lines are checked before the ports are connected, so a short list in the last line keeps
    // the first from being called. Surplus values give only a note, and the run goes on.
    for (const auto& l : o.lines) {
      try {
        const std::string note = opcall::checkCounts(l.text, type);
        if (!note.empty()) {
          std::cerr << "manipctl: " << (l.origin.empty() ? "" : l.origin + ": ") << note << "\n";
        }
      } catch (const opcall::UsageError& e) {
        std::cerr << "manipctl: " << lineLabel(l) << ": " << e.what() << "\n";
        bad = true;
      }
    }
    if (bad) {
      orb->destroy();
      return kUsage;
    }
    const finder::Manipulator arm = finder::connectManipulator(orb, rtc, "manipctl");
    opcall::CallLimits limits;
    limits.call = o.callLimit;
    limits.move = o.moveLimit > 0 ? o.moveLimit : opcall::moveLimit(type, o.callLimit);
    for (const auto& l : o.lines) {
      int lineStatus = kOk;
      const std::string op = opcall::splitWords(l.text)[0];
      try {
        const auto r = opcall::callOperation(arm.common.in(), arm.middle.in(), l.text, &limits);
        std::cout << r.text << std::flush;
        // The timeout is tested before the id, so a wait that ran out gives 5 whatever id it
        // carries.
        lineStatus = r.timedOut ? kWaitTimedOut : r.id != 0 ? kIdNotZero : kOk;
      } catch (const CORBA::SystemException& e) {
        // The text names the option that governs this operation, since moves and other calls have
        // separate limits.
        if (opcall::timedOut(e)) {
          std::cout << op << ": " << opcall::noAnswerText(path, op, limits) << "; "
                    << (opcall::movesTheArm(op) ? "--move-timeout" : "--call-timeout") << " SECONDS sets it\n"
                    << std::flush;
        } else {
          std::cout << failureText(op, e, modelKnown) << std::flush;
        }
        lineStatus = kCallFailed;
      } catch (const CORBA::Exception& e) {
        std::cout << op << ": failed: " << e._name() << "\n" << std::flush;
        lineStatus = kCallFailed;
      }
      if (lineStatus != kOk) {
        // Only the first failure is kept: with -k, a wait that times out (5) followed by an
        // operation answering -3 still exits with 5.
        if (status == kOk) {
          status = lineStatus;
        }
        if (!o.keepGoing) {
          break;
        }
      }
    }
  } catch (const finder::NotFound& e) {
    if (e.timedOut) {
      std::cerr << "manipctl: " << e.what() << " within " << opcall::limitText(o.callLimit)
                << " (stopped or too busy?); --call-timeout SECONDS sets the limit\n";
      status = kCallFailed;
    } else {
      std::cerr << "manipctl: " << e.what() << "\n";
      status = kNotFound;
    }
  } catch (const CORBA::Exception& e) {
    // CORBA exceptions from the operations are handled inside the loop, so what arrives here comes
    // from listing, finding, checking or connecting.
    if (opcall::timedOut(e)) {
      std::cerr << "manipctl: " << o.component << " did not answer within " << opcall::limitText(o.callLimit)
                << " (stopped or too busy?); --call-timeout SECONDS sets the limit\n";
      status = kCallFailed;
    } else {
      std::cerr << "manipctl: " << e._name() << " while reaching " << o.component << "\n";
      status = kNotFound;
    }
  }
  // Reached after the loop and after either handler; the early returns above destroy the ORB
  // themselves.
  orb->destroy();
  return status;
}
