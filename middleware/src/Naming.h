// Registration of component references in CORBA naming services.
#ifndef CORVENA_RTM_NAMING_H
#define CORVENA_RTM_NAMING_H

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <mutex>
#include <string>
#include <vector>

namespace RTC {
namespace detail {
// Another live object bound under a name a component would take.
struct NameHolder {
  std::string name;    // the name; "" when no live object holds any
  std::string server;  // the naming service, as configured
  std::string holder;  // "CorvenaRTC_6Axes0 (type CorvenaRTC_6Axes)"
};

class NamingManager {
 public:
  // servers: comma list of host[:port] or URIs; prefix: start of error lines.
  NamingManager(CORBA::ORB_ptr orb, const std::string& servers, const std::string& prefix);

  // The first of names that a server that answers binds to a component
  // other than self which still answers (`_non_existent` and
  // get_component_profile within 3 s each).
  NameHolder liveHolder(const std::vector<std::string>& names, CORBA::Object_ptr self);

  // Binds obj under name ("a.host_cxt/b.rtc") in every server, creating
  // missing contexts and replacing a binding whose object is gone (or,
  // with one warning line, an object that answers but is no component).
  // A name another live component holds is not taken: it is reported
  // once and, like a server that cannot be reached, tried again by
  // retry(), so it is bound once the holder has gone.
  void bind(const std::string& name, CORBA::Object_ptr obj);
  // Unbinds name where it still refers to the object bound by bind().
  void unbind(const std::string& name);
  void unbindAll();
  // Binds what is still pending on servers that were unreachable.
  void retry();
  bool hasPending();
  // How often retry() runs (seconds; 0: never), for the message of an
  // unreachable naming service.
  void setRetryInterval(double seconds);

 private:
  struct Binding {
    std::string name;
    CORBA::Object_var obj;
    bool bound = false;
    bool heldReported = false;  // "held by" said once
  };
  enum class Outcome {
    bound,
    held,        // another live object holds the name
    unreachable  // the server did not answer or refused
  };
  struct Server {
    std::string entry;
    std::string uri;
    std::vector<Binding> bindings;
    bool reported = false;
  };

  Outcome bindOn(Server& s, Binding& b);
  CosNaming::NamingContext_ptr root(Server& s);

  CORBA::ORB_var orb_;
  std::string prefix_;
  std::mutex mutex_;
  std::vector<Server> servers_;
  double retrySeconds_ = 0;
  static std::string seconds(double value);
};

// Binds obj under the path of name in ctx (creating contexts).
void rebindPath(CosNaming::NamingContext_ptr ctx, const CosNaming::Name& name, CORBA::Object_ptr obj);
CosNaming::Name toName(const std::string& name);
}  // namespace detail
}  // namespace RTC

#endif
