// ls and cat: the naming tree, and what a component or a port shows of itself.
#include <algorithm>
#include <atomic>
#include <iostream>
#include <sstream>
#include <thread>

#include "Commands.h"
#include "Options.h"

namespace rtctl {

namespace {

// Owned contexts come first, then participating ones, joined as in "Inactive/Active"; nil entries
// are passed over, and "-" means there was none. Each state is a remote call, and its exceptions
// are left to the caller.
std::string statesOf(RTC::RTObject_ptr rtc) {
  std::string text;
  RTC::ExecutionContextList_var owned = rtc->get_owned_contexts();
  RTC::ExecutionContextList_var part = rtc->get_participating_contexts();
  for (const RTC::ExecutionContextList* list : {&owned.in(), &part.in()}) {
    for (CORBA::ULong i = 0; i < list->length(); ++i) {
      if (CORBA::is_nil((*list)[i])) {
        continue;
      }
      text += (text.empty() ? "" : "/") + stateName((*list)[i]->get_component_state(rtc));
    }
  }
  return text.empty() ? "-" : text;
}

// "" for an object that answers, else "dead (why)" or "no answer within N s".
std::string deadness(CORBA::Object_ptr obj) {
  if (CORBA::is_nil(obj)) {
    return "dead (no object)";
  }
  try {
    // This asks the remote side. True means that something answered but the object is gone;
    // silence arrives as an exception and is put into words below.
    return obj->_non_existent() ? "dead (OBJECT_NOT_EXIST: the object no longer exists)" : "";
  } catch (const CORBA::Exception& e) {
    return silenceText(e);
  }
}

// "Inactive  Common(1) Middle(0)", "dead (why)" or "no answer within N s".
std::string summary(const Binding& b) {
  if (b.kind != Binding::kComponent) {
    return "(not a component)";
  }
  // The narrow can already go over the network, so it belongs inside the try. cmdLs calls this on
  // worker threads, where an escaping exception would end the whole program.
  try {
    RTC::RTObject_var rtc = RTC::RTObject::_narrow(b.ref.in());
    if (CORBA::is_nil(rtc.in())) {
      return "(not a component)";
    }
    RTC::ComponentProfile_var profile = rtc->get_component_profile();
    std::string text = statesOf(rtc.in());
    const std::string instance(profile->instance_name);
    text += " ";
    for (CORBA::ULong i = 0; i < profile->port_profiles.length(); ++i) {
      const RTC::PortProfile& p = profile->port_profiles[i];
      // The number in parentheses is the port's count of connectors, so 0 means unconnected.
      text += " " + printable(shortPortName(static_cast<const char*>(p.name), instance)) + "(" +
              std::to_string(p.connector_profiles.length()) + ")";
    }
    return text;
  } catch (const CORBA::Exception& e) {
    return silenceText(e);
  }
}

// The stream's default format keeps six significant digits and drops trailing zeros: 1000 gives
// "1000 Hz", 0.5 gives "0.5 Hz".
std::string rateText(double hz) {
  std::ostringstream s;
  s << hz << " Hz";
  return s.str();
}

const char* kindName(RTC::ExecutionKind k) {
  switch (k) {
    case RTC::PERIODIC:
      return "Periodic";
    case RTC::EVENT_DRIVEN:
      return "Event-driven";
    default:
      return "Other";
  }
}

// Asks the port itself for its name, one remote call each. A port that fails gives a placeholder,
// so a dead peer does not hide the rest of the connector.
std::string portNameOf(RTC::PortService_ptr p) {
  try {
    RTC::PortProfile_var prof = p->get_port_profile();
    return printable(static_cast<const char*>(prof->name));
  } catch (const CORBA::Exception& e) {
    return std::string("<port not answering: ") + e._name() + ">";
  }
}

void printProperties(std::ostream& out, const SDOPackage::NVList& list, const std::string& indent) {
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    out << indent << printable(static_cast<const char*>(list[i].name)) << " = " << printable(anyText(list[i].value))
        << "\n";
  }
}

// Nearly all of this comes from the profile already fetched into p. Only the names of the
// connected ports are asked for over the network, through portNameOf.
void printPort(std::ostream& out, const Port& p) {
  out << "    " << printable(p.shortName) << " (" << (p.portType.empty() ? "unknown type" : printable(p.portType))
      << ")\n";
  const std::string dataType = nvString(p.profile.properties, "dataport.data_type");
  if (!dataType.empty()) {
    out << "      Data type: " << printable(dataType) << "\n";
  }
  if (p.profile.interfaces.length() > 0) {
    out << "      Interfaces:\n";
    for (CORBA::ULong i = 0; i < p.profile.interfaces.length(); ++i) {
      const RTC::PortInterfaceProfile& itf = p.profile.interfaces[i];
      out << "        " << (itf.polarity == RTC::PROVIDED ? "provided " : "required ")
          << printable(static_cast<const char*>(itf.instance_name)) << " (type "
          << printable(static_cast<const char*>(itf.type_name)) << ")\n";
    }
  }
  out << "      Properties:\n";
  printProperties(out, p.profile.properties, "        ");
  if (p.profile.connector_profiles.length() == 0) {
    out << "      Connectors: none\n";
    return;
  }
  out << "      Connectors:\n";
  for (CORBA::ULong i = 0; i < p.profile.connector_profiles.length(); ++i) {
    const RTC::ConnectorProfile& c = p.profile.connector_profiles[i];
    out << "        " << printable(static_cast<const char*>(c.name)) << " (id "
        << printable(static_cast<const char*>(c.connector_id)) << ")\n";
    std::string names;
    for (CORBA::ULong k = 0; k < c.ports.length(); ++k) {
      names += (k ? ", " : "") + portNameOf(c.ports[k]);
    }
    out << "          Ports: " << names << "\n";
    printProperties(out, c.properties, "          ");
  }
}

}  // namespace

