/*
 * Carries out rtctl's subcommands. Each cmd function parses its words completely before the first
 * remote call, resolves the targets through Client, makes the calls and prints to standard output,
 * returning kDone; trouble leaves by exception. The parse functions fill request structs that
 * doConnect, doConfChange and changeState work from, and these return their result without
 * printing it. The helpers at the top format remote data or turn CORBA failures into text, so that
 * a listing can go on past an entry that does not answer.
 */
#include "Commands.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <sstream>
#include <thread>

namespace rtctl {

namespace {

using Clock = std::chrono::steady_clock;

// A lone "-" counts as an ordinary word. A negative number such as "-5" does look like an option,
// which parseConf has to allow for.
bool isOption(const std::string& a) { return a.size() > 1 && a[0] == '-'; }

// Moves the caller's index on to the value, so the caller's loop continues after it. The value is
// taken as it is, even if it starts with '-'.
std::string optionValue(const Args& args, std::size_t& i) {
  if (i + 1 >= args.size()) {
    throw usage("option " + args[i] + " needs a value");
  }
  return args[++i];
}

[[noreturn]] void unknownOption(const std::string& a) { throw usage("unknown option " + a); }

Target componentTarget(const std::string& text) { return parseTarget(text, false); }

// Requires both parts, since an empty port or component name would otherwise surface only as a
// failed lookup.
Target portTarget(const std::string& text) {
  Target t = parseTarget(text, true);
  if (t.port.empty()) {
    throw usage("a port is needed: " + text + " (write PATH:PORT)");
  }
  if (t.name.empty()) {
    throw usage("a component path is needed before the port: " + text);
  }
  return t;
}

std::string portShown(const Component& c, const Port& p) { return c.shown + ":" + p.shortName; }

// Lists owned contexts before participating ones, joined by "/": a component active in its own
// context and inactive in another gives "Active/Inactive". Nil contexts are left out, and "-"
// stands for none at all. CORBA failures go to the caller.
std::string statesOf(RTC::RTObject_ptr rtc) {
  std::string text;
  RTC::ExecutionContextList_var owned = rtc->get_owned_contexts();
  RTC::ExecutionContextList_var part = rtc->get_participating_contexts();
  // The loop holds pointers to the lists inside the two _vars, so nothing is copied and the _vars
  // must stay alive until it ends.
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

std::string deadReason(const CORBA::Exception& e) {
  const std::string name = e._name();
  return "dead (" + name +
         (name == "OBJECT_NOT_EXIST" ? ": the object no longer exists)" : ": the object does not answer)");
}

// "" for an object that answers, else "dead (why)".
std::string deadness(CORBA::Object_ptr obj) {
  // A binding whose reference could not be resolved arrives as nil, and a call on it must not be
  // tried.
  if (CORBA::is_nil(obj)) {
    return "dead (no object)";
  }
  try {
    // An empty result means alive; cmdLs then prints the path alone.
    return obj->_non_existent() ? "dead (OBJECT_NOT_EXIST: the object no longer exists)" : "";
  } catch (const CORBA::Exception& e) {
    return deadReason(e);
  }
}

// "Inactive  Common(1) Middle(0)" or "dead (why)".
std::string summary(const Binding& b) {
  if (b.kind != Binding::kComponent) {
    return "(not a component)";
  }
  // Runs on cmdLs's worker threads, where an exception that got out would end the whole program,
  // so CORBA failures become the entry's text.
  try {
    RTC::RTObject_var rtc = RTC::RTObject::_narrow(b.ref.in());
    if (CORBA::is_nil(rtc.in())) {
      return "(not a component)";
    }
    RTC::ComponentProfile_var profile = rtc->get_component_profile();
    std::string text = statesOf(rtc.in());
    const std::string instance(profile->instance_name);
    // Together with the blank in front of each port this puts two spaces between the state and the
    // first port.
    text += " ";
    for (CORBA::ULong i = 0; i < profile->port_profiles.length(); ++i) {
      const RTC::PortProfile& p = profile->port_profiles[i];
      // The number in brackets is how many connectors the port has, so "Common(1)" is a port with
      // one connection.
      text += " " + shortPortName(static_cast<const char*>(p.name), instance) + "(" +
              std::to_string(p.connector_profiles.length()) + ")";
    }
    return text;
  } catch (const CORBA::Exception& e) {
    return deadReason(e);
  }
}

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

std::string portNameOf(RTC::PortService_ptr p) {
  // Asks the port itself, which may belong to another process than the component being shown. A
  // peer that is gone becomes a text in the list of ports instead of ending the output.
  try {
    RTC::PortProfile_var prof = p->get_port_profile();
    return static_cast<const char*>(prof->name);
  } catch (const CORBA::Exception& e) {
    return std::string("<port not answering: ") + e._name() + ">";
  }
}

void printProperties(std::ostream& out, const SDOPackage::NVList& list, const std::string& indent) {
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    out << indent << static_cast<const char*>(list[i].name) << " = " << anyText(list[i].value) << "\n";
  }
}

// Works from the profile stored in the Port; the only remote calls are those of portNameOf for the
// ports of each connector.
void printPort(std::ostream& out, const Port& p) {
  out << "    " << p.shortName << " (" << (p.portType.empty() ? "unknown type" : p.portType) << ")\n";
  // Only ports that carry this property get the line, so it is absent for ports without a data
  // type.
  const std::string dataType = nvString(p.profile.properties, "dataport.data_type");
  if (!dataType.empty()) {
    out << "      Data type: " << dataType << "\n";
  }
  if (p.profile.interfaces.length() > 0) {
    out << "      Interfaces:\n";
    for (CORBA::ULong i = 0; i < p.profile.interfaces.length(); ++i) {
      const RTC::PortInterfaceProfile& itf = p.profile.interfaces[i];
      out << "        " << (itf.polarity == RTC::PROVIDED ? "provided " : "required ")
          << static_cast<const char*>(itf.instance_name) << " (type " << static_cast<const char*>(itf.type_name)
          << ")\n";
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
    out << "        " << static_cast<const char*>(c.name) << " (id " << static_cast<const char*>(c.connector_id)
        << ")\n";
    std::string names;
    for (CORBA::ULong k = 0; k < c.ports.length(); ++k) {
      names += (k ? ", " : "") + portNameOf(c.ports[k]);
    }
    out << "          Ports: " << names << "\n";
    printProperties(out, c.properties, "          ");
  }
}

SDOPackage::Configuration_ptr configurationOf(const Component& c) {
  // Turns the three user exceptions of get_configuration into a Failure each with its own code,
  // while system exceptions pass to the caller, who reports them with lost. The caller owns the
  // returned reference.
  try {
    SDOPackage::Configuration_var conf = c.ref->get_configuration();
    if (CORBA::is_nil(conf.in())) {
      throw Failure(kNotFound, c.shown + " offers no configuration interface");
    }
    return conf._retn();
  } catch (const SDOPackage::InterfaceNotImplemented&) {
    throw Failure(kNotFound, c.shown + " offers no configuration interface");
  } catch (const SDOPackage::NotAvailable&) {
    throw Failure(kUnreachable, c.shown + ": its configuration is not available");
  } catch (const SDOPackage::InternalError& e) {
    throw Failure(kRefused, c.shown + ": internal error of its configuration (" +
                                std::string(static_cast<const char*>(e.description)) + ")");
  }
}

std::string activeSetId(SDOPackage::Configuration_ptr conf) {
  try {
    SDOPackage::ConfigurationSet_var active = conf->get_active_configuration_set();
    return static_cast<const char*>(active->id);
  } catch (const CORBA::UserException&) {
    return "";
  }
}

// The set `id` ("" = the active one); kNotFound listing the sets there are.
SDOPackage::ConfigurationSet* findSet(const Component& c, SDOPackage::Configuration_ptr conf,
                                      const std::string& id) {
  // The whole list is fetched and searched, so that a miss can name the sets there are. An empty
  // `id` costs one more call, for the active set's id.
  SDOPackage::ConfigurationSetList_var sets = conf->get_configuration_sets();
  const std::string wanted = id.empty() ? activeSetId(conf) : id;
  std::string names;
  for (CORBA::ULong i = 0; i < sets->length(); ++i) {
    if (wanted == static_cast<const char*>(sets[i].id)) {
      // The list is freed on return, so the caller gets a copy on the heap and owns it; the
      // callers hold it in a ConfigurationSet_var.
      return new SDOPackage::ConfigurationSet(sets[i]);
    }
    // Sets whose id starts with "__" are left out of the message, yet one can still be found when
    // it is asked for by name.
    if (std::string(sets[i].id).rfind("__", 0) != 0) {
      names += (names.empty() ? "" : ", ") + std::string(sets[i].id);
    }
  }
  if (wanted.empty()) {
    throw Failure(kNotFound, c.shown + " has no active configuration set");
  }
  throw Failure(kNotFound, "no configuration set " + wanted + " on " + c.shown +
                               (names.empty() ? "" : "; its sets: " + names));
}

bool sameObject(CORBA::Object_ptr a, CORBA::Object_ptr b) {
  try {
    // _is_equivalent answers true only when the references are known to denote one object; false
    // may also mean that the ORB cannot tell. A nil reference equals nothing, not even another
    // nil.
    return !CORBA::is_nil(a) && !CORBA::is_nil(b) && a->_is_equivalent(b);
  } catch (const CORBA::Exception&) {
    return false;
  }
}

}  // namespace

// ---- parsing ---------------------------------------------------------------

std::string expandKey(const std::string& key) {
  // Built once, on the first call. A key not in the table is passed on unchanged, so full names
  // and properties unknown to rtctl work too: "push_rate" becomes "dataport.publisher.push_rate",
  // and "dataport.data_type" stays as it is.
  static const std::map<std::string, std::string> shortKeys = {
      {"dataflow_type", "dataport.dataflow_type"},
      {"interface_type", "dataport.interface_type"},
      {"subscription_type", "dataport.subscription_type"},
      {"data_type", "dataport.data_type"},
      {"push_rate", "dataport.publisher.push_rate"},
      {"push_policy", "dataport.publisher.push_policy"},
      {"skip_count", "dataport.publisher.skip_count"},
  };
  const auto it = shortKeys.find(key);
  return it == shortKeys.end() ? key : it->second;
}

// Options and paths may be mixed in any order; the two words left over are the ports, in the order
// given. Properties keep their order as well, which matters in doConnect when a key is given
// twice.
ConnectRequest parseConnect(const Args& args) {
  ConnectRequest r;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-p") {
      const std::string kv = optionValue(args, i);
      // Splits at the first '=', so the value may contain more of them: "a=b=c" is key "a" with
      // value "b=c". "a=" gives an empty value, and "=b" is refused for want of a key.
      const std::size_t eq = kv.find('=');
      if (eq == std::string::npos || eq == 0) {
        throw usage("-p needs KEY=VALUE, not '" + kv + "'");
      }
      r.properties.emplace_back(expandKey(kv.substr(0, eq)), kv.substr(eq + 1));
    } else if (a == "-i") {
      r.id = optionValue(args, i);
    } else if (a == "--name") {
      r.name = optionValue(args, i);
    } else if (isOption(a)) {
      unknownOption(a);
    } else {
      paths.push_back(a);
    }
  }
  // Checked before the targets are parsed, because the two lines after it index the vector
  // directly.
  if (paths.size() != 2) {
    throw usage("connect takes two ports (PATH:PORT PATH:PORT), " + std::to_string(paths.size()) + " given");
  }
  r.first = portTarget(paths[0]);
  r.second = portTarget(paths[1]);
  return r;
}

