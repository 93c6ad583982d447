/*
 * Runs a program file of manipulator operations as an RT component. onActivated reads the
 * parameters and the file, checks them before any operation is called and starts a worker thread,
 * so onExecute can go on while operations are under way. The worker and the callbacks meet in two
 * atomics: cancel_ asks the worker to stop before its next line, and outcome_ tells onExecute how
 * the run ended. A new activation, finalizing and the destructor each join the old worker.
 */
#include "TessmarkRTC.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <vector>

#include "Program.h"
#include "TessmarkRTCInit.h"

namespace {

constexpr const char* kCommonName = "ManipulatorCommonInterface_Common";
constexpr const char* kMiddleName = "ManipulatorCommonInterface_Middle";

// Keys and values alternate, and the empty string at the end stops the reading. A missing entry
// would shift the pairs after it. The two literals of the last description have no comma between
// them and form one value.
const char* const kProfile[] = {
    "implementation_id",
    "TessmarkRTC",
    "type_name",
    "TessmarkRTC",
    "description",
    "Runs a program file of manipulator operations",
    "version",
    "1.0.0",
    "vendor",
    "Ostrevin",
    "category",
    "OperationCommand",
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
    "conf.default.program_file",
    "program.txt",
    "conf.default.stop_on_error",
    "on",
    "conf.default.call_timeout",
    "10",
    "conf.default.move_timeout",
    "auto",
    "conf.__widget__.program_file",
    "text",
    "conf.__widget__.stop_on_error",
    "radio",
    "conf.__widget__.call_timeout",
    "text",
    "conf.__widget__.move_timeout",
    "text",
    "conf.__constraints__.stop_on_error",
    "(on,off)",
    "conf.__description__.program_file",
    "Program file: one operation and its arguments per line",
    "conf.__description__.stop_on_error",
    "on: stop at the first failed operation; off: go on",
    "conf.__description__.call_timeout",
    "Seconds a call that does not move the arm may take",
    "conf.__description__.move_timeout",
    "Seconds a move may take (classic mode answers at the end of the motion); auto: the longest motion of any arm "
    "plus call_timeout",
    "",
};

bool readFile(const std::string& path, std::string& text, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) {
    error = "read error";
    return false;
  }
  text = s.str();
  return true;
}

}  // namespace

TessmarkRTC::TessmarkRTC(RTC::Manager* manager)
    : RTC::DataFlowComponentBase(manager), commonPort_(kCommonName), middlePort_(kMiddleName) {}

TessmarkRTC::~TessmarkRTC() {
  // The worker uses this object, and destroying a joinable std::thread ends the process, so it has
  // to be joined first. That waits for the operation in progress.
  cancel_ = true;
  joinWorker();
}

std::string TessmarkRTC::parameter(const std::string& name) {
  coil::Properties& props = getProperties();
  const std::string set = props.getProperty("configuration.active_config", "default");
  const std::string key = "conf." + set + "." + name;
  // Looks in the active set first: with active_config "fast", conf.fast.stop_on_error wins over
  // conf.default.stop_on_error. The node is tested and not the value, so a key set to an empty
  // string in the active set stays empty.
  if (props.findNode(key) != nullptr) {
    return props.getProperty(key);
  }
  return props.getProperty("conf.default." + name);
}

RTC::ReturnCode_t TessmarkRTC::onInitialize() {
  commonPort_.registerConsumer(kCommonName, kCommonName, common_);
  middlePort_.registerConsumer(kMiddleName, kMiddleName, middle_);
  addPort(commonPort_);
  addPort(middlePort_);
  return RTC::RTC_OK;
}

RTC::ReturnCode_t TessmarkRTC::onFinalize() {
  cancel_ = true;
  joinWorker();
  return RTC::RTC_OK;
}

void TessmarkRTC::joinWorker() {
  // Not joinable before the first run or after an earlier join, so a repeated call returns at
  // once. cancel_ is not set here; a caller that wants an early end sets it first.
  if (worker_.joinable()) {
    worker_.join();
  }
}

RTC::ReturnCode_t TessmarkRTC::refuse(const std::string& why) {
  std::cerr << getInstanceName() << ": " << why << std::endl;
  std::cout << getInstanceName() << ": program not run" << std::endl;
  return RTC::RTC_ERROR;
}

