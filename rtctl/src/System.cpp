// save and up: the system file.
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "Commands.h"
#include "FileLines.h"
#include "Options.h"

namespace rtctl {

namespace {

// Ties a port reference to the text that names it in a system file. The _var owns its reference
// and releases it with the entry.
struct KnownPort {
  RTC::PortService_var ref;
  std::string where;  // "path:port"
};

// Connector properties that ports add themselves or that connect sends by
// default: not written, so a system file holds what the user chose.
bool worthSaving(const std::string& key, const std::string& value, const std::string& portType) {
  // rfind(x, 0) == 0 tests for a prefix. A value starting with IOR: is a stringified object
  // reference, bound to one running object and so useless in a later run.
  if (value.rfind("IOR:", 0) == 0 || key.rfind("dataport.corba_cdr.", 0) == 0 || key.rfind("port.", 0) == 0 ||
      key.find(".port.") != std::string::npos || key == "dataport.outport" || key == "dataport.inport" ||
      key == "dataport.data_type") {
    return false;
  }
  // Key and value must both match: dataport.dataflow_type=push is dropped, while pull under the
  // same key is kept.
  if ((key == "dataport.dataflow_type" && value == "push") ||
      (key == "dataport.interface_type" && value == "corba_cdr") ||
      (key == "dataport.serializer.cdr.endian" && value == "little,big")) {
    return false;
  }
  // flush is left out only for port types that start with Data; on another type it is written like
  // a user's choice.
  if (key == "dataport.subscription_type" && value == "flush" && portType.rfind("Data", 0) == 0) {
    return false;
  }
  return true;
}

// Quotes each word so that splitWords gives back the same list: conf and a b become conf "a b".
// quoteWord returns "" in quotes for an empty word, so s is empty only before the first word and
// the separators stay right.
std::string line(const std::vector<std::string>& words) {
  std::string s;
  for (const std::string& w : words) {
    s += (s.empty() ? "" : " ") + quoteWord(w);
  }
  return s;
}

// Adds the line of `words` to `group`, unless a word holds a line break: a
// system file line cannot carry one, and the rest would read as a step of
// its own.
void addLine(std::vector<std::string>& group, const std::vector<std::string>& words) {
  // The words are all scanned before the push, so a group gets the whole line or nothing. The
  // warning goes through printable, which shows the line break as \x0a.
  for (const std::string& w : words) {
    if (w.find('\n') != std::string::npos) {
      std::string shown;
      for (const std::string& x : words) {
        shown += (shown.empty() ? "" : " ") + printable(x);
      }
      std::cerr << "rtctl save: left out '" << shown << "': a line break in a name or value, which a system file "
                << "cannot hold\n";
      return;
    }
  }
  group.push_back(line(words));
}

}  // namespace

int cmdSave(Client& client, const Args& args) {
  // A lone - has size 1 and passes as standard output; anything longer that starts with - is taken
  // for an option and refused.
  if (args.size() != 1 || (args[0].size() > 1 && args[0][0] == '-')) {
    throw usage("save takes one FILE ('-' for standard output)");
  }
  const std::string server = client.defaultServer();
  std::vector<Component> components = client.allComponents(server);
  std::vector<KnownPort> known;
  // portsOf and alive run parallel to components and share its index.
  std::vector<std::vector<Port>> portsOf(components.size());
  std::vector<bool> alive(components.size(), true);
  for (std::size_t i = 0; i < components.size(); ++i) {
    // A component whose ports cannot be read does not stop the save. Its portsOf entry stays
    // empty, so the connector loop passes over it, and alive keeps it out of the configuration and
    // state loop.
    try {
      portsOf[i] = client.ports(components[i]);
    } catch (const Failure& f) {
      std::cerr << "rtctl save: left out " << printable(components[i].path) << ": " << f.what() << "\n";
      alive[i] = false;
      continue;
    }
    for (const Port& p : portsOf[i]) {
      // The entry's _var takes ownership of the pointer it is given, so it needs a duplicate;
      // otherwise it and p.ref would release the same reference. The table must be complete before
      // connectors are read, because one may lead to a component further down the list.
      known.push_back({RTC::PortService::_duplicate(p.ref.in()), components[i].path + ":" + p.shortName});
    }
  }
  // Connector profiles hold object references, not paths, so the path is found by comparing with
  // each known port. An entry whose comparison throws counts as no match, and an empty result
  // means the port was not found.
  auto where = [&](RTC::PortService_ptr ref) -> std::string {
    for (const KnownPort& k : known) {
      try {
        if (ref->_is_equivalent(k.ref.in())) {
          return k.where;
        }
      } catch (const CORBA::Exception&) {
      }
    }
    return "";
  };

  // Lines are gathered by kind, since one component yields all three kinds but the file lists
  // connections, configuration and activations in that order.
  std::vector<std::string> connects, confs, activations;
  std::set<std::string> seen;
  for (std::size_t i = 0; i < components.size(); ++i) {
    for (const Port& p : portsOf[i]) {
      const RTC::ConnectorProfileList& list = p.profile.connector_profiles;
      for (CORBA::ULong k = 0; k < list.length(); ++k) {
        const std::string id(list[k].connector_id);
        // A connector appears in the profile of each port it joins, so only the first sighting is
        // handled. The id is recorded before the checks below, which also keeps their warnings
        // from being printed once per port.
        if (!seen.insert(id).second) {
          continue;
        }
        if (list[k].ports.length() != 2) {
          std::cerr << "rtctl save: left out connector " << printable(id) << " of " << portShown(components[i], p)
                    << " (it does not join two ports)\n";
          continue;
        }
        const std::string a = where(list[k].ports[0]);
        const std::string b = where(list[k].ports[1]);
        // A connect line needs both ends as paths, so one unknown end drops the connector.
        if (a.empty() || b.empty()) {
          std::cerr << "rtctl save: left out connector " << printable(id) << " of " << portShown(components[i], p)
                    << " (a port of a component outside the naming service)\n";
          continue;
        }
        // Ports A:out and B:in with id c1 give connect A:out B:in -i c1, then --name if the name
        // is not empty and a -p KEY=VALUE for each property worth saving.
        std::vector<std::string> words = {"connect", a, b, "-i", id};
        const std::string name(list[k].name);
        if (!name.empty()) {
          words.push_back("--name");
          words.push_back(name);
        }
        for (CORBA::ULong n = 0; n < list[k].properties.length(); ++n) {
          const char* value = nullptr;
          // Property values are CORBA Any, and those that do not hold a string are skipped. The
          // extracted pointer still belongs to the Any and must not be freed.
          if (!(list[k].properties[n].value >>= value) || !value) {
            continue;
          }
          const std::string key(list[k].properties[n].name);
          if (worthSaving(key, value, p.portType)) {
            words.push_back("-p");
            words.push_back(key + "=" + value);
          }
        }
        addLine(connects, words);
      }
    }
  }
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (!alive[i]) {
      continue;
    }
    const Component& c = components[i];
    try {
      SDOPackage::Configuration_var conf = c.ref->get_configuration();
      if (!CORBA::is_nil(conf.in())) {
        SDOPackage::ConfigurationSetList_var sets = conf->get_configuration_sets();
        std::string active;
        // Asking for the active set can raise a user exception. Its own try leaves active empty
        // then, and the parameters of the sets are still written.
        try {
          SDOPackage::ConfigurationSet_var set = conf->get_active_configuration_set();
          active = static_cast<const char*>(set->id);
        } catch (const CORBA::UserException&) {
        }
        for (CORBA::ULong s = 0; s < sets->length(); ++s) {
          const std::string id(sets[s].id);
          // Sets whose id begins with two underscores are passed over, so none of their parameters
          // reach the file.
          if (id.rfind("__", 0) == 0) {
            continue;
          }
          for (CORBA::ULong n = 0; n < sets[s].configuration_data.length(); ++n) {
            const char* value = nullptr;
            if ((sets[s].configuration_data[n].value >>= value) && value) {
              addLine(confs, {"conf", c.path, "set", "-s", id,
                              static_cast<const char*>(sets[s].configuration_data[n].name), value});
            }
          }
        }
        // The activate line follows the set lines of the same component, so up fills in the values
        // before it switches sets. An active set named default gets no line.
        if (!active.empty() && active != "default") {
          addLine(confs, {"conf", c.path, "activate", active});
        }
      }
    } catch (const CORBA::UserException&) {
    } catch (const CORBA::SystemException& e) {
      std::cerr << "rtctl save: configuration of " << c.shown << " left out: " << lost(c.shown, e).what() << "\n";
    }
    // A separate try, so trouble with the configuration does not cost the component its activation
    // lines.
    try {
      RTC::ExecutionContextList_var owned = c.ref->get_owned_contexts();
      for (CORBA::ULong e = 0; e < owned->length(); ++e) {
        // A nil context is skipped but still counts in e, so the index written is the position in
        // the list. A component active in contexts 0 and 2 gives activate PATH and activate PATH
        // -e 2.
        if (!CORBA::is_nil(owned[e]) && owned[e]->get_component_state(c.ref.in()) == RTC::ACTIVE_STATE) {
          std::vector<std::string> words = {"activate", c.path};
          if (e != 0) {
            words.push_back("-e");
            words.push_back(std::to_string(e));
          }
          addLine(activations, words);
        }
      }
    } catch (const CORBA::Exception& e) {
      std::cerr << "rtctl save: state of " << c.shown << " left out: " << lost(c.shown, e).what() << "\n";
    }
  }

