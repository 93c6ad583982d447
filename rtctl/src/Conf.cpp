// conf: configuration sets and their parameters.
#include <iostream>

#include "Commands.h"
#include "Options.h"

namespace rtctl {

namespace {

// The caller owns the returned reference and must release it, which both callers do by putting it
// in a Configuration_var. A nil reference and InterfaceNotImplemented end in the same kNotFound,
// while NotAvailable becomes kUnreachable. CORBA system exceptions are not caught here and reach
// the callers' own handlers.
SDOPackage::Configuration_ptr configurationOf(const Component& c) {
  try {
    SDOPackage::Configuration_var conf = c.ref->get_configuration();
    if (CORBA::is_nil(conf.in())) {
      throw Failure(kNotFound, c.shown + " offers no configuration interface");
    }
    // _retn() takes the reference out of the _var, whose destructor would otherwise release it on
    // return.
    return conf._retn();
  } catch (const SDOPackage::InterfaceNotImplemented&) {
    throw Failure(kNotFound, c.shown + " offers no configuration interface");
  } catch (const SDOPackage::NotAvailable&) {
    throw Failure(kUnreachable, c.shown + ": its configuration is not available");
  } catch (const SDOPackage::InternalError& e) {
    throw Failure(kRefused, c.shown + ": internal error of its configuration (" +
                                printable(static_cast<const char*>(e.description)) + ")");
  }
}

// The names of the sets a user may pick ("__" ones are the component's own).
std::string setNames(const SDOPackage::ConfigurationSetList& sets) {
  std::string names;
  for (CORBA::ULong i = 0; i < sets.length(); ++i) {
    // rfind with position 0 can match only at the start, so this is a prefix test: "__x" is left
    // out, "a__x" is kept.
    if (std::string(sets[i].id).rfind("__", 0) != 0) {
      names += (names.empty() ? "" : ", ") + printable(static_cast<const char*>(sets[i].id));
    }
  }
  return names;
}

// How to go on when no set is active, as after new values in OpenRTM-aist
// (get_active_configuration_set raises NotAvailable until a set is activated).
std::string howToPickASet(const Component& c) {
  return "'rtctl conf " + c.shown + " activate SET' makes one active, or name one: conf " + c.shown +
         " get SET, conf " + c.shown + " set -s SET PARAM VALUE";
}

// Builds the Failure without throwing it. The list of sets is left out when there are none to
// show, which includes the case where each id starts with "__".
Failure noActiveSet(const Component& c, const SDOPackage::ConfigurationSetList& sets) {
  const std::string names = setNames(sets);
  return Failure(kNotFound, c.shown + " has no active configuration set" +
                                (names.empty() ? "" : "; its sets: " + names) + "; " + howToPickASet(c));
}

// The set `id` ("" = the active one); kNotFound listing the sets there are.
SDOPackage::ConfigurationSet* findSet(const Component& c, SDOPackage::Configuration_ptr conf, const std::string& id) {
  // Returns a heap copy that the caller must own, here through a ConfigurationSet_var. Editing the
  // copy changes nothing on the component until it is sent back. A "__" set can still be found by
  // its exact id, although the error text does not list it.
  SDOPackage::ConfigurationSetList_var sets = conf->get_configuration_sets();
  const std::string wanted = id.empty() ? activeSetId(conf) : id;
  if (wanted.empty()) {
    throw noActiveSet(c, sets.in());
  }
  for (CORBA::ULong i = 0; i < sets->length(); ++i) {
    if (wanted == static_cast<const char*>(sets[i].id)) {
      return new SDOPackage::ConfigurationSet(sets[i]);
    }
  }
  const std::string names = setNames(sets.in());
  throw Failure(kNotFound, "no configuration set " + printable(wanted) + " on " + c.shown +
                               (names.empty() ? "" : "; its sets: " + names));
}

}  // namespace

ConfRequest parseConf(const Args& args) {
  std::vector<std::string> words;
  ConfRequest r;
  // Options are taken out first, so words holds only the path, action and operands: "PATH set -s
  // fast gain -3" gives PATH, set, gain, -3 with r.set = "fast". The dash rule reads words by
  // reference, and is true only once PATH, set and PARAM are in.
  OptionParser([&](const std::string& w) { words.push_back(w); })
      .value("-s",
             [&](const std::string& v) {
               r.set = v;
               if (r.set.empty()) {
                 throw usage("-s needs a set name");
               }
             })
      // A VALUE may start with '-'; nothing else does.
      .dashOperandsWhen([&] { return words.size() == 3 && words[1] == "set"; })
      .parse(args);
  if (words.empty()) {
    throw usage("conf needs a component path");
  }
  r.component = componentTarget(words[0]);
  r.action = words.size() > 1 ? words[1] : "get";
  // Counts the words after the action. The size check keeps the unsigned subtraction from wrapping
  // when only the path was given.
  const std::size_t extra = words.size() > 1 ? words.size() - 2 : 0;
  if (r.action == "get") {
    if (extra > 1) {
      throw usage("conf get takes at most one set name");
    }
    // A set named after get replaces one given with -s.
    if (extra == 1) {
      r.set = words[2];
    }
  } else if (r.action == "sets") {
    if (extra != 0) {
      throw usage("conf sets takes nothing more");
    }
  } else if (r.action == "set") {
    if (extra != 2) {
      throw usage("conf set needs PARAM VALUE");
    }
    r.param = words[2];
    r.value = words[3];
  } else if (r.action == "activate") {
    // r.set is non-empty here only if -s was given, which would name a second set.
    if (extra != 1 || !r.set.empty()) {
      throw usage("conf activate needs exactly one SET");
    }
    r.set = words[2];
  } else {
    throw usage("unknown conf action " + r.action + " (get, sets, set or activate)");
  }
  // activate has to be exempt because its branch has just filled r.set itself, so in effect this
  // rejects -s with sets.
  if (!r.set.empty() && r.action != "set" && r.action != "activate" && r.action != "get") {
    throw usage("-s is for conf set");
  }
  return r;
}

// Anything other than "activate" is handled as a "set" request, so callers must filter out the
// reading actions first, as cmdConf does.
std::string doConfChange(Client& client, const ConfRequest& r) {
  Component c = client.component(r.component);
  try {
    SDOPackage::Configuration_var conf = configurationOf(c);
    if (r.action == "activate") {
      // The set itself is not used; the lookup makes an unknown name fail with the list of
      // existing sets before activation is attempted.
      SDOPackage::ConfigurationSet_var set = findSet(c, conf.in(), r.set);
      if (!conf->activate_configuration_set(r.set.c_str())) {
        throw Failure(kRefused, c.shown + " refused to activate configuration set " + printable(r.set));
      }
      return c.shown + ": configuration set " + printable(r.set) + " active";
    }
    // Must be read before the new values are sent, since sending them can leave no set active and
    // the earlier choice would be lost.
    const std::string wasActive = activeSetId(conf.in());
    SDOPackage::ConfigurationSet_var set = findSet(c, conf.in(), r.set);
    // r.set may be empty, meaning the active set, so the id is taken from the set that was found.
    const std::string setId(set->id);
    bool found = false;
    std::string names;
    // The loop runs on after a match so that names is complete for the error below. Only the local
    // copy changes here, and the value is stored as a string.
    for (CORBA::ULong i = 0; i < set->configuration_data.length(); ++i) {
      if (r.param == static_cast<const char*>(set->configuration_data[i].name)) {
        set->configuration_data[i].value <<= r.value.c_str();
        found = true;
      }
      names += (i ? ", " : "") + printable(static_cast<const char*>(set->configuration_data[i].name));
    }
    if (!found) {
      throw Failure(kNotFound, "no parameter " + printable(r.param) + " in configuration set " + printable(setId) +
                                   " of " + c.shown + (names.empty() ? "" : "; its parameters: " + names));
    }
    // The whole set is sent, so the other parameters go back with the values just read.
    if (!conf->set_configuration_set_values(set.in())) {
      throw Failure(kRefused, c.shown + " refused the value of " + printable(r.param));
    }
    // Values of a set reach the component when the set is activated; in
    // OpenRTM-aist new values also leave no set active until one is. So the
    // changed set is activated when it was the active one or none was, and
    // the set that was active is activated again when the change left none.
    std::string activate;
    // With "default" active and "fast" changed, nothing is activated if "default" is still active
    // afterwards, and "default" is activated again if none is. With no set active at the start,
    // "fast" becomes the active one.
    if (wasActive.empty() || wasActive == setId) {
      activate = setId;
    } else if (activeSetId(conf.in()).empty()) {
      activate = wasActive;
    }
    // A refusal here comes after the new value was accepted, and the old value is not restored.
    if (!activate.empty() && !conf->activate_configuration_set(activate.c_str())) {
      throw Failure(kRefused, c.shown + " refused to activate configuration set " + printable(activate) +
                                  (activate == setId ? "" : " again"));
    }
    return c.shown + ": " + printable(setId) + "." + printable(r.param) + " = " + printable(r.value);
  } catch (const SDOPackage::InvalidParameter& e) {
    // This handler has to precede the UserException one, its base class, or the description would
    // be lost.
    throw Failure(kRefused,
                  c.shown + " refused: invalid parameter (" + printable(static_cast<const char*>(e.description)) + ")");
  } catch (const CORBA::UserException& e) {
    throw Failure(kRefused, c.shown + " refused: " + e._name());
  } catch (const CORBA::SystemException& e) {
    throw lost(c.shown, e);
  }
}

int cmdConf(Client& client, const Args& args) {
  // Parsing comes before the component is looked up, so a usage error is reported without
  // contacting it.
  const ConfRequest r = parseConf(args);
  if (r.action == "set" || r.action == "activate") {
    std::cout << doConfChange(client, r) << std::endl;
    return kDone;
  }
  Component c = client.component(r.component);
  try {
    SDOPackage::Configuration_var conf = configurationOf(c);
    if (r.action == "sets") {
      SDOPackage::ConfigurationSetList_var sets = conf->get_configuration_sets();
      const std::string active = activeSetId(conf.in());
      for (CORBA::ULong i = 0; i < sets->length(); ++i) {
        const std::string id(sets[i].id);
        if (id.rfind("__", 0) != 0) {
          std::cout << (id == active ? "* " : "  ") << printable(id) << "\n";
        }
      }
      if (active.empty()) {
        // Pushes out the list first, so that it appears ahead of the note on stderr when both go
        // to the same terminal.
        std::cout.flush();
        std::cerr << c.shown << ": no configuration set is active; " << howToPickASet(c) << std::endl;
      }
    } else {
      // An empty r.set selects the active set, and findSet throws if there is none.
      SDOPackage::ConfigurationSet_var set = findSet(c, conf.in(), r.set);
      for (CORBA::ULong i = 0; i < set->configuration_data.length(); ++i) {
        std::cout << printable(static_cast<const char*>(set->configuration_data[i].name)) << " = "
                  << printable(anyText(set->configuration_data[i].value)) << "\n";
      }
    }
  } catch (const CORBA::UserException& e) {
    throw Failure(kRefused, c.shown + ": " + e._name());
  } catch (const CORBA::SystemException& e) {
    throw lost(c.shown, e);
  }
  std::cout.flush();
  return kDone;
}

}  // namespace rtctl