// Collects the plain words as path, action and the action's own words, then checks their number
// for each action. With a path alone the action is "get".
ConfRequest parseConf(const Args& args) {
  std::vector<std::string> words;
  ConfRequest r;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Tested ahead of everything else, so -s is an option wherever it stands. Any other word with
    // a leading '-' passes only as the fourth word of "set": in "PATH set gain -5" three words are
    // there when "-5" comes, and it becomes the value.
    if (args[i] == "-s") {
      r.set = optionValue(args, i);
      if (r.set.empty()) {
        throw usage("-s needs a set name");
      }
    } else if (isOption(args[i]) && !(words.size() == 3 && words[1] == "set")) {
      unknownOption(args[i]);  // a VALUE may start with '-'; nothing else does
    } else {
      words.push_back(args[i]);
    }
  }
  if (words.empty()) {
    throw usage("conf needs a component path");
  }
  r.component = componentTarget(words[0]);
  r.action = words.size() > 1 ? words[1] : "get";
  // Counts the words after the action: "PATH set gain -5" has 2, "PATH get" has 0. The test keeps
  // the unsigned subtraction from wrapping when only the path was given.
  const std::size_t extra = words.size() > 1 ? words.size() - 2 : 0;
  if (r.action == "get") {
    if (extra > 1) {
      throw usage("conf get takes at most one set name");
    }
    if (extra == 1) {
      // A set name given as a word replaces one given with -s.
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
    // The set to activate comes as a word; naming one with -s too would leave two candidates, so
    // that is refused.
    if (extra != 1 || !r.set.empty()) {
      throw usage("conf activate needs exactly one SET");
    }
    r.set = words[2];
  } else {
    throw usage("unknown conf action " + r.action + " (get, sets, set or activate)");
  }
  // Unknown actions have thrown already and three of the known ones are exempted, so the only
  // action that can still be stopped by this test is "sets".
  if (!r.set.empty() && r.action != "set" && r.action != "activate" && r.action != "get") {
    throw usage("-s is for conf set");
  }
  return r;
}