// Works in three steps: collect the entries, ask them for details in parallel, then print them in
// the order collected. Printing waits for the slowest entry because the column width and the order
// need the whole list.
int cmdLs(Client& client, const Args& args) {
  bool longForm = false;
  std::vector<std::string> paths;
  OptionParser([&](const std::string& a) { paths.push_back(a); })
      .flag("-l", [&] { longForm = true; })
      .parse(args);
  if (paths.size() > 1) {
    throw usage("ls takes one path at most");
  }
  // Without a path, the root of the default server is listed.
  const Target t = parseTarget(paths.empty() ? "/" + client.defaultServer() : paths[0], false);
  const std::string server = client.serverOf(t);
  // Entries of the default server are shown without a server name; those of another one get
  // "/server/" in front.
  const std::string prefix = server == client.defaultServer() ? "" : "/" + server + "/";
  std::vector<Binding> entries;
  try {
    entries = client.walk(server, t.name);
  } catch (const Failure& f) {
    // Only "not found" for a named path gets a second try, as a single entry. Other failures, and
    // a root that cannot be listed, go on to the caller.
    if (f.code() != kNotFound || t.name.empty()) {
      throw;
    }
    // Not a context: the component (or a short form of it) itself, alive or not.
    entries.push_back(client.lookup(t));
  }
  // One slot per entry, sized before the threads start. Each worker writes only the slots whose
  // index it drew, so no lock is needed as long as the vector is not resized.
  std::vector<std::string> details(entries.size());
  {
    // Components answer in parallel: one slow or dead entry costs its own
    // round trips only once. Without -l only whether they answer.
    std::atomic<std::size_t> next{0};
    // Three entries get three threads, forty get sixteen, and an empty list starts none.
    const std::size_t workers = std::min<std::size_t>(16, entries.size());
    std::vector<std::thread> pool;
    for (std::size_t w = 0; w < workers; ++w) {
      pool.emplace_back([&] {
        // The atomic increment hands each index to just one worker. A slow entry holds up its own
        // worker while the others go on drawing.
        for (std::size_t i = next++; i < entries.size(); i = next++) {
          if (entries[i].kind == Binding::kContext) {
            details[i] = entries[i].note;
          } else if (longForm) {
            details[i] = summary(entries[i]);
          } else if (entries[i].kind == Binding::kComponent) {
            // Without -l, an entry that is neither a context nor a component keeps an empty detail
            // and is printed as a bare path.
            details[i] = deadness(entries[i].ref.in());
          }
        }
      });
    }
    // The details may be read only after every worker is done, and the workers use locals of this
    // function by reference.
    for (std::thread& th : pool) {
      th.join();
    }
  }
  std::vector<std::string> shown;
  std::size_t width = 0;
  for (const Binding& b : entries) {
    shown.push_back(printable(prefix + b.path));
    // Measured on the text as it will be shown, after printable, so that the columns line up.
    width = std::max(width, shown.back().size());
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& path = shown[i];
    if (details[i].empty()) {
      std::cout << path << "\n";
    } else {
      // Pads to the longest path plus two: with a width of 9, a path of 5 characters gets 6
      // spaces. Paths without a detail get no trailing blanks.
      std::cout << path << std::string(width - path.size() + 2, ' ') << details[i] << "\n";
    }
  }
  std::cout.flush();
  return kDone;
}

