/*
 * Turns command-line arguments and the text values of configuration keys into plain structs, and
 * supplies the default property set and the list of configuration file paths. Nothing here opens a
 * file, prints or keeps state between calls; problems come back as text in the result. The
 * component and preconnect parsers cut their text at the first '?' and read what follows as
 * key=value items joined by '&'. Callers have to test the error field first, because an early
 * return leaves the other fields empty or partly filled.
 */
#include "ManagerConfig.h"

#include "NamingFormat.h"

#include <cstring>

namespace RTC {
namespace detail {
namespace {
// Strips spaces and tabs only; a newline stays. For " a b " the first kept index is 1 and the last
// is 3, so three characters are copied.
std::string trim(const std::string& s) {
  std::string::size_type b = s.find_first_not_of(" \t");
  // Blank text has to leave here, since substr() throws when its start is npos.
  if (b == std::string::npos) {
    return std::string();
  }
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// "a=b&c=d" into props; returns false on an item without '='.
bool parseQuery(const std::string& q, coil::Properties& props, std::string& error) {
  std::string::size_type start = 0;
  // The test is <= because start may equal the size: "a=b&" has its '&' at 3, so start becomes 4,
  // the item is empty and the loop then ends. Both find() and substr() accept that position.
  while (start <= q.size()) {
    std::string::size_type amp = q.find('&', start);
    std::string item = q.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    if (!trim(item).empty()) {
      std::string::size_type eq = item.find('=');
      if (eq == std::string::npos || trim(item.substr(0, eq)).empty()) {
        error = "'" + item + "' is not key=value";
        return false;
      }
      // The split is at the first '=', so a value may contain more of them: "k=a=b" sets k to
      // "a=b".
      props.setProperty(trim(item.substr(0, eq)), trim(item.substr(eq + 1)));
    }
    if (amp == std::string::npos) {
      break;
    }
    start = amp + 1;
  }
  return true;
}
}  // namespace

// Reads argv from index 1 and always runs to the end, collecting warnings and errors for the
// caller to act on. Later -f options replace earlier ones, while overrides keep every -o and -p in
// command-line order.
ManagerOptions parseArguments(int argc, const char* const* argv) {
  ManagerOptions o;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (a == nullptr) {
      continue;
    }
    // Fetches an option's value from the same word ("-fx.conf") or from the next one ("-f
    // x.conf"). The second form advances i, so the loop doesn't meet the value again as an
    // argument. The next word is taken as it stands, even when it begins with '-'.
    auto value = [&](std::string& out) -> bool {
      if (a[2] != '\0') {
        out = a + 2;
        return true;
      }
      if (i + 1 < argc && argv[i + 1] != nullptr) {
        out = argv[++i];
        return true;
      }
      o.warnings.push_back(std::string("option ") + a + " needs a value; ignored");
      return false;
    };
    // A lone "-" is refused here too, which guarantees that a[1] is a real character and a[2] can
    // be read in the cases below.
    if (a[0] != '-' || a[1] == '\0') {
      o.warnings.push_back(std::string("ignoring argument '") + a + "'");
      continue;
    }
    std::string v;
    switch (a[1]) {
      case 'f':
        if (value(v)) {
          o.configFile = v;
        }
        break;
      case 'o':
        if (value(v)) {
          std::string::size_type colon = v.find(':');
          std::string::size_type equals = v.find('=');
          // Without a colon, colon is npos, the largest value, so "a=b" is caught here. In
          // "key:a=b" the '=' comes after the colon and belongs to the value, so that setting
          // passes.
          if (equals != std::string::npos && equals < colon) {
            // "key=value": the '=' would end up in the key, the value be lost.
            std::string fixed = v;
            fixed[equals] = ':';
            o.errors.push_back("option -o '" + v + "': a setting is key:value, not key=value (-o " + fixed + ")");
          } else if (colon == std::string::npos || trim(v.substr(0, colon)).empty()) {
            o.warnings.push_back("option -o '" + v + "' is not \"key:value\"; ignored");
          } else {
            // Only the first colon separates, so "corba.endpoints:host:2809" gives the value
            // "host:2809". An empty value, as in "key:", is accepted.
            o.overrides.emplace_back(trim(v.substr(0, colon)), trim(v.substr(colon + 1)));
          }
        }
        break;
      case 'p':
        if (value(v)) {
          // "-p 2809" is stored as corba.endpoints with the value ":2809", an endpoint with a port
          // and no host.
          o.overrides.emplace_back("corba.endpoints", ":" + trim(v));
        }
        break;
      case 'i':
        // Flags can't be joined: "-id" is reported as unknown and sets neither flag. The same test
        // guards -a and -d.
        if (a[2] == '\0') {
          o.ignoreMissingFile = true;
        } else {
          o.warnings.push_back(std::string("ignoring unknown option ") + a);
        }
        break;
      case 'a':
        if (a[2] == '\0') {
          o.noManagerServant = true;
        } else {
          o.warnings.push_back(std::string("ignoring unknown option ") + a);
        }
        break;
      case 'd':
        if (a[2] == '\0') {
          o.master = true;
        } else {
          o.warnings.push_back(std::string("ignoring unknown option ") + a);
        }
        break;
      default:
        o.warnings.push_back(std::string("ignoring unknown option ") + a);
        break;
    }
  }
  return o;
}

coil::Properties defaultConfig() {
  // A flat list in which each key is followed by its value, so an entry added without its partner
  // shifts all the pairs after it. Values are text and are converted where they are used:
  // runManager() reads manager.auto_shutdown_duration as a number of seconds.
  static const char* const defaults[] = {"config.version",
                                         "1.0.0",
                                         "openrtm.version",
                                         "OpenRTM-aist-1.1.2",
                                         "manager.name",
                                         "manager",
                                         "manager.instance_name",
                                         "manager",
                                         "manager.is_master",
                                         "NO",
                                         "manager.corba_servant",
                                         "YES",
                                         "manager.shutdown_on_nortcs",
                                         "YES",
                                         "manager.shutdown_auto",
                                         "YES",
                                         "manager.auto_shutdown_duration",
                                         "10.0",
                                         "manager.modules.load_path",
                                         "./",
                                         "manager.modules.abs_path_allowed",
                                         "YES",
                                         "manager.modules.preload",
                                         "",
                                         "manager.components.precreate",
                                         "",
                                         "manager.components.preconnect",
                                         "",
                                         "manager.components.preactivation",
                                         "",
                                         "corba.id",
                                         "omniORB",
                                         "corba.endpoints",
                                         "",
                                         "corba.nameservers",
                                         "localhost",
                                         "corba.args",
                                         "",
                                         "naming.enable",
                                         "YES",
                                         "naming.type",
                                         "corba",
                                         "naming.formats",
                                         "%h.host_cxt/%n.rtc",
                                         "naming.update.enable",
                                         "YES",
                                         "naming.update.interval",
                                         "10.0",
                                         "timer.enable",
                                         "YES",
                                         "timer.tick",
                                         "0.1",
                                         "logger.enable",
                                         "YES",
                                         "logger.log_level",
                                         "INFO",
                                         "exec_cxt.periodic.type",
                                         "PeriodicExecutionContext",
                                         "exec_cxt.periodic.rate",
                                         "1000",
                                         "exec_cxt.sync_transition",
                                         "YES",
                                         "exec_cxt.transition_timeout",
                                         "0.5",
                                         ""};
  return coil::Properties(defaults);
}

std::vector<std::string> configCandidates(const char* env_value) {
  std::vector<std::string> out;
  // The null test has to come before the index. A variable that is set but empty counts as unset;
  // otherwise its path heads the list, before the fixed ones.
  if (env_value != nullptr && env_value[0] != '\0') {
    out.push_back(env_value);
  }
  out.push_back("./rtc.conf");
  out.push_back("/etc/rtc.conf");
  out.push_back("/etc/rtc/rtc.conf");
  out.push_back("/usr/local/etc/rtc.conf");
  out.push_back("/usr/local/etc/rtc/rtc.conf");
  return out;
}

// The query is cut off before the name is split, so a colon inside a value, as in
// "RTC:v:c:T?x=a:b", isn't mistaken for a field separator.
ComponentRequest parseComponentRequest(const std::string& text) {
  ComponentRequest s;
  std::string id = trim(text);
  std::string query;
  std::string::size_type q = id.find('?');
  if (q != std::string::npos) {
    query = id.substr(q + 1);
    id = trim(id.substr(0, q));
  }
  // compare() copes with text shorter than four characters and simply reports a difference.
  // Without this exact prefix the whole name is the type, colons included.
  if (id.compare(0, 4, "RTC:") == 0) {
    // RTC:vendor:category:type:version (trailing fields optional)
    std::vector<std::string> f;
    std::string::size_type start = 4;
    // Yields one field more than there are colons after the prefix: "v:c:T" gives three and
    // "v:c:T:1.0" four. Neighbouring colons give an empty field, which is accepted for all but the
    // type.
    while (true) {
      std::string::size_type c = id.find(':', start);
      f.push_back(id.substr(start, c == std::string::npos ? std::string::npos : c - start));
      if (c == std::string::npos) {
        break;
      }
      start = c + 1;
    }
    // Only the version may be left out.
    if (f.size() < 3 || f.size() > 4) {
      s.error = "'" + text + "' is not RTC:vendor:category:type:version";
      return s;
    }
    s.vendor = f[0];
    s.category = f[1];
    s.typeName = f[2];
    if (f.size() == 4) {
      s.version = f[3];
    }
  } else {
    s.typeName = id;
  }
  if (s.typeName.empty()) {
    s.error = "no component type in '" + text + "'";
    return s;
  }
  std::string err;
  // A bad query sets error but leaves the name fields filled in, so a filled typeName alone
  // doesn't prove the request valid.
  if (!parseQuery(query, s.props, err)) {
    s.error = err + " in '" + text + "'";
  }
  return s;
}

std::string entryPointFor(const std::string& file) {
  std::string base = file;
  std::string::size_type slash = base.rfind('/');
  if (slash != std::string::npos) {
    base = base.substr(slash + 1);
  }
  // The folder has to be gone before this search: in "./Foo.so" the first '.' is at 0 and would
  // leave just "Init". A "lib" prefix is kept, so "libFoo.so.1" gives "libFooInit".
  std::string::size_type dot = base.find('.');
  if (dot != std::string::npos) {
    base = base.substr(0, dot);
  }
  return base + "Init";
}

ModuleName parseModuleName(const std::string& text) {
  ModuleName m;
  std::string s = trim(text);
  std::string::size_type open = s.find('(');
  if (open != std::string::npos && !s.empty() && s.back() == ')') {
    m.file = trim(s.substr(0, open));
    // The 2 stands for the two brackets: "Foo.so(MyInit)" has 14 characters with '(' at 6, so 14 -
    // 6 - 2 = 6 characters are taken.
    m.initFunc = trim(s.substr(open + 1, s.size() - open - 2));
  } else {
    m.file = s;
  }
  // Also covers empty brackets, so "Foo.so()" and "Foo.so" give the same result. Empty text leaves
  // file empty, which Manager::load() refuses.
  if (m.initFunc.empty()) {
    m.initFunc = entryPointFor(m.file);
  }
  return m;
}

// Splits the items itself, unlike parseComponentRequest(), because port may occur several times
// and each one is added to toPorts in order. Text without any port item is no error at this stage.
Preconnect parsePreconnect(const std::string& text) {
  Preconnect p;
  std::string s = trim(text);
  std::string query;
  std::string::size_type q = s.find('?');
  if (q != std::string::npos) {
    query = s.substr(q + 1);
    s = trim(s.substr(0, q));
  }
  std::string::size_type dot = s.find('.');
  // Both sides of the dot must be non-empty. The first dot separates, so "A.b.c" means component
  // "A" and port "b.c".
  if (dot == std::string::npos || dot == 0 || dot + 1 >= s.size()) {
    p.error = "'" + text + "' does not name a port as Component.port";
    return p;
  }
  p.fromComponent = s.substr(0, dot);
  p.fromPort = s.substr(dot + 1);
  std::string::size_type start = 0;
  while (start <= query.size() && !query.empty()) {
    std::string::size_type amp = query.find('&', start);
    std::string item = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    std::string::size_type eq = item.find('=');
    if (eq != std::string::npos) {
      std::string key = trim(item.substr(0, eq));
      std::string val = trim(item.substr(eq + 1));
      if (key == "port") {
        std::string::size_type d = val.find('.');
        // The same rule as for the first port. One bad target rejects the whole entry, though
        // toPorts may already hold earlier ones.
        if (d == std::string::npos || d == 0 || d + 1 >= val.size()) {
          p.error = "'" + val + "' does not name a port as Component.port";
          return p;
        }
        p.toPorts.emplace_back(val.substr(0, d), val.substr(d + 1));
      } else if (!key.empty()) {
        p.props.setProperty(key, val);
      }
    } else if (!trim(item).empty()) {
      p.error = "'" + item + "' is not key=value";
      return p;
    }
    if (amp == std::string::npos) {
      break;
    }
    start = amp + 1;
  }
  return p;
}
}  // namespace detail
}  // namespace RTC