// Shared by activate, deactivate, reset and exit; `command` serves only the message. Any number of
// components is accepted, and exit narrows that down itself. All targets are parsed before the
// caller acts on one, so a bad path at the end leaves the earlier components untouched.
StateRequest parseState(const Args& args, const std::string& command) {
  StateRequest r;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-e") {
      r.context = countNumber(optionValue(args, i), "the execution context index");
    } else if (args[i] == "-t") {
      r.timeout = positiveNumber(optionValue(args, i), "the timeout");
    } else if (isOption(args[i])) {
      unknownOption(args[i]);
    } else {
      r.components.push_back(componentTarget(args[i]));
    }
  }
  if (r.components.empty()) {
    throw usage(command + " needs at least one component path");
  }
  return r;
}

// ---- shared steps ------------------------------------------------------------

ConnectResult doConnect(Client& client, const ConnectRequest& request, bool skipExisting) {
  // Both components and both ports are looked up before anything is changed, so a wrong second
  // path leaves no half-made connection.
  Component ca = client.component(request.first);
  Component cb = client.component(request.second);
  Port pa = client.port(ca, request.first.port);
  Port pb = client.port(cb, request.second.port);
  const std::string shown = portShown(ca, pa) + " " + portShown(cb, pb);
  ConnectResult result;
  // Asks the first port for its current connectors and looks for the second port among their
  // members. The first connector joining them is returned with its id and `existed` set, and its
  // properties are not compared with those requested.
  if (skipExisting) {
    try {
      RTC::ConnectorProfileList_var list = pa.ref->get_connector_profiles();
      for (CORBA::ULong i = 0; i < list->length() && !result.existed; ++i) {
        for (CORBA::ULong k = 0; k < list[i].ports.length(); ++k) {
          if (sameObject(list[i].ports[k], pb.ref.in())) {
            result.existed = true;
            result.id = static_cast<const char*>(list[i].connector_id);
          }
        }
      }
    } catch (const CORBA::Exception& e) {
      throw lost(portShown(ca, pa), e);
    }
    if (result.existed) {
      return result;
    }
  }
  // One data port is enough to treat the connection as a data connection; the prefix covers both
  // "DataInPort" and "DataOutPort".
  const bool data = pa.portType.rfind("Data", 0) == 0 || pb.portType.rfind("Data", 0) == 0;
  // The out port first, as tools do.
  const bool swap = pa.portType == "DataInPort" && pb.portType == "DataOutPort";
  // Defaults that the request may override below. The subscription type is left out at first,
  // since it depends on what was given.
  std::vector<std::pair<std::string, std::string>> props = {{"dataport.dataflow_type", "push"},
                                                            {"dataport.interface_type", "corba_cdr"}};
  bool rateGiven = false, subscriptionGiven = false;
  for (const auto& kv : request.properties) {
    rateGiven = rateGiven || kv.first == "dataport.publisher.push_rate";
    subscriptionGiven = subscriptionGiven || kv.first == "dataport.subscription_type";
  }
  // A push rate only has meaning with periodic sending, so giving one selects "periodic", and
  // without it the default is "flush". With "-p push_rate=10" alone the connector gets push_rate
  // 10 and "periodic"; an explicit subscription type is kept in either case.
  if (data && !subscriptionGiven) {
    props.emplace_back("dataport.subscription_type", rateGiven ? "periodic" : "flush");
  }
  // Replaces a default or an earlier entry of the same key, so each key occurs once in the profile
  // and the last value given wins.
  for (const auto& kv : request.properties) {
    auto it = std::find_if(props.begin(), props.end(), [&](const auto& p) { return p.first == kv.first; });
    if (it != props.end()) {
      it->second = kv.second;
    } else {
      props.push_back(kv);
    }
  }
  RTC::ConnectorProfile prof;
  // string_dup makes a copy that the profile then owns and frees; a pointer to the std::string's
  // own buffer must not be put there.
  prof.name = CORBA::string_dup(
      (request.name.empty() ? pa.shortName + "_" + pb.shortName : request.name).c_str());
  prof.connector_id = CORBA::string_dup(request.id.c_str());
  // The length has to be set before elements are assigned, for this sequence and for the
  // properties. The elements take over the references stored in them, hence the _duplicate.
  prof.ports.length(2);
  prof.ports[0] = RTC::PortService::_duplicate(swap ? pb.ref.in() : pa.ref.in());
  prof.ports[1] = RTC::PortService::_duplicate(swap ? pa.ref.in() : pb.ref.in());
  prof.properties.length(static_cast<CORBA::ULong>(props.size()));
  for (std::size_t i = 0; i < props.size(); ++i) {
    prof.properties[static_cast<CORBA::ULong>(i)].name = CORBA::string_dup(props[i].first.c_str());
    prof.properties[static_cast<CORBA::ULong>(i)].value <<= props[i].second.c_str();
  }
  RTC::ReturnCode_t rc;
  try {
    // The call goes to the port placed first, which is the second one of the request when the two
    // were swapped; the message for a lost call names that port accordingly.
    rc = prof.ports[0]->connect(prof);
  } catch (const CORBA::Exception& e) {
    throw lost(swap ? portShown(cb, pb) : portShown(ca, pa), e);
  }
  if (rc != RTC::RTC_OK) {
    throw Failure(kRefused, "connecting " + shown + " was refused: " + returnCodeName(rc) + " (" +
                                returnCodeMeaning(rc) + ")");
  }
  // connect takes the profile as an inout parameter, so the id is read back after the call: it is
  // the one the connector really got.
  result.id = static_cast<const char*>(prof.connector_id);
  return result;
}