// The text is gathered in a string stream and printed at the end, so a component that is lost
// halfway gives an error and not half a listing.
int cmdCat(Client& client, const Args& args) {
  std::vector<std::string> paths;
  OptionParser([&](const std::string& a) { paths.push_back(a); }).parse(args);
  if (paths.size() != 1) {
    throw usage("cat takes one PATH[:PORT]");
  }
  const Target t = parseTarget(paths[0], true);
  Component c = client.component(t);
  std::ostringstream out;
  if (!t.port.empty()) {
    Port p = client.port(c, t.port);
    out << portShown(c, p) << "\n";
    printPort(out, p);
    std::cout << out.str();
    return kDone;
  }
  try {
    RTC::ComponentProfile_var prof = c.ref->get_component_profile();
    out << c.shown << "\n";
    // The values point into prof, which owns the strings and has to live until the loop below is
    // done.
    const struct {
      const char* label;
      const char* value;
    } fields[] = {{"Instance name", prof->instance_name}, {"Type name", prof->type_name},
                  {"Description", prof->description},     {"Version", prof->version},
                  {"Vendor", prof->vendor},               {"Category", prof->category}};
    for (const auto& f : fields) {
      out << "  " << f.label << ": " << printable(f.value);
      // A component that names its model in its profile: the model beside its description.
      const std::string model = std::string(f.label) == "Description" ? nvString(prof->properties, "model") : "";
      out << (model.empty() ? "" : " (model " + printable(model) + ")") << "\n";
    }
    out << "  Parent: " << (CORBA::is_nil(prof->parent.in()) ? "none" : "yes") << "\n";
    out << "  Properties:\n";
    printProperties(out, prof->properties, "    ");
    out << "  Execution contexts:\n";
    RTC::ExecutionContextList_var owned = c.ref->get_owned_contexts();
    RTC::ExecutionContextList_var part = c.ref->get_participating_contexts();
    int shown = 0;
    // Owned contexts are numbered from 0 and participating ones from 1000, so the second
    // participating one is 1001. The number is the position in the remote list, so a nil entry
    // that is passed over leaves a gap.
    for (int pass = 0; pass < 2; ++pass) {
      const RTC::ExecutionContextList& list = pass == 0 ? owned.in() : part.in();
      for (CORBA::ULong i = 0; i < list.length(); ++i) {
        if (CORBA::is_nil(list[i])) {
          continue;
        }
        ++shown;
        try {
          out << "    " << (pass == 0 ? i : 1000 + i) << ": " << stateName(list[i]->get_component_state(c.ref.in()))
              << ", " << (list[i]->is_running() ? "running" : "stopped") << ", " << kindName(list[i]->get_kind())
              << ", " << rateText(list[i]->get_rate()) << (pass == 0 ? ", owned" : ", participating") << "\n";
        } catch (const CORBA::Exception& e) {
          out << "    " << (pass == 0 ? i : 1000 + i) << ": "
              << (timedOut(e) ? noAnswerText() : "not answering (" + std::string(e._name()) + ")") << "\n";
        }
      }
    }
    // Contexts that did not answer count as shown; "none" is printed only if both lists were empty
    // or all nil.
    if (shown == 0) {
      out << "    none\n";
    }
    out << "  Ports:\n";
    const std::vector<Port> ports = client.ports(c);
    if (ports.empty()) {
      out << "    none\n";
    }
    for (const Port& p : ports) {
      printPort(out, p);
    }
    out << "  Configuration sets:\n";
    SDOPackage::ConfigurationSetList_var sets;
    std::string active;
    // A user exception here means that the component offers no configuration, and it ends up as
    // "none" below. System exceptions, such as a lost connection, are not caught here and reach
    // the outer handler.
    try {
      SDOPackage::Configuration_var conf = c.ref->get_configuration();
      if (!CORBA::is_nil(conf.in())) {
        sets = conf->get_configuration_sets();
        active = activeSetId(conf.in());
      }
    } catch (const CORBA::UserException&) {
    }
    // Without a configuration, sets was never assigned and holds a null pointer, so that is tested
    // before its length is read.
    if (!sets.operator->() || sets->length() == 0) {
      out << "    none\n";
    } else {
      for (CORBA::ULong i = 0; i < sets->length(); ++i) {
        const std::string id(sets[i].id);
        // The star marks the active set.
        out << "    " << (id == active ? "* " : "  ") << printable(id) << "\n";
        printProperties(out, sets[i].configuration_data, "        ");
      }
      if (active.empty()) {
        out << "    no set is active: 'rtctl conf " << c.shown << " activate SET' makes one active\n";
      }
    }
  } catch (const CORBA::Exception& e) {
    throw lost(c.shown, e);
  }
  std::cout << out.str();
  return kDone;
}

}  // namespace rtctl
