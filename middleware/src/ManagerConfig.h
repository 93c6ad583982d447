// Manager configuration: command-line options, defaults, layering, and the
// small text formats of the configuration keys. Pure logic.
#ifndef CORVENA_RTM_MANAGERCONFIG_H
#define CORVENA_RTM_MANAGERCONFIG_H

#include <coil/Properties.h>

#include <string>
#include <utility>
#include <vector>

namespace RTC {
namespace detail {
struct ManagerOptions {
  std::string configFile;                                      // -f
  bool ignoreMissingFile = false;                              // -i
  bool noManagerServant = false;                               // -a
  bool master = false;                                         // -d
  std::vector<std::pair<std::string, std::string>> overrides;  // -o and -p
  std::vector<std::string> warnings;                           // one line per ignored argument
  std::vector<std::string> errors;  // one line per argument that must not be ignored (usage error)
};

ManagerOptions parseArguments(int argc, const char* const* argv);

// The configuration every manager starts from.
coil::Properties defaultConfig();

// Candidate configuration files when -f is absent: $RTC_MANAGER_CONFIG
// (when set), ./rtc.conf, /etc/rtc.conf, /usr/local/etc/rtc.conf.
std::vector<std::string> configCandidates(const char* env_value);

struct ComponentRequest {
  std::string typeName;
  std::string vendor;
  std::string category;
  std::string version;
  coil::Properties props;  // instance_name and other key=value pairs
  std::string error;       // empty when valid
};
// "Type", "Type?key=value&key=value", "RTC:vendor:category:Type:version?..."
ComponentRequest parseComponentRequest(const std::string& text);

struct ModuleName {
  std::string file;
  std::string initFunc;  // explicit "(Init)" or derived from the file name
};
// "file.so" or "file.so(InitFunc)"
ModuleName parseModuleName(const std::string& text);
// Base name up to its first '.' plus "Init": "/a/Foo.so" -> "FooInit".
std::string entryPointFor(const std::string& file);

struct Preconnect {
  std::string fromComponent;
  std::string fromPort;
  std::vector<std::pair<std::string, std::string>> toPorts;  // component, port
  coil::Properties props;
  std::string error;
};
// "Comp0.port?port=Comp1.port&port=Comp2.port&key=value"
Preconnect parsePreconnect(const std::string& text);
}  // namespace detail
}  // namespace RTC

#endif
