// rtctl's side of the wire: the client ORB, naming services, components and
// their ports, execution contexts and configuration.
#pragma once

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <memory>
#include <string>
#include <vector>

#include "RTC.hh"
#include "Text.h"

namespace rtctl {

struct Component {
  std::string server;  // naming service it was found in
  std::string path;    // binding below the root, e.g. "host.host_cxt/Name0.rtc"
  std::string shown;   // path as messages show it
  RTC::RTObject_var ref;
};

struct Port {
  std::string shortName;  // "ManipulatorCommonInterface_Common"
  std::string fullName;   // "CorvenaRTC_6Axes0.ManipulatorCommonInterface_Common"
  std::string portType;   // "CorbaPort", "DataOutPort", "DataInPort", or ""
  RTC::PortService_var ref;
  RTC::PortProfile profile;
};

// One naming binding found by a walk.
struct Binding {
  enum Kind { kContext, kComponent, kObject };
  std::string path;  // below the walked root; contexts end with "/"
  Kind kind = kObject;
  CORBA::Object_var ref;
  // A context not listed: "no answer (...)", or "same context as PATH" for
  // one the walk has listed already.
  std::string note;
};

// The call time limit when none is given, and the longest one (seconds).
constexpr double kDefaultCallLimit = 10.0;
constexpr double kMaxCallLimit = 86400.0;

class Client {
 public:
  // `defaultServer` "" means $RTCTL_NAMESERVER, else localhost:2809.
  // Objects rtctl serves itself (print's in port) listen on the loopback
  // interface only when `peerServer` (the naming service of the peer; ""
  // for the default) is on this host, else on every interface. Every call
  // ends after `callLimit` seconds (the ORB's limit is process-wide, and so
  // is the text lost() gives).
  explicit Client(const std::string& defaultServer, const std::string& peerServer = "",
                  double callLimit = kDefaultCallLimit);
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  CORBA::ORB_ptr orb() const { return orb_.in(); }
  // The root POA with its manager active (for rtctl's own in port).
  PortableServer::POA_ptr poa();
  const std::string& defaultServer() const { return default_; }
  std::string serverOf(const Target& t) const { return t.server.empty() ? default_ : t.server; }

  // The root context; kUnreachable with a clear message when it does not answer.
  CosNaming::NamingContext_ptr root(const std::string& server);

  // Every binding below `start` (a context path, "" for the root), depth first
  // in name order, each context once (a context bound again is listed with
  // its note); kNotFound when `start` is not a context.
  std::vector<Binding> walk(const std::string& server, const std::string& start);

  // The binding at `t` (full path, or a name unique in the naming tree),
  // whether its object answers or not; kNotFound when nothing is bound.
  Binding lookup(const Target& t);
  // The component at `t` (full path, or a name unique in the naming tree);
  // kNotFound / kUnreachable (also for a stale entry whose object is gone).
  Component component(const Target& t);
  // Every component bound in the naming service.
  std::vector<Component> allComponents(const std::string& server);

  // The port of `c` named `name` (short or "<instance>.<port>"); kNotFound
  // listing the ports that exist.
  Port port(const Component& c, const std::string& name);
  std::vector<Port> ports(const Component& c);

  // The execution context of handle `index` (0... owned, 1000... participating).
  RTC::ExecutionContext_ptr context(const Component& c, long index);

 private:
  CORBA::ORB_var orb_;
  PortableServer::POA_var poa_;
  std::string default_;
};

// A CORBA failure of a call on `who` (as shown) as the Failure rtctl reports.
Failure lost(const std::string& who, const CORBA::Exception& e);
// True when `e` is a call that ran past the call time limit.
bool timedOut(const CORBA::Exception& e);
// "no answer within 10 s", for a call that ran past the limit.
std::string noAnswerText();
// How an entry whose call failed with `e` is listed: "no answer within
// 10 s", or "dead (NAME: why)".
std::string silenceText(const CORBA::Exception& e);

// "<component as shown>:<port short name>", printable.
std::string portShown(const Component& c, const Port& p);
// The id of the active configuration set; "" when there is none.
std::string activeSetId(SDOPackage::Configuration_ptr conf);

// Short port name of a profile name, given the owner's instance name.
std::string shortPortName(const std::string& fullName, const std::string& instance);
// The string value of `key` in `list` ("" when absent or not a string).
std::string nvString(const SDOPackage::NVList& list, const std::string& key);
bool nvHas(const SDOPackage::NVList& list, const std::string& key);
// Any's value as text: strings as they are, other types described.
std::string anyText(const CORBA::Any& value);
// True for "localhost", "127.x.y.z", "::1" with or without ":port".
bool loopbackServer(const std::string& server);

}  // namespace rtctl