  // The text is complete in memory before the target is opened, so a failure while asking the
  // components leaves an existing file as it was.
  std::ostringstream text;
  text << "# rtctl system file of the naming service at " << server << "\n"
       << "# 'rtctl up FILE' connects, then configures, then activates.\n";
  for (const auto* group : {&connects, &confs, &activations}) {
    for (const std::string& l : *group) {
      text << l << "\n";
    }
  }
  // The summary is not printed here, as it would end up inside the system file on standard output.
  if (args[0] == "-") {
    std::cout << text.str() << std::flush;
    return kDone;
  }
  std::ofstream file(args[0], std::ios::trunc);
  // The explicit flush brings out buffered write errors, such as a full disk, while they can still
  // be reported; the destructor would swallow them.
  if (!file || !(file << text.str()) || !file.flush()) {
    throw Failure(kNotFound, "cannot write " + args[0] + ": " + std::strerror(errno));
  }
  std::cout << "saved " << connects.size() << " connections, " << confs.size() << " configuration lines and "
            << activations.size() << " activations to " << args[0] << std::endl;
  return kDone;
}

namespace {

// One checked line of a system file. kind tells which of the three requests was filled in; line
// counts from 1 for messages.
struct Step {
  enum Kind { kConnect, kConf, kActivate };
  Kind kind;
  int line;
  std::string text;
  ConnectRequest connect;
  ConfRequest conf;
  StateRequest state;
};

}  // namespace

