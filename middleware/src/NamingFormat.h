// Naming-service names of components: format expansion, splitting into
// id/kind parts, name-server addresses. Pure string logic.
#ifndef CORVENA_RTM_NAMINGFORMAT_H
#define CORVENA_RTM_NAMINGFORMAT_H

#include <coil/Properties.h>

#include <string>
#include <utility>
#include <vector>

namespace RTC {
namespace detail {
struct NamingFacts {
  std::string host;
  std::string pid;
  std::string managerName;
};

// Expands one format: %n instance name, %t type name, %h host, %v
// version, %V vendor, %c category, %i implementation id, %p pid, %M
// manager name, %% a percent sign.
std::string expandFormat(const std::string& format, const coil::Properties& comp, const NamingFacts& facts);
// Expands a comma separated list of formats.
std::vector<std::string> expandFormats(const std::string& formats, const coil::Properties& comp,
                                       const NamingFacts& facts);
// "a.host_cxt/b.rtc" -> {{"a","host_cxt"},{"b","rtc"}}; each part split
// on its last '.'. Empty parts are dropped.
std::vector<std::pair<std::string, std::string>> splitName(const std::string& name);
// "host", "host:port", "corbaloc:..." or "corbaname:..." -> a URI that
// string_to_object resolves to the root naming context.
std::string nameServerURI(const std::string& entry);
// Splits a comma separated list, trimming blanks, dropping empty items.
std::vector<std::string> splitList(const std::string& list);
}  // namespace detail
}  // namespace RTC

#endif
