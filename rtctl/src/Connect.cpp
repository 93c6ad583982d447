// connect and disconnect.
#include <algorithm>
#include <iostream>
#include <map>

#include "Commands.h"
#include "Options.h"

namespace rtctl {

namespace {

// True only when both references are non-nil and the ORB finds them equivalent. CORBA lets
// _is_equivalent answer false for two references to one object, so false means "not known to be
// the same". An exception from the comparison counts as false too, so one bad reference doesn't
// end a search through a connector's ports.
bool sameObject(CORBA::Object_ptr a, CORBA::Object_ptr b) {
  try {
    return !CORBA::is_nil(a) && !CORBA::is_nil(b) && a->_is_equivalent(b);
  } catch (const CORBA::Exception&) {
    return false;
  }
}

}  // namespace

// A key that is not in the table comes back unchanged, so full names and other properties pass
// through: push_rate becomes dataport.publisher.push_rate, while dataport.data_type stays as it
// is. doConnect compares against the full names, so keys must be expanded before they reach it.
std::string expandKey(const std::string& key) {
  static const std::map<std::string, std::string> shortKeys = {
      {"dataflow_type", "dataport.dataflow_type"},         {"interface_type", "dataport.interface_type"},
      {"subscription_type", "dataport.subscription_type"}, {"data_type", "dataport.data_type"},
      {"push_rate", "dataport.publisher.push_rate"},       {"push_policy", "dataport.publisher.push_policy"},
      {"skip_count", "dataport.publisher.skip_count"},
  };
  const auto it = shortKeys.find(key);
  return it == shortKeys.end() ? key : it->second;
}

ConnectRequest parseConnect(const Args& args) {
  ConnectRequest r;
  std::vector<std::string> paths;
  OptionParser([&](const std::string& a) { paths.push_back(a); })
      .value("-p",
             [&](const std::string& kv) {
               // The split is at the first '=', so the value may hold more of them: "a=b=c" gives
               // key "a" and value "b=c". "a=" gives an empty value, and "=b" is refused for its
               // empty key.
               const std::size_t eq = kv.find('=');
               if (eq == std::string::npos || eq == 0) {
                 throw usage("-p needs KEY=VALUE, not '" + kv + "'");
               }
               r.properties.emplace_back(expandKey(kv.substr(0, eq)), kv.substr(eq + 1));
             })
      .value("-i", [&](const std::string& v) { r.id = v; })
      .value("--name", [&](const std::string& v) { r.name = v; })
      .parse(args);
  // Counted only after the whole pass, because options may stand before, between or after the two
  // ports.
  if (paths.size() != 2) {
    throw usage("connect takes two ports (PATH:PORT PATH:PORT), " + std::to_string(paths.size()) + " given");
  }
  r.first = portTarget(paths[0]);
  r.second = portTarget(paths[1]);
  return r;
}

// Resolves both ports, merges the properties and asks one port to connect; the id comes back in
// the result and nothing is printed here. With skipExisting, a connector already joining the two
// ports is returned instead, whatever its id, name or properties, and the request's own are then
// not applied.
ConnectResult doConnect(Client& client, const ConnectRequest& request, bool skipExisting) {
  Component ca = client.component(request.first);
  Component cb = client.component(request.second);
  Port pa = client.port(ca, request.first.port);
  Port pb = client.port(cb, request.second.port);
  const std::string shown = portShown(ca, pa) + " " + portShown(cb, pb);
  ConnectResult result;
  if (skipExisting) {
    try {
      // The first port is asked afresh here, while cmdDisconnect works from pa.profile. Asking one
      // side is enough, since a connector's profile lists its ports.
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
  // rfind with position 0 is a prefix test, so DataInPort and DataOutPort both match. One data
  // port of the two is enough.
  const bool data = pa.portType.rfind("Data", 0) == 0 || pb.portType.rfind("Data", 0) == 0;
  // The out port first, as tools do.
  const bool swap = pa.portType == "DataInPort" && pb.portType == "DataOutPort";
  // The defaults go in first so that the request's properties can replace them further down.
  std::vector<std::pair<std::string, std::string>> props = {{"dataport.dataflow_type", "push"},
                                                            {"dataport.interface_type", "corba_cdr"}};
  bool rateGiven = false, subscriptionGiven = false;
  for (const auto& kv : request.properties) {
    rateGiven = rateGiven || kv.first == "dataport.publisher.push_rate";
    subscriptionGiven = subscriptionGiven || kv.first == "dataport.subscription_type";
  }
  if (data && !subscriptionGiven) {
    // A push rate implies periodic delivery: with only push_rate=10 given the type is "periodic",
    // without a rate it is "flush". A subscription_type in the request suppresses this default
    // altogether.
    props.emplace_back("dataport.subscription_type", rateGiven ? "periodic" : "flush");
  }
  for (const auto& kv : request.properties) {
    // One entry is kept per name: a request property overwrites a default or an earlier property
    // of that name, so of two -p options with the same key the last wins.
    auto it = std::find_if(props.begin(), props.end(), [&](const auto& p) { return p.first == kv.first; });
    if (it != props.end()) {
      it->second = kv.second;
    } else {
      props.push_back(kv);
    }
  }
  RTC::ConnectorProfile prof;
  // The string members take ownership of the char* assigned to them, hence string_dup. The default
  // name follows the order the ports were given in, even when they are swapped below.
  prof.name = CORBA::string_dup((request.name.empty() ? pa.shortName + "_" + pb.shortName : request.name).c_str());
  prof.connector_id = CORBA::string_dup(request.id.c_str());
  prof.ports.length(2);
  // The sequence element releases its reference when destroyed, and in() only lends one, so each
  // port has to be duplicated.
  prof.ports[0] = RTC::PortService::_duplicate(swap ? pb.ref.in() : pa.ref.in());
  prof.ports[1] = RTC::PortService::_duplicate(swap ? pa.ref.in() : pb.ref.in());
  prof.properties.length(static_cast<CORBA::ULong>(props.size()));
  for (std::size_t i = 0; i < props.size(); ++i) {
    prof.properties[static_cast<CORBA::ULong>(i)].name = CORBA::string_dup(props[i].first.c_str());
    // Inserting a const char* into the Any copies the text, so unlike the name it needs no
    // string_dup.
    prof.properties[static_cast<CORBA::ULong>(i)].value <<= props[i].second.c_str();
  }
  RTC::ReturnCode_t rc;
  try {
    // The profile is passed in and out: the port writes the connector id into it, and that is what
    // is returned below, also when the request left the id empty.
    rc = prof.ports[0]->connect(prof);
  } catch (const CORBA::Exception& e) {
    // Names the port that was called, which is the second one given when the order was swapped.
    throw lost(swap ? portShown(cb, pb) : portShown(ca, pa), e);
  }
  if (rc != RTC::RTC_OK) {
    throw Failure(kRefused,
                  "connecting " + shown + " was refused: " + returnCodeName(rc) + " (" + returnCodeMeaning(rc) + ")");
  }
  result.id = static_cast<const char*>(prof.connector_id);
  return result;
}

int cmdConnect(Client& client, const Args& args) {
  const ConnectRequest r = parseConnect(args);
  std::cout << printable(doConnect(client, r, false).id) << std::endl;
  return kDone;
}

// Works in two phases: it first collects the matching connector ids from the first port's profile,
// then disconnects them one by one through that port. Nothing is removed unless at least one id
// matched.
int cmdDisconnect(Client& client, const Args& args) {
  std::vector<std::string> paths;
  std::string id;
  OptionParser([&](const std::string& a) {
    paths.push_back(a);
  }).value("-i", [&](const std::string& v) {
      id = v;
    }).parse(args);
  if (paths.empty() || paths.size() > 2) {
    throw usage("disconnect takes one or two ports (PATH:PORT [PATH:PORT])");
  }
  std::vector<Target> targets;
  for (const std::string& p : paths) {
    targets.push_back(portTarget(p));
  }
  Component ca = client.component(targets[0]);
  Port pa = client.port(ca, targets[0].port);
  Port pb;
  Component cb;
  if (targets.size() == 2) {
    cb = client.component(targets[1]);
    pb = client.port(cb, targets[1].port);
  }
  std::vector<std::string> ids;
  const RTC::ConnectorProfileList& list = pa.profile.connector_profiles;
  for (CORBA::ULong i = 0; i < list.length(); ++i) {
    const std::string cid(list[i].connector_id);
    if (!id.empty() && cid != id) {
      continue;
    }
    // With one port given every connector qualifies, so this starts true and the inner loop, which
    // would use the unset pb, doesn't run.
    bool withB = targets.size() < 2;
    for (CORBA::ULong k = 0; k < list[i].ports.length() && !withB; ++k) {
      withB = sameObject(list[i].ports[k], pb.ref.in());
    }
    if (withB) {
      ids.push_back(cid);
    }
  }
  // A missing id is reported before the general case below, so the message names the id that was
  // asked for.
  if (!id.empty() && ids.empty()) {
    throw Failure(kNotFound, "no connector " + printable(id) + " on " + portShown(ca, pa) +
                                 (targets.size() == 2 ? " joining " + portShown(cb, pb) : ""));
  }
  if (ids.empty()) {
    throw Failure(kNotFound, targets.size() == 2
                                 ? portShown(ca, pa) + " and " + portShown(cb, pb) + " are not connected"
                                 : portShown(ca, pa) + " has no connections");
  }
  for (const std::string& cid : ids) {
    RTC::ReturnCode_t rc;
    try {
      rc = pa.ref->disconnect(cid.c_str());
    } catch (const CORBA::Exception& e) {
      throw lost(portShown(ca, pa), e);
    }
    if (rc != RTC::RTC_OK) {
      throw Failure(kRefused, "disconnecting " + printable(cid) + " from " + portShown(ca, pa) +
                                  " was refused: " + returnCodeName(rc) + " (" + returnCodeMeaning(rc) + ")");
    }
    // Printed only after the port accepted the removal, so if a later one fails the ids already
    // written are those that are gone.
    std::cout << printable(cid) << "\n";
  }
  std::cout.flush();
  return kDone;
}

}  // namespace rtctl