// Works in two parts: parse every line and collect the errors, then carry out the steps in three
// passes. Steps already done are not undone when a later one fails.
int cmdUp(Client& client, const Args& args) {
  std::string file;
  // 0 stands for no -t, which is unambiguous because positiveNumber refuses 0.
  double timeout = 0;
  OptionParser([&](const std::string& a) {
    if (!file.empty()) {
      throw usage("up takes one FILE");
    }
    file = a;
  }).value("-t", [&](const std::string& v) {
      timeout = positiveNumber(v, "the timeout");
    }).parse(args);
  if (file.empty()) {
    throw usage("up needs a system FILE");
  }
  struct stat st {};
  // Opening a folder for reading can succeed on some platforms and fail only at the first read, so
  // it is tested by itself. When stat fails, the open below reports the reason.
  if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    throw Failure(kNotFound, file + " is a folder, not a system file");
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw Failure(kNotFound, "cannot read " + file + ": " + std::strerror(errno));
  }
  // The whole file is checked before anything is done.
  const std::vector<std::string> lines = readLines(in, file);
  std::vector<Step> steps;
  std::string errors;
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const int n = static_cast<int>(index) + 1;
    const std::string& text = lines[index];
    // Each line has its own try, so a single run lists all the bad lines and not just the first.
    try {
      std::vector<std::string> words = splitWords(text);
      // Blank lines and lines holding only a comment yield no words.
      if (words.empty()) {
        continue;
      }
      Step s;
      s.line = n;
      s.text = text;
      const Args rest(words.begin() + 1, words.end());
      if (words[0] == "connect") {
        s.kind = Step::kConnect;
        s.connect = parseConnect(rest);
      } else if (words[0] == "conf") {
        s.kind = Step::kConf;
        s.conf = parseConf(rest);
        if (s.conf.action != "set" && s.conf.action != "activate") {
          throw usage("only 'conf PATH set ...' and 'conf PATH activate SET' belong in a system file");
        }
      } else if (words[0] == "activate") {
        s.kind = Step::kActivate;
        s.state = parseState(rest, "activate");
        // A -t given to up replaces the timeout of every activate line, even one that carries its
        // own -t.
        if (timeout > 0) {
          s.state.timeout = timeout;
        }
      } else {
        throw usage("unknown step '" + printable(words[0]) + "' (connect, conf or activate)");
      }
      steps.push_back(std::move(s));
    } catch (const Failure& f) {
      errors += file + ":" + std::to_string(n) + ": " + f.what() + "\n";
    }
  }
  if (!errors.empty()) {
    std::cerr << errors;
    throw usage(file + " has errors; nothing was done");
  }
  std::size_t done = 0;
  // An activate line counts once per component: two connects, one conf and an activate with three
  // paths make 6 steps. This matches how done is raised below.
  const std::size_t total = [&] {
    std::size_t t = 0;
    for (const Step& s : steps) {
      t += s.kind == Step::kActivate ? s.state.components.size() : 1;
    }
    return t;
  }();
  // The pass order wires and configures components before they start running, wherever the lines
  // stand in the file. Within a pass the file's order is kept.
  for (Step::Kind phase : {Step::kConnect, Step::kConf, Step::kActivate}) {
    for (const Step& s : steps) {
      if (s.kind != phase) {
        continue;
      }
      const std::string at = file + ":" + std::to_string(s.line) + ": ";
      try {
        if (phase == Step::kConnect) {
          const ConnectResult r = doConnect(client, s.connect, true);
          std::cout << at << "connect " << printable(s.connect.first.name + ":" + s.connect.first.port) << " "
                    << printable(s.connect.second.name + ":" + s.connect.second.port) << ": "
                    << (r.existed ? "already connected (connector id " : "connected (connector id ") << printable(r.id)
                    << ")" << std::endl;
          // Raised only after the call returned, so the failure message counts completed steps; an
          // existing connection counts as done.
          ++done;
        } else if (phase == Step::kConf) {
          std::cout << at << doConfChange(client, s.conf) << std::endl;
          ++done;
        } else {
          for (const Target& t : s.state.components) {
            std::cout << at << "activate "
                      << changeState(client, t, s.state.context, Change::kActivate, s.state.timeout) << std::endl;
            ++done;
          }
        }
      } catch (const Failure& f) {
        // The first failure ends the whole run, later passes included, and its code becomes the
        // exit status.
        std::cerr << "rtctl up: " << at << f.what() << "\n"
                  << "rtctl up: stopped after " << done << " of " << total << " steps" << std::endl;
        return f.code();
      }
    }
  }
  std::cout << file << ": " << done << " of " << total << " steps done" << std::endl;
  return kDone;
}

}  // namespace rtctl