// Changes one parameter or activates a set, and returns the line to print. The caller passes only
// requests whose action is "set" or "activate".
std::string doConfChange(Client& client, const ConfRequest& r) {
  Component c = client.component(r.component);
  try {
    SDOPackage::Configuration_var conf = configurationOf(c);
    if (r.action == "activate") {
      // Looked up just for its failure: an unknown name then gives a message listing the sets,
      // instead of a bare refusal from the component.
      SDOPackage::ConfigurationSet_var set = findSet(c, conf.in(), r.set);
      if (!conf->activate_configuration_set(r.set.c_str())) {
        throw Failure(kRefused, c.shown + " refused to activate configuration set " + r.set);
      }
      return c.shown + ": configuration set " + r.set + " active";
    }
    // Without -s the request's set name is empty and findSet takes the active set, so the real id
    // is read from the result for the messages and the comparison below.
    SDOPackage::ConfigurationSet_var set = findSet(c, conf.in(), r.set);
    const std::string setId(set->id);
    bool found = false;
    std::string names;
    for (CORBA::ULong i = 0; i < set->configuration_data.length(); ++i) {
      if (r.param == static_cast<const char*>(set->configuration_data[i].name)) {
        // The value is stored as a string, whatever type the entry held before. The change touches
        // only the local copy until the complete set is sent back.
        set->configuration_data[i].value <<= r.value.c_str();
        found = true;
      }
      names += (i ? ", " : "") + std::string(set->configuration_data[i].name);
    }
    // The loop above runs to the end even after a match, so `names` is complete for this message.
    if (!found) {
      throw Failure(kNotFound, "no parameter " + r.param + " in configuration set " + setId + " of " + c.shown +
                                   (names.empty() ? "" : "; its parameters: " + names));
    }
    if (!conf->set_configuration_set_values(set.in())) {
      throw Failure(kRefused, c.shown + " refused the value of " + r.param);
    }
    // Activates the set again only when it is the active one, and after its values were stored, so
    // that the activation works on the new values. Changing another set does not switch to it:
    // with "a" active, setting a parameter of "b" leaves "a" active.
    if (setId == activeSetId(conf.in()) && !conf->activate_configuration_set(setId.c_str())) {
      throw Failure(kRefused, c.shown + " refused to activate configuration set " + setId + " again");
    }
    return c.shown + ": " + setId + "." + r.param + " = " + r.value;
  } catch (const SDOPackage::InvalidParameter& e) {
    // Handled apart from the other user exceptions because it brings a description; as a derived
    // type it must be caught before them.
    throw Failure(kRefused, c.shown + " refused: invalid parameter (" +
                                std::string(static_cast<const char*>(e.description)) + ")");
  } catch (const CORBA::UserException& e) {
    throw Failure(kRefused, c.shown + " refused: " + e._name());
  } catch (const CORBA::SystemException& e) {
    throw lost(c.shown, e);
  }
}

