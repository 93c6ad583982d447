// Registration of component references in CORBA naming services.
#ifndef CORVENA_RTM_NAMING_H
#define CORVENA_RTM_NAMING_H

#include <omniORB4/CORBA.h>
#include <omniORB4/Naming.hh>

#include <mutex>
#include <string>
#include <vector>

namespace RTC
{
  namespace detail
  {
    class NamingManager
    {
    public:
      // servers: comma list of host[:port] or URIs; prefix: start of error lines.
      NamingManager(CORBA::ORB_ptr orb, const std::string& servers, const std::string& prefix);

      // Binds obj under name ("a.host_cxt/b.rtc") in every server, creating
      // missing contexts and replacing an old binding (with one warning
      // line when the object bound there still answers). A server that
      // cannot be reached is reported once and tried again by retry().
      void bind(const std::string& name, CORBA::Object_ptr obj);
      // Unbinds name where it still refers to the object bound by bind().
      void unbind(const std::string& name);
      void unbindAll();
      // Binds what is still pending on servers that were unreachable.
      void retry();
      bool hasPending();

    private:
      struct Binding
      {
        std::string name;
        CORBA::Object_var obj;
        bool bound = false;
      };
      struct Server
      {
        std::string entry;
        std::string uri;
        std::vector<Binding> bindings;
        bool reported = false;
      };

      bool bindOn(Server& s, Binding& b);
      CosNaming::NamingContext_ptr root(Server& s);

      CORBA::ORB_var orb_;
      std::string prefix_;
      std::mutex mutex_;
      std::vector<Server> servers_;
    };

    // Binds obj under the path of name in ctx (creating contexts).
    void rebindPath(CosNaming::NamingContext_ptr ctx, const CosNaming::Name& name, CORBA::Object_ptr obj);
    CosNaming::Name toName(const std::string& name);
  }
}

#endif
