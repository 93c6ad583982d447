/*
 * Converts slash-separated paths into CosNaming names, and single name components back into text.
 */
#include "NamingPath.h"

namespace corvena::naming {

CosNaming::Name toName(const std::string& path) {
  CosNaming::Name name;
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) {
      end = path.size();
    }
    const std::string part = path.substr(start, end - start);
    if (!part.empty()) {
      // Only the last dot splits: "a.b.rtc" gives id "a.b" and kind "rtc", while "Arm0" has an
      // empty kind.
      const std::size_t dot = part.rfind('.');
      const CORBA::ULong n = name.length();
      name.length(n + 1);
      name[n].id = CORBA::string_dup(dot == std::string::npos ? part.c_str() : part.substr(0, dot).c_str());
      name[n].kind = CORBA::string_dup(dot == std::string::npos ? "" : part.substr(dot + 1).c_str());
    }
    // Steps over the slash; after the final part this passes path.size() and ends the loop.
    start = end + 1;
  }
  return name;
}

std::string componentText(const CosNaming::NameComponent& c) {
  std::string s(c.id);
  if (*c.kind) {
    s += std::string(".") + static_cast<const char*>(c.kind);
  }
  return s;
}

}  // namespace corvena::naming