// Sends the request to the execution context, then polls until the component reports the wanted
// state or `timeout` seconds have passed. Reset aims at Inactive, as deactivate does.
std::string changeState(Client& client, const Target& target, long context, Change change, double timeout) {
  Component c = client.component(target);
  RTC::ExecutionContext_var ec = client.context(c, context);
  const RTC::LifeCycleState wanted = change == Change::kActivate ? RTC::ACTIVE_STATE : RTC::INACTIVE_STATE;
  const char* verb = change == Change::kActivate ? "activate" : change == Change::kDeactivate ? "deactivate" : "reset";
  try {
    const RTC::LifeCycleState before = ec->get_component_state(c.ref.in());
    // Nothing is sent when the state is reached already. Reset is exempt, so a reset of an
    // inactive component is still put to the context, whose return code decides.
    if (change != Change::kReset && before == wanted) {
      return c.shown + ": already " + stateName(wanted);
    }
    RTC::ReturnCode_t rc;
    switch (change) {
      case Change::kActivate:
        rc = ec->activate_component(c.ref.in());
        break;
      case Change::kDeactivate:
        rc = ec->deactivate_component(c.ref.in());
        break;
      default:
        rc = ec->reset_component(c.ref.in());
        break;
    }
    // RTC_ERROR: the transition has not happened yet within the context's
    // own wait; ours goes on.
    if (rc != RTC::RTC_OK && rc != RTC::RTC_ERROR) {
      throw Failure(kRefused, "cannot " + std::string(verb) + " " + c.shown + " (it is " + stateName(before) +
                                  "): " + returnCodeName(rc) + " (" + returnCodeMeaning(rc) + ")");
    }
    // The time starts after the request was answered, so a slow call does not use it up. The clock
    // is a steady one, so setting the system time does not shorten or lengthen the wait.
    const auto end = Clock::now() + std::chrono::duration<double>(timeout);
    RTC::LifeCycleState now = ec->get_component_state(c.ref.in());
    while (now != wanted) {
      // For activate and deactivate the Error state is final, and waiting longer would not help. A
      // reset starts out from Error, so seeing it there only means the change is still to come.
      if (now == RTC::ERROR_STATE && change != Change::kReset) {
        throw Failure(kRefused, c.shown + " went to the Error state instead of " + stateName(wanted) +
                                    " (its callback failed)");
      }
      // Tested after a state was read, so a component that gets there in the last interval still
      // counts as done. The message quotes the first answer, which may have been RTC_ERROR.
      if (Clock::now() >= end) {
        std::ostringstream s;
        s << c.shown << " is still " << stateName(now) << " after " << timeout << " s (" << verb << " answered "
          << returnCodeName(rc) << ")";
        throw Failure(kRefused, s.str());
      }
      // Each round is a remote call; the pause keeps this to at most 50 a second.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      now = ec->get_component_state(c.ref.in());
    }
    return c.shown + ": " + stateName(now);
  } catch (const CORBA::Exception& e) {
    throw lost(c.shown, e);
  }
}

