/*
 * Turns configured text into naming-service names and addresses, working only on its arguments.
 * expandFormats() splits its list before expanding each item, so a comma inside a property value
 * does not cut a name in two. A '/' or '.' from a value is not escaped, however, and splitName()
 * treats it as a separator.
 */
#include "NamingFormat.h"

namespace RTC {
namespace detail {
namespace {
std::string trim(const std::string& s) {
  std::string::size_type b = s.find_first_not_of(" \t\r\n");
  // Text of blanks only must return here, as b would be no valid start for substr().
  if (b == std::string::npos) {
    return std::string();
  }
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}
}  // namespace

std::vector<std::string> splitList(const std::string& list) {
  std::vector<std::string> out;
  std::string::size_type start = 0;
  // start may equal the size, after a trailing comma or for an empty list; substr() then gives an
  // empty item, which is dropped.
  while (start <= list.size()) {
    std::string::size_type comma = list.find(',', start);
    std::string item = trim(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (!item.empty()) {
      out.push_back(item);
    }
    if (comma == std::string::npos) {
      break;
    }
    start = comma + 1;
  }
  return out;
}

std::string expandFormat(const std::string& format, const coil::Properties& comp, const NamingFacts& facts) {
  std::string out;
  for (std::string::size_type i = 0; i < format.size(); ++i) {
    // A '%' at the very end has no letter after it and is copied as it is.
    if (format[i] != '%' || i + 1 >= format.size()) {
      out += format[i];
      continue;
    }
    // Consumes the letter too, so "%%n" gives "%n" and not the instance name.
    char c = format[++i];
    switch (c) {
      case 'n':
        out += comp.getProperty("instance_name");
        break;
      case 't':
        out += comp.getProperty("type_name");
        break;
      case 'm':
        out += comp.getProperty("type_name");
        break;
      case 'v':
        out += comp.getProperty("version");
        break;
      case 'V':
        out += comp.getProperty("vendor");
        break;
      case 'c':
        out += comp.getProperty("category");
        break;
      case 'i':
        out += comp.getProperty("implementation_id");
        break;
      case 'h':
        out += facts.host;
        break;
      case 'p':
        out += facts.pid;
        break;
      case 'M':
        out += facts.managerName;
        break;
      case '%':
        out += '%';
        break;
      // An unknown letter stays visible: "%x" remains "%x".
      default:
        out += '%';
        out += c;
        break;
    }
  }
  return out;
}

std::vector<std::string> expandFormats(const std::string& formats, const coil::Properties& comp,
                                       const NamingFacts& facts) {
  std::vector<std::string> out;
  for (const std::string& f : splitList(formats)) {
    out.push_back(expandFormat(f, comp, facts));
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> splitName(const std::string& name) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string::size_type start = 0;
  while (start <= name.size()) {
    std::string::size_type slash = name.find('/', start);
    std::string part = name.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (!part.empty()) {
      // "a.b.rtc" gives id "a.b" and kind "rtc"; without a dot the kind is empty.
      std::string::size_type dot = part.rfind('.');
      if (dot == std::string::npos) {
        out.emplace_back(part, std::string());
      } else {
        out.emplace_back(part.substr(0, dot), part.substr(dot + 1));
      }
    }
    if (slash == std::string::npos) {
      break;
    }
    start = slash + 1;
  }
  return out;
}

std::string nameServerURI(const std::string& entry) {
  std::string e = trim(entry);
  if (e.compare(0, 9, "corbaloc:") == 0 || e.compare(0, 10, "corbaname:") == 0 || e.compare(0, 4, "IOR:") == 0) {
    return e;
  }
  std::string hostport = e;
  // An IPv6 literal is written [addr]:port.
  std::string::size_type colon = hostport.rfind(':');
  // A colon inside the brackets is part of the address: "[::1]" has its last colon before the ']'
  // and becomes "[::1]:2809", while "[::1]:2810" keeps its port.
  bool hasPort = colon != std::string::npos && (hostport.find(']') == std::string::npos || colon > hostport.find(']'));
  if (!hasPort) {
    hostport += ":2809";
  } else if (colon == 0) {
    // Only a port was given: ":2810" becomes "localhost:2810".
    hostport = "localhost" + hostport;
  }
  return "corbaloc:iiop:" + hostport + "/NameService";
}
}  // namespace detail
}  // namespace RTC