RTC::ReturnCode_t TessmarkRTC::onActivated(RTC::UniqueId) {
  // A run cancelled by the last deactivation ends after its current operation.
  joinWorker();
  // Reset after the join: cleared earlier, cancel_ would let the old worker go on, and its last
  // write could replace idle in outcome_.
  cancel_ = false;
  outcome_ = idle;

  const std::string file = parameter("program_file");
  const std::string stopText = parameter("stop_on_error");
  const std::optional<bool> stopOnError = tessmark::parseSwitch(stopText);
  if (!stopOnError) {
    return refuse("stop_on_error must be on or off, not '" + stopText + "'");
  }
  if (file.empty()) {
    return refuse("no program file set (configuration parameter program_file)");
  }
  tessmark::CallLimits limits;
  const std::string callText = parameter("call_timeout");
  const std::string moveText = parameter("move_timeout");
  // An empty value keeps the default of CallLimits, as empty or auto does for move_timeout below.
  if (!callText.empty()) {
    const std::optional<double> call = tessmark::parseSeconds(callText);
    if (!call) {
      return refuse("call_timeout must be a number of seconds above 0, not '" + callText + "'");
    }
    limits.call = *call;
  }
  if (!moveText.empty() && moveText != "auto") {
    const std::optional<double> move = tessmark::parseSeconds(moveText);
    if (!move) {
      return refuse("move_timeout must be a number of seconds above 0 or auto, not '" + moveText + "'");
    }
    limits.move = *move;
  }
  std::string text, error;
  if (!readFile(file, text, error)) {
    return refuse("cannot read program file " + file + ": " + error);
  }
  tessmark::CheckedProgram program = tessmark::checkProgram(text);
  if (!program.ok()) {
    for (const std::string& e : program.errors) {
      std::cerr << file << ": " << e << std::endl;
    }
    return refuse(std::to_string(program.errors.size()) + " bad line" + (program.errors.size() == 1 ? "" : "s") +
                  " in " + file + ", nothing run");
  }

  // References of the run's own, so that disconnecting a port meanwhile does not release the ones
  // the worker is calling.
  ManipulatorCommonInterface_Common_var common = ManipulatorCommonInterface_Common::_duplicate(common_._ptr());
  ManipulatorCommonInterface_Middle_var middle = ManipulatorCommonInterface_Middle::_duplicate(middle_._ptr());
  // A port the program does not use may stay unconnected. interfaces and lines share the index, so
  // the message can name the first line that lacks its port.
  for (std::size_t i = 0; i < program.lines.size(); ++i) {
    const bool usesMiddle = program.interfaces[i] == tessmark::Interface::middle;
    if (usesMiddle ? CORBA::is_nil(middle.in()) : CORBA::is_nil(common.in())) {
      const char* port = usesMiddle ? kMiddleName : kCommonName;
      return refuse(std::string("port ") + port + " is not connected (needed from line " +
                    std::to_string(program.lines[i].number) + " of " + file + " on)");
    }
  }

  std::cout << getInstanceName() << ": running " << file << " (" << program.lines.size() << " operation"
            << (program.lines.size() == 1 ? "" : "s") << ", stop_on_error " << (*stopOnError ? "on" : "off") << ")"
            << std::endl;
  // Set before the thread starts; set after it, this could overwrite the result of a short run and
  // onExecute would miss a failure.
  outcome_ = running;
  const std::string who = getInstanceName();
  worker_ = std::thread([this, who, lines = std::move(program.lines), stop = *stopOnError, common, middle, limits] {
    tessmark::RunReport report = tessmark::runProgram(
        lines,
        [&](const tessmark::ProgramLine& line) {
          return tessmark::callLine(common.in(), middle.in(), line.text, limits);
        },
        stop, [this] { return cancel_.load(); }, std::cout);
    std::cout << tessmark::summaryLine(who, report) << std::endl;
    // A run with failed lines still counts as succeeded here when stop_on_error is off, and so
    // does a cancelled run.
    outcome_ = report.stoppedByError() ? failed : succeeded;
  });
  return RTC::RTC_OK;
}

RTC::ReturnCode_t TessmarkRTC::onExecute(RTC::UniqueId) {
  // A run stopped by a failed operation puts the component in its error state.
  int expected = failed;
  // The exchange to failureReported makes a failure return RTC_ERROR once; later calls find
  // another value and return RTC_OK.
  if (outcome_.compare_exchange_strong(expected, failureReported)) {
    return RTC::RTC_ERROR;
  }
  return RTC::RTC_OK;
}

RTC::ReturnCode_t TessmarkRTC::onDeactivated(RTC::UniqueId) {
  // Does not wait for the worker: the operation in progress may take long, and the next activation
  // joins it.
  cancel_ = true;
  return RTC::RTC_OK;
}

// C linkage gives the function a plain symbol name, by which a manager can find it in a loaded
// module.
extern "C" void TessmarkRTCInit(RTC::Manager* manager) {
  coil::Properties profile(kProfile);
  manager->registerFactory(profile, RTC::Create<TessmarkRTC>, RTC::Delete<TessmarkRTC>);
}