// ---- commands ----------------------------------------------------------------

int cmdLs(Client& client, const Args& args) {
  bool longForm = false;
  std::vector<std::string> paths;
  for (const std::string& a : args) {
    if (a == "-l") {
      longForm = true;
    } else if (isOption(a)) {
      unknownOption(a);
    } else {
      paths.push_back(a);
    }
  }
  if (paths.size() > 1) {
    throw usage("ls takes one path at most");
  }
  // Without a path the default server's root is listed, written in the same "/SERVER" form a user
  // would type.
  const Target t = parseTarget(paths.empty() ? "/" + client.defaultServer() : paths[0], false);
  const std::string server = client.serverOf(t);
  // Entries of another server are shown with "/SERVER/" in front, the form in which Client shows
  // component paths too.
  const std::string prefix = server == client.defaultServer() ? "" : "/" + server + "/";
  std::vector<Binding> entries;
  try {
    entries = client.walk(server, t.name);
  } catch (const Failure& f) {
    // Only "not found" for a named path is worth a second try as a component. An unreachable
    // service would fail again, and the root has no name to look up.
    if (f.code() != kNotFound || t.name.empty()) {
      throw;
    }
    // Not a context: the component (or a short form of it) itself, alive or not.
    entries.push_back(client.lookup(t));
  }
  // Given its full size before the threads start: each thread writes only the elements whose index
  // it drew, so no lock is needed, but the vector must not be resized while they run.
  std::vector<std::string> details(entries.size());
  {
    // Components answer in parallel: one slow or dead entry costs its own
    // round trips only once. Without -l only whether they answer.
    std::atomic<std::size_t> next{0};
    // Three entries get 3 threads, forty get 16, and an empty listing starts none.
    const std::size_t workers = std::min<std::size_t>(16, entries.size());
    std::vector<std::thread> pool;
    for (std::size_t w = 0; w < workers; ++w) {
      pool.emplace_back([&] {
        // The atomic counter hands each index to exactly one thread, and a thread that has
        // finished an entry draws the next, so a slow entry holds up only its own thread.
        for (std::size_t i = next++; i < entries.size(); i = next++) {
          if (longForm && entries[i].kind != Binding::kContext) {
            details[i] = summary(entries[i]);
          } else if (entries[i].kind == Binding::kComponent) {
            details[i] = deadness(entries[i].ref.in());
          }
        }
      });
    }
    // All threads have to end before the texts are read, and before the locals they use by
    // reference go away.
    for (std::thread& th : pool) {
      th.join();
    }
  }
  std::size_t width = 0;
  for (const Binding& b : entries) {
    // The prefix belongs to the printed path, so it counts towards the column as well.
    width = std::max(width, prefix.size() + b.path.size());
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string path = prefix + entries[i].path;
    if (details[i].empty()) {
      std::cout << path << "\n";
    } else {
      // The width is that of the longest path, so the subtraction cannot go below zero. With width
      // 14 a path of 10 characters gets 6 blanks, and the longest gets 2.
      std::cout << path << std::string(width - path.size() + 2, ' ') << details[i] << "\n";
    }
  }
  std::cout.flush();
  return kDone;
}

