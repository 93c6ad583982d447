// Finding a component in a naming service and reaching the providers of its
// service ports as a plain client (manipctl, the tests, client programs).
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "RTC.hh"

namespace corvena::client {

// The naming service is unreachable, or the name is unknown or ambiguous,
// or the object bound under it does not answer.
class NotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  NotFound(const std::string& what, std::vector<std::string> known)
      : std::runtime_error(what), unknownName(true), knownNames(std::move(known)) {}
  // The name is bound nowhere; knownNames are those that are bound, in the
  // same form (instance names without ".rtc", or full paths without ".rtc").
  bool unknownName = false;
  std::vector<std::string> knownNames;
  // The naming service or the component did not answer within the call
  // limit (what() then says which: "<who> did not answer").
  bool timedOut = false;
};

// The limit within which the finder's probe of a component must be
// answered (default 10 s). Its other calls take the ORB's call limit.
void setAnswerLimit(unsigned long milliseconds);

// True for the errors of a reference whose process is gone (TRANSIENT,
// COMM_FAILURE, OBJECT_NOT_EXIST).
bool isGone(const CORBA::SystemException& e);

// "host", "host:port" (default port 2809) or a corbaloc:/corbaname: URI.
std::string nameServiceUri(const std::string& nameserver);

// "a.host_cxt/Name0.rtc" or a bare instance name ("Name0" or "Name0.rtc"),
// searched through the naming tree. Returns the component and the path found,
// once it answered; a stale entry is reported as registered but not answering.
RTC::RTObject_ptr findComponent(CORBA::ORB_ptr orb, const std::string& nameserver, const std::string& name,
                                std::string* path);

// Every component path bound in the naming service.
std::vector<std::string> listComponents(CORBA::ORB_ptr orb, const std::string& nameserver);

// Whether the object answers, within `milliseconds` (false when its process is gone).
bool answers(CORBA::Object_ptr obj, unsigned long milliseconds);

// Resolves a path of listComponents (nil when it is no longer bound).
CORBA::Object_ptr resolvePath(CORBA::ORB_ptr orb, const std::string& nameserver, const std::string& path);

// The component's type name from its profile (CorvenaRTC_6Axes ...).
std::string componentType(RTC::RTObject_ptr rtc);

// The provider of one service port, obtained as a plain client does: a
// connection listing only that port, whose completed profile carries the
// provider's reference; the connection is dropped again at once, so an
// interrupted client leaves no connector behind (the provider stays live).
class ProviderConnection {
 public:
  // Connects to the port of `rtc` that offers `typeName`, takes the
  // provider's reference from the connector's properties and disconnects.
  ProviderConnection(CORBA::ORB_ptr orb, RTC::RTObject_ptr rtc, const std::string& typeName,
                     const std::string& clientName);
  ~ProviderConnection();
  ProviderConnection(const ProviderConnection&) = delete;
  ProviderConnection& operator=(const ProviderConnection&) = delete;

  CORBA::Object_ptr provider() const { return provider_.in(); }

 private:
  RTC::PortService_var port_;
  std::string connectorId_;
  CORBA::Object_var provider_;
};

}  // namespace corvena::client