// With a port in the target only that port is printed, otherwise the whole component.
int cmdCat(Client& client, const Args& args) {
  std::vector<std::string> paths;
  for (const std::string& a : args) {
    if (isOption(a)) {
      unknownOption(a);
    }
    paths.push_back(a);
  }
  if (paths.size() != 1) {
    throw usage("cat takes one PATH[:PORT]");
  }
  const Target t = parseTarget(paths[0], true);
  Component c = client.component(t);
  // The text is gathered first and printed at the end, so a component lost halfway gives just the
  // error message and no partial description.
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
    // The table holds plain pointers into the profile, so it must not be used after `prof` is
    // gone.
    const struct {
      const char* label;
      const char* value;
    } fields[] = {{"Instance name", prof->instance_name}, {"Type name", prof->type_name},
                  {"Description", prof->description},     {"Version", prof->version},
                  {"Vendor", prof->vendor},               {"Category", prof->category}};
    for (const auto& f : fields) {
      out << "  " << f.label << ": " << f.value << "\n";
    }
    out << "  Parent: " << (CORBA::is_nil(prof->parent.in()) ? "none" : "yes") << "\n";
    out << "  Properties:\n";
    printProperties(out, prof->properties, "    ");
    out << "  Execution contexts:\n";
    RTC::ExecutionContextList_var owned = c.ref->get_owned_contexts();
    RTC::ExecutionContextList_var part = c.ref->get_participating_contexts();
    int shown = 0;
    // The first pass shows the owned contexts, numbered from 0, the second the participating ones,
    // numbered from 1000. A nil context is skipped without renumbering the rest, so the numbers
    // stay those that -e and Client::context understand.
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
          out << "    " << (pass == 0 ? i : 1000 + i) << ": not answering (" << e._name() << ")\n";
        }
      }
    }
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
    // Declared outside the try block, so that a component without a configuration interface leaves
    // the list unset and is shown as "none" instead of ending the command.
    SDOPackage::ConfigurationSetList_var sets;
    std::string active;
    try {
      SDOPackage::Configuration_var conf = c.ref->get_configuration();
      if (!CORBA::is_nil(conf.in())) {
        sets = conf->get_configuration_sets();
        active = activeSetId(conf.in());
      }
    } catch (const CORBA::UserException&) {
    }
    // The pointer is tested first, because asking an unset list for its length would go through
    // null.
    if (!sets.operator->() || sets->length() == 0) {
      out << "    none\n";
    } else {
      for (CORBA::ULong i = 0; i < sets->length(); ++i) {
        const std::string id(sets[i].id);
        // The star marks the active set. Ids starting with "__" appear as well, unlike in "conf
        // sets".
        out << "    " << (id == active ? "* " : "  ") << id << "\n";
        printProperties(out, sets[i].configuration_data, "        ");
      }
    }
  } catch (const CORBA::Exception& e) {
    throw lost(c.shown, e);
  }
  std::cout << out.str();
  return kDone;
}

int cmdConnect(Client& client, const Args& args) {
  const ConnectRequest r = parseConnect(args);
  // Passing false leaves out the search for an existing connection, so connecting the same two
  // ports again is put to them as a new request. The id printed is what "disconnect -i" takes.
  std::cout << doConnect(client, r, false).id << std::endl;
  return kDone;
}

// Collects the ids of the connectors that fit, then removes them one by one through the first
// port. With one port and no -i that is every connector it has.
int cmdDisconnect(Client& client, const Args& args) {
  std::vector<std::string> paths;
  std::string id;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-i") {
      id = optionValue(args, i);
    } else if (isOption(args[i])) {
      unknownOption(args[i]);
    } else {
      paths.push_back(args[i]);
    }
  }
  if (paths.empty() || paths.size() > 2) {
    throw usage("disconnect takes one or two ports (PATH:PORT [PATH:PORT])");
  }
  std::vector<Target> targets;
  for (const std::string& p : paths) {
    targets.push_back(portTarget(p));
  }
  Component ca = client.component(targets[0]);
  Port pa = client.port(ca, targets[0].port);
  // Left empty when one port is given; the selection below then never uses them.
  Port pb;
  Component cb;
  if (targets.size() == 2) {
    cb = client.component(targets[1]);
    pb = client.port(cb, targets[1].port);
  }
  std::vector<std::string> ids;
  // The connectors come from the profile fetched with the port, a local copy that does not change
  // while connections are removed.
  const RTC::ConnectorProfileList& list = pa.profile.connector_profiles;
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    const std::string cid(list[i].connector_id);
    if (!id.empty() && cid != id) {
      continue;
    }
    // With a single port each connector qualifies at once and the inner loop is skipped. With two
    // ports one of the connector's members has to be the second port.
    bool withB = targets.size() < 2;
    for (CORBA::ULong k = 0; k < list[i].ports.length() && !withB; ++k) {
      withB = sameObject(list[i].ports[k], pb.ref.in());
    }
    if (withB) {
      ids.push_back(cid);
    }
  }
  // An id that was asked for but not found gets its own message, ahead of the general one about
  // ports without connections.
  if (!id.empty() && ids.empty()) {
    throw Failure(kNotFound, "no connector " + id + " on " + portShown(ca, pa) +
                                 (targets.size() == 2 ? " joining " + portShown(cb, pb) : ""));
  }
  if (ids.empty()) {
    throw Failure(kNotFound, targets.size() == 2
                                 ? portShown(ca, pa) + " and " + portShown(cb, pb) + " are not connected"
                                 : portShown(ca, pa) + " has no connections");
  }
  // An id is printed only after its own disconnect succeeded. The first failure ends the command,
  // so the connectors after it remain and those before it stay removed.
  for (const std::string& cid : ids) {
    RTC::ReturnCode_t rc;
    try {
      rc = pa.ref->disconnect(cid.c_str());
    } catch (const CORBA::Exception& e) {
      throw lost(portShown(ca, pa), e);
    }
    if (rc != RTC::RTC_OK) {
      throw Failure(kRefused, "disconnecting " + cid + " from " + portShown(ca, pa) + " was refused: " +
                                  returnCodeName(rc) + " (" + returnCodeMeaning(rc) + ")");
    }
    std::cout << cid << "\n";
  }
  std::cout.flush();
  return kDone;
}

namespace {

int changeAll(Client& client, const Args& args, Change change, const std::string& command) {
  const StateRequest r = parseState(args, command);
  // Works in the order given and waits for each component before the next one. The first failure
  // stops the run: earlier changes stay and have been printed, later components are not touched.
  for (const Target& t : r.components) {
    std::cout << changeState(client, t, r.context, change, r.timeout) << std::endl;
  }
  return kDone;
}

}  // namespace

int cmdActivate(Client& client, const Args& args) { return changeAll(client, args, Change::kActivate, "activate"); }
int cmdDeactivate(Client& client, const Args& args) {
  return changeAll(client, args, Change::kDeactivate, "deactivate");
}
int cmdReset(Client& client, const Args& args) { return changeAll(client, args, Change::kReset, "reset"); }

int cmdExit(Client& client, const Args& args) {
  StateRequest r = parseState(args, "exit");
  // parseState also accepts several components and -e, which exit has no use for, so more than one
  // component or a context other than 0 is refused.
  if (r.components.size() != 1 || r.context != 0) {
    throw usage("exit takes one component path (and -t SECONDS)");
  }
  Component c = client.component(r.components[0]);
  RTC::ReturnCode_t rc;
  try {
    rc = c.ref->exit();
  } catch (const CORBA::Exception& e) {
    throw lost(c.shown, e);
  }
  if (rc != RTC::RTC_OK) {
    throw Failure(kRefused, c.shown + " refused to exit: " + returnCodeName(rc) + " (" + returnCodeMeaning(rc) + ")");
  }
  // An accepted exit does not mean the object is gone yet, so it is asked until it no longer
  // exists or no longer answers, for at most the given timeout.
  const auto end = Clock::now() + std::chrono::duration<double>(r.timeout);
  for (;;) {
    try {
      if (c.ref->_non_existent()) {
        break;
      }
    } catch (const CORBA::Exception&) {
      break;  // the process has gone with it
    }
    if (Clock::now() >= end) {
      throw Failure(kRefused, c.shown + " accepted exit but still answers after the timeout");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::cout << c.shown << ": exited" << std::endl;
  return kDone;
}

// Changes go to doConfChange, while "get" and "sets" only read and are handled below.
int cmdConf(Client& client, const Args& args) {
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
      // Fetched once before the loop; it is "" when there is no active set.
      const std::string active = activeSetId(conf.in());
      for (CORBA::ULong i = 0; i < sets->length(); ++i) {
        const std::string id(sets[i].id);
        // Leaves out ids starting with "__", as the list of sets in findSet's message does.
        if (id.rfind("__", 0) != 0) {
          std::cout << (id == active ? "* " : "  ") << id << "\n";
        }
      }
    } else {
      // An empty set name means the active set. The copy belongs to the _var, which frees it after
      // printing.
      SDOPackage::ConfigurationSet_var set = findSet(c, conf.in(), r.set);
      for (CORBA::ULong i = 0; i < set->configuration_data.length(); ++i) {
        std::cout << static_cast<const char*>(set->configuration_data[i].name) << " = "
                  << anyText(set->configuration_data[i].value) << "\n";
      }
    }
  } catch (const CORBA::UserException& e) {
    // A user exception is an answer from the component, so it counts as a refusal; a system
    // exception means that the call itself failed and goes through lost.
    throw Failure(kRefused, c.shown + ": " + e._name());
  } catch (const CORBA::SystemException& e) {
    throw lost(c.shown, e);
  }
  std::cout.flush();
  return kDone;
}

}  // namespace rtctl
