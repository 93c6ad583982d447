// Components in manager processes registered in a private omniNames, used
// the way RT-middleware tools and clients use them.
#include "ManagerFixture.h"

#include "Greeter.hh"
#include "OpenRTM.hh"
#include "RTC.hh"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <atomic>

#include <fstream>
#include <memory>
#include <thread>

using namespace mwtest;

namespace {
// Connections in the tests below start from this profile. connect() takes it in and out:
// afterwards it carries the connector id and the properties the ports added. A test that needs
// another property adds it before connecting.
RTC::ConnectorProfile profileFor(std::initializer_list<RTC::PortService_ptr> ports) {
  return connectorProfile(ports, "test-connection", toolProps());
}

// A loopback port that takes each connection and resets it at once (no
// call gets an answer), counting the attempts, until the object goes.
class Knocks {
 public:
  // Does not throw when the port is taken. The thread starts either way, but accept then fails and
  // the count stays 0, so check listening() before relying on count().
  explicit Knocks(int port) {
    // Close-on-exec keeps the descriptor out of programs started while the object lives; an
    // inherited copy would hold the port open after the destructor.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // listen() is tried only after bind() has succeeded; a listen on an unbound socket would pick
    // some other port.
    listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, 16) == 0;
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        // The 20 ms timeout bounds how long the thread can miss stop_, and so how long the
        // destructor waits. A timeout and an interrupted poll both lead back to the loop
        // condition.
        if (::poll(&p, 1, 20) <= 0) {
          continue;
        }
        int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        // The client may have given up between poll and accept; that is not counted.
        if (c < 0) {
          continue;
        }
        linger reset{1, 0};  // RST: the port is free again at once
        ::setsockopt(c, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(c);
        ++count_;
      }
    });
  }
  ~Knocks() {
    // The order matters: stop, join, then close. Closing the descriptor first would leave the
    // thread polling a number that another part of the process might have been given in the
    // meantime.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  // The thread holds this pointer, and a copy would also close the same descriptor twice.
  Knocks(const Knocks&) = delete;
  Knocks& operator=(const Knocks&) = delete;

  bool listening() const { return listening_; }
  int count() const { return count_; }

 private:
  int fd_ = -1;
  bool listening_ = false;
  // Atomic because the test thread and the accepting thread share both this flag and the counter.
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};
}  // namespace

// The helpers return references the caller owns, so the tests store them in _var variables that
// release them.
class EndToEnd : public ManagerTest {
 protected:
  // Waits until the instance is bound in the naming service, which also makes it the point where a
  // test synchronises with a manager it has just started. If the name never appears, the failure
  // is recorded and a nil reference may come back, so callers check for nil before going on.
  RTC::RTObject_ptr component(const std::string& instance) {
    std::string name = rtcName(instance);
    EXPECT_TRUE(waitFor([&] { return names_->bound(name); })) << name << " never registered";
    CORBA::Object_var obj = names_->resolve(name);
    if (CORBA::is_nil(obj.in())) {
      return RTC::RTObject::_nil();
    }
    // _narrow returns a reference of its own, so the release of obj on return does no harm.
    return RTC::RTObject::_narrow(obj.in());
  }

  // Looks a port up by its full name, "<instance>.<port>", asking each port for its profile until
  // one matches. When none does, it records a failure and returns nil.
  RTC::PortService_ptr port(RTC::RTObject_ptr rtc, const std::string& name) {
    RTC::PortServiceList_var ports = rtc->get_ports();
    for (CORBA::ULong i = 0; i < ports->length(); ++i) {
      RTC::PortProfile_var pp = ports[i]->get_port_profile();
      if (name == static_cast<const char*>(pp->name)) {
        // The list owns its elements and releases them on return, so the caller needs a duplicate.
        return RTC::PortService::_duplicate(ports[i]);
      }
    }
    ADD_FAILURE() << "no port " << name;
    return RTC::PortService::_nil();
  }
};

// Provider and consumer live in separate processes, and the test acts as the third party that
// joins them. The proof is a call through the consumer's relay: the greeting that comes back names
// the provider instance.
TEST_F(EndToEnd, ThirdPartyConnectsConsumerToProviderAndCallsGoThrough) {
  start("rtcd", managerArgs("GreeterProvider.so", "GreeterProvider"), "provider");
  start("rtcd", managerArgs("GreeterConsumer.so", "GreeterConsumer"), "consumer");
  RTC::RTObject_var prov = component("GreeterProvider0");
  RTC::RTObject_var cons = component("GreeterConsumer0");
  ASSERT_FALSE(CORBA::is_nil(prov.in()));
  ASSERT_FALSE(CORBA::is_nil(cons.in()));
  RTC::PortService_var provPort = port(prov.in(), "GreeterProvider0.greeter");
  RTC::PortService_var consPort = port(cons.in(), "GreeterConsumer0.greeter");
  RTC::PortService_var control = port(cons.in(), "GreeterConsumer0.control");

  RTC::ConnectorProfile prof = profileFor({consPort.in(), provPort.in()});
  ASSERT_EQ(consPort->connect(prof), RTC::RTC_OK);
  std::string id = static_cast<const char*>(prof.connector_id);
  EXPECT_EQ(id.size(), 36u) << id;
  std::string ior = findString(prof.properties, "GreeterProvider0.port.greeter.provided.Greeter.greeter");
  EXPECT_EQ(ior.compare(0, 4, "IOR:"), 0) << ior;
  // The provider's reference is also published under a shorter key without the instance name; both
  // must hold the same IOR.
  EXPECT_EQ(findString(prof.properties, "port.Greeter.greeter"), ior);
  EXPECT_EQ(findString(prof.properties, "dataport.dataflow_type"), "push");

  // Both ports keep the connection under the same id.
  RTC::ConnectorProfileList_var onProv = provPort->get_connector_profiles();
  ASSERT_EQ(onProv->length(), 1u);
  EXPECT_EQ(std::string(onProv[0].connector_id), id);

  // Reach the consumer's relay as a plain client and let it call through.
  RTC::ConnectorProfile ctl = profileFor({control.in()});
  ASSERT_EQ(control->connect(ctl), RTC::RTC_OK);
  std::string relayIor = findString(ctl.properties, "port.Relay.relay");
  ASSERT_FALSE(relayIor.empty());
  CORBA::Object_var robj = orb()->string_to_object(relayIor.c_str());
  Relay_var relay = Relay::_narrow(robj.in());
  ASSERT_FALSE(CORBA::is_nil(relay.in()));
  EXPECT_TRUE(relay->connected());
  CORBA::String_var reply = relay->relayGreet("robot");
  EXPECT_STREQ(reply.in(), "Hello, robot from GreeterProvider0");

  // The same two ports again: refused.
  RTC::ConnectorProfile again = profileFor({consPort.in(), provPort.in()});
  // No property asks for a duplicate here; the next test shows the same request accepted when one
  // does.
  EXPECT_EQ(consPort->connect(again), RTC::PRECONDITION_NOT_MET);

  // An unknown id is refused without touching the existing connection, which the next line can
  // still remove by its real id.
  EXPECT_EQ(provPort->disconnect("no-such-connector"), RTC::BAD_PARAMETER);
  EXPECT_EQ(provPort->disconnect(id.c_str()), RTC::RTC_OK);
  // The disconnect was sent to the provider's port, yet the consumer has lost its provider and
  // both profile lists are empty: it has to reach every port of the connection.
  EXPECT_FALSE(relay->connected());
  RTC::ConnectorProfileList_var left = consPort->get_connector_profiles();
  EXPECT_EQ(left->length(), 0u);
  onProv = provPort->get_connector_profiles();
  EXPECT_EQ(onProv->length(), 0u);
  EXPECT_EQ(control->disconnect(ctl.connector_id), RTC::RTC_OK);
}

// Both components share one process here, unlike in the test before. The two connections must get
// different ids, and disconnect_all on the consumer's port must also clear the provider's list.
TEST_F(EndToEnd, DuplicateConnectionAllowedWhenAskedAndDisconnectAllReleases) {
  start("rtcd", managerArgs("GreeterProvider.so,GreeterConsumer.so", "GreeterProvider,GreeterConsumer"), "both");
  RTC::RTObject_var prov = component("GreeterProvider0");
  RTC::RTObject_var cons = component("GreeterConsumer0");
  RTC::PortService_var provPort = port(prov.in(), "GreeterProvider0.greeter");
  RTC::PortService_var consPort = port(cons.in(), "GreeterConsumer0.greeter");
  RTC::ConnectorProfile a = profileFor({provPort.in(), consPort.in()});
  ASSERT_EQ(provPort->connect(a), RTC::RTC_OK);
  RTC::ConnectorProfile b = profileFor({provPort.in(), consPort.in()});
  // Without this property the second connect would be refused with PRECONDITION_NOT_MET.
  addString(b.properties, "dataport.allow_dup_connection", "YES");
  ASSERT_EQ(provPort->connect(b), RTC::RTC_OK);
  EXPECT_STRNE(a.connector_id.in(), b.connector_id.in());
  RTC::ConnectorProfileList_var l = consPort->get_connector_profiles();
  EXPECT_EQ(l->length(), 2u);
  EXPECT_EQ(consPort->disconnect_all(), RTC::RTC_OK);
  l = consPort->get_connector_profiles();
  EXPECT_EQ(l->length(), 0u);
  l = provPort->get_connector_profiles();
  EXPECT_EQ(l->length(), 0u);
}

// A consumer connected alone has no provider to use. Strict mode turns that into an error and must
// not leave a half-made profile behind on the port.
TEST_F(EndToEnd, StrictConnectionWithoutProviderFailsAndLeavesNothing) {
  start("rtcd", managerArgs("GreeterConsumer.so", "GreeterConsumer"), "consumer");
  RTC::RTObject_var cons = component("GreeterConsumer0");
  RTC::PortService_var consPort = port(cons.in(), "GreeterConsumer0.greeter");
  RTC::ConnectorProfile prof = profileFor({consPort.in()});
  addString(prof.properties, "port.connection.strictness", "strict");
  EXPECT_EQ(consPort->connect(prof), RTC::RTC_ERROR);
  RTC::ConnectorProfileList_var l = consPort->get_connector_profiles();
  EXPECT_EQ(l->length(), 0u);
  // best_effort (the default) leaves the consumer unset but connects.
  RTC::ConnectorProfile loose = profileFor({consPort.in()});
  EXPECT_EQ(consPort->connect(loose), RTC::RTC_OK);
  EXPECT_EQ(consPort->disconnect(loose.connector_id), RTC::RTC_OK);
}

// Walks through what a client sees of a component: its interfaces, its profile, its ports, and
// finally a provider reference gained from a connection that has just one port.
TEST_F(EndToEnd, PlainClientGetsTheProviderFromASinglePortConnect) {
  start("rtcd", managerArgs("GreeterProvider.so", "GreeterProvider"), "provider");
  RTC::RTObject_var rtc = component("GreeterProvider0");
  ASSERT_FALSE(CORBA::is_nil(rtc.in()));
  // Repository ids are compared as exact strings. Note that the SDO id has the two words of its
  // prefix in the opposite order to the RTC one.
  EXPECT_TRUE(rtc->_is_a("IDL:openrtm.aist.go.jp/OpenRTM/DataFlowComponent:1.0"));
  EXPECT_TRUE(rtc->_is_a("IDL:omg.org/RTC/DataFlowComponentAction:1.0"));
  EXPECT_TRUE(rtc->_is_a("IDL:org.omg/SDOPackage/SDO:1.0"));
  EXPECT_FALSE(rtc->_non_existent());

  RTC::ComponentProfile_var cp = rtc->get_component_profile();
  EXPECT_STREQ(cp->instance_name, "GreeterProvider0");
  EXPECT_STREQ(cp->type_name, "GreeterProvider");
  EXPECT_STREQ(cp->vendor, "Corvena");
  EXPECT_TRUE(CORBA::is_nil(cp->parent));
  EXPECT_EQ(findString(cp->properties, "lang_type"), "compile");
  EXPECT_EQ(findString(cp->properties, "naming.names"), rtcName("GreeterProvider0"));
  ASSERT_EQ(cp->port_profiles.length(), 1u);
  // A reference into cp, so it is valid only while cp holds this profile.
  const RTC::PortProfile& pp = cp->port_profiles[0];
  EXPECT_STREQ(pp.name, "GreeterProvider0.greeter");
  EXPECT_EQ(findString(pp.properties, "port.port_type"), "CorbaPort");
  ASSERT_EQ(pp.interfaces.length(), 1u);
  EXPECT_STREQ(pp.interfaces[0].instance_name, "greeter");
  EXPECT_STREQ(pp.interfaces[0].type_name, "Greeter");
  EXPECT_EQ(pp.interfaces[0].polarity, RTC::PROVIDED);
  EXPECT_TRUE(pp.owner->_is_equivalent(rtc.in()));
  CORBA::String_var sdoId = rtc->get_sdo_id();
  EXPECT_STREQ(sdoId.in(), "GreeterProvider0");
  EXPECT_THROW(rtc->get_monitoring(), SDOPackage::InterfaceNotImplemented);

  RTC::PortService_var p = port(rtc.in(), "GreeterProvider0.greeter");
  RTC::ConnectorProfile prof = profileFor({p.in()});
  ASSERT_EQ(p->connect(prof), RTC::RTC_OK);
  std::string ior = findString(prof.properties, "GreeterProvider0.port.greeter.provided.Greeter.greeter");
  CORBA::Object_var obj = orb()->string_to_object(ior.c_str());
  Greeter_var g = Greeter::_narrow(obj.in());
  ASSERT_FALSE(CORBA::is_nil(g.in()));
  CORBA::String_var s = g->greet("client");
  EXPECT_STREQ(s.in(), "Hello, client from GreeterProvider0");
  EXPECT_EQ(g->add(2, 40), 42);
  EXPECT_GT(g->stamp().sec, 0u);
  EXPECT_EQ(p->disconnect(prof.connector_id), RTC::RTC_OK);
  // The provider keeps answering: it does not depend on connections.
  EXPECT_EQ(g->add(1, 1), 2);
}

// Drives the state machine inactive, active, inactive, and at each stage also asks for a
// transition that is not allowed there, which must return PRECONDITION_NOT_MET and change nothing.
TEST_F(EndToEnd, ExecutionContextActivatesAndDeactivates) {
  Process& mgr = start("rtcd", managerArgs("GreeterProvider.so", "GreeterProvider"), "provider");
  RTC::RTObject_var rtc = component("GreeterProvider0");
  ASSERT_FALSE(CORBA::is_nil(rtc.in()));
  RTC::ExecutionContextList_var ecs = rtc->get_owned_contexts();
  ASSERT_EQ(ecs->length(), 1u);
  // Borrowed from the list: it is not released here and must not be used after ecs is gone.
  RTC::ExecutionContext_ptr ec = ecs[0];
  // The context already runs while the component is still inactive; the two states are separate.
  EXPECT_TRUE(ec->is_running());
  EXPECT_EQ(ec->get_kind(), RTC::PERIODIC);
  EXPECT_DOUBLE_EQ(ec->get_rate(), 1000.0);
  EXPECT_EQ(rtc->get_context_handle(ec), 0);
  EXPECT_TRUE(rtc->is_alive(ec));
  RTC::ExecutionContextService_var ecs2 = RTC::ExecutionContextService::_narrow(ec);
  ASSERT_FALSE(CORBA::is_nil(ecs2.in()));
  RTC::ExecutionContextProfile_var ep = ecs2->get_profile();
  EXPECT_EQ(ep->kind, RTC::PERIODIC);
  EXPECT_TRUE(ep->owner->_is_equivalent(rtc.in()));
  // The owner is reported in its own field and does not count as a participant.
  EXPECT_EQ(ep->participants.length(), 0u);
  EXPECT_EQ(findString(ep->properties, "sync_transition"), "YES");

  EXPECT_EQ(ec->get_component_state(rtc.in()), RTC::INACTIVE_STATE);
  EXPECT_EQ(ec->deactivate_component(rtc.in()), RTC::PRECONDITION_NOT_MET);
  EXPECT_EQ(ec->activate_component(rtc.in()), RTC::RTC_OK);
  EXPECT_EQ(ec->get_component_state(rtc.in()), RTC::ACTIVE_STATE);
  // The callback's line reaches the test through the process output, which may lag behind the
  // reply to the call, so it is waited for.
  EXPECT_TRUE(waitFor([&] { return mgr.out().find("GreeterProvider0: onActivated") != std::string::npos; }));
  EXPECT_EQ(ec->activate_component(rtc.in()), RTC::PRECONDITION_NOT_MET);
  EXPECT_EQ(ec->deactivate_component(rtc.in()), RTC::RTC_OK);
  EXPECT_EQ(ec->get_component_state(rtc.in()), RTC::INACTIVE_STATE);
  EXPECT_TRUE(waitFor([&] { return mgr.out().find("GreeterProvider0: onDeactivated") != std::string::npos; }));
  // The refused second activation must not have run the callback again. "onDeactivated" does not
  // contain this text, so it does not disturb the count.
  EXPECT_EQ(countLinesWith(mgr.out(), "onActivated"), 1);
  EXPECT_EQ(ec->activate_component(RTC::LightweightRTObject::_nil()), RTC::BAD_PARAMETER);
  // The component is inactive at this point, not in an error state, so there is nothing to reset.
  EXPECT_EQ(ec->reset_component(rtc.in()), RTC::PRECONDITION_NOT_MET);
  EXPECT_EQ(ec->set_rate(-1.0), RTC::BAD_PARAMETER);
}

// The parameter is the signal number to send.
class Signals : public EndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(Signals, UnregisterAndExitZero) {
  Process& comp = start("GreeterProviderComp", namingArgs(), "comp");
  RTC::RTObject_var rtc = component("GreeterProvider0");
  ASSERT_FALSE(CORBA::is_nil(rtc.in()));
  comp.signal(GetParam());
  // Waiting for the exit first means the checks below need no polling: by then the name must be
  // gone and the output complete.
  EXPECT_EQ(comp.wait(), 0) << comp.err();
  EXPECT_FALSE(names_->bound(rtcName("GreeterProvider0")));
  EXPECT_NE(comp.out().find("GreeterProvider0: onFinalize"), std::string::npos) << comp.out();
  EXPECT_EQ(comp.err(), "");
}

INSTANTIATE_TEST_SUITE_P(IntAndTerm, Signals, ::testing::Values(SIGINT, SIGTERM));

// Exit requested over CORBA removes the component in both cases, but only the standalone program
// ends with it.
TEST_F(EndToEnd, RemoteExitDeletesTheComponentAndAStandaloneProgramEnds) {
  Process& daemon = start("rtcd", managerArgs("GreeterProvider.so", "GreeterProvider"), "daemon");
  RTC::RTObject_var d = component("GreeterProvider0");
  ASSERT_FALSE(CORBA::is_nil(d.in()));
  EXPECT_EQ(d->exit(), RTC::RTC_OK);
  // The second half uses the same instance name. Without waiting for it to be unbound, component()
  // could return the daemon's old reference.
  EXPECT_TRUE(waitFor([&] { return !names_->bound(rtcName("GreeterProvider0")); }));
  EXPECT_TRUE(waitFor([&] { return daemon.out().find("onFinalize") != std::string::npos; }));
  EXPECT_TRUE(daemon.running());  // a daemon keeps running without components

  Process& comp = start("GreeterProviderComp", namingArgs(), "comp");
  RTC::RTObject_var c = component("GreeterProvider0");
  ASSERT_FALSE(CORBA::is_nil(c.in()));
  EXPECT_EQ(c->exit(), RTC::RTC_OK);
  EXPECT_EQ(comp.wait(), 0) << comp.err();
}

// Mixes four mistakes with two good components: a missing module, a module without its entry
// function, an unknown component type and an unknown option. The good components are listed before
// and after the unknown type, so both coming up shows that the manager carried on past it.
TEST_F(EndToEnd, BadInputGivesOneClearLineEachAndTheManagerGoesOn) {
  std::vector<std::string> args = managerArgs("Missing.so,NoEntry.so,GreeterProvider.so",
                                              "GreeterProvider,NoSuchType,GreeterProvider?instance_name=named");
  args.push_back("-x");
  Process& mgr = start("rtcd", args, "bad");
  RTC::RTObject_var rtc = component("GreeterProvider0");
  ASSERT_FALSE(CORBA::is_nil(rtc.in()));
  RTC::RTObject_var named = component("named");
  ASSERT_FALSE(CORBA::is_nil(named.in()));
  EXPECT_TRUE(mgr.running());
  std::string err = mgr.err();
  EXPECT_EQ(countLinesWith(err, "-x"), 1) << err;
  EXPECT_EQ(countLinesWith(err, "Missing.so"), 1) << err;
  EXPECT_EQ(countLinesWith(err, "NoEntryInit"), 1) << err;
  EXPECT_EQ(countLinesWith(err, "NoSuchType"), 1) << err;
  // One line for each of the four mistakes; a fifth would mean that one was reported twice or that
  // something else went wrong.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 4) << err;  // nothing else
}

// The configuration asks for two consumers, but the second must be refused with a message.
TEST_F(EndToEnd, MaxInstanceIsRespected) {
  Process& mgr = start("rtcd", managerArgs("GreeterConsumer.so", "GreeterConsumer,GreeterConsumer"), "max");
  RTC::RTObject_var first = component("GreeterConsumer0");
  ASSERT_FALSE(CORBA::is_nil(first.in()));
  // Waiting for the message comes first: checked too early, the missing second name could just
  // mean that the manager had not got that far.
  EXPECT_TRUE(waitFor([&] { return mgr.err().find("max_instance") != std::string::npos; }));
  EXPECT_FALSE(names_->bound(rtcName("GreeterConsumer1")));
}

// Follows one port through three phases: nothing answering, then a listener that counts and resets
// connections, then a real naming service. The manager is also given a reachable service, so its
// component can be found from the start.
TEST_F(EndToEnd, UnreachableNamingServiceIsReportedOnceAndRetried) {
  int deadPort = freePort();
  // Written out in full because two naming services are needed, the dead one listed first. The
  // short update interval makes several retries fit into the test.
  std::vector<std::string> args = {
      "-o", "corba.nameservers:127.0.0.1:" + std::to_string(deadPort) + "," + names_->address(),
      "-o", "corba.endpoints:127.0.0.1",
      "-o", "naming.update.interval:0.2",
      "-o", "manager.modules.load_path:" + binDir(),
      "-o", "manager.modules.preload:GreeterProvider.so",
      "-o", "manager.components.precreate:GreeterProvider"};
  Process& mgr = start("rtcd", args, "naming");
  // Registered in the reachable service all the same.
  RTC::RTObject_var rtc = component("GreeterProvider0");
  ASSERT_FALSE(CORBA::is_nil(rtc.in()));
  EXPECT_TRUE(waitFor([&] { return mgr.err().find("cannot reach the naming service") != std::string::npos; }));
  // Several retries later: still one line, still running.
  {
    // The block ends the listener before omniNames is started below; both need the same port.
    Knocks knocks(deadPort);
    ASSERT_TRUE(knocks.listening());
    // Seeing three attempts proves that retries take place, so the single message counted below is
    // not just the result of a single try.
    EXPECT_TRUE(waitFor([&] { return knocks.count() >= 3; })) << knocks.count() << " retries";
  }
  EXPECT_EQ(countLinesWith(mgr.err(), "naming service"), 1) << mgr.err();
  EXPECT_TRUE(mgr.running());

  // A naming service appearing there later receives the registration.
  TempDir late;
  Process ns("/usr/bin/omniNames", {"-start", std::to_string(deadPort), "-always", "-datadir", late.path()},
             late.path(), late.file("late"));
  std::string uri = "corbaloc:iiop:127.0.0.1:" + std::to_string(deadPort) + "/NameService";
  // Polls as an outside client would. A CORBA exception here just means not yet: the service may
  // still be starting, or the host context or the component may not be bound so far.
  bool registered = waitFor([&] {
    try {
      CORBA::Object_var o = orb()->string_to_object(uri.c_str());
      CosNaming::NamingContext_var ctx = CosNaming::NamingContext::_narrow(o.in());
      CosNaming::Name n;
      // Two steps: the host's context, then the component inside it.
      n.length(2);
      n[0].id = CORBA::string_dup(hostName().c_str());
      n[0].kind = CORBA::string_dup("host_cxt");
      n[1].id = CORBA::string_dup("GreeterProvider0");
      n[1].kind = CORBA::string_dup("rtc");
      CORBA::Object_var r = ctx->resolve(n);
      return !CORBA::is_nil(r.in());
    } catch (const CORBA::Exception&) {
      return false;
    }
  });
  EXPECT_TRUE(registered);
  // The manager is stopped while the late service is still up, and only then the service itself.
  mgr.signal(SIGTERM);
  EXPECT_EQ(mgr.wait(), 0);
  ns.signal(SIGTERM);
  ns.wait();
}

// Three starts: help exits with 0, a configuration file that does not exist ends the program with
// 1 and one message, and with -i the same absent file is accepted without a word.
TEST_F(EndToEnd, RtcdHelpAndMissingConfigurationFile) {
  Process& help = start("rtcd", {"--help"}, "help");
  EXPECT_EQ(help.wait(), 0);
  EXPECT_NE(help.out().find("Usage:"), std::string::npos);
  Process& missing = start("rtcd", {"-f", dir_.file("absent.conf")}, "missing");
  EXPECT_EQ(missing.wait(), 1);
  EXPECT_EQ(countLinesWith(missing.err(), "absent.conf"), 1) << missing.err();
  // With -i the manager runs on its defaults and options.
  std::vector<std::string> args = managerArgs("GreeterProvider.so", "GreeterProvider");
  args.insert(args.end(), {"-i", "-f", dir_.file("absent.conf")});
  Process& tolerant = start("rtcd", args, "tolerant");
  RTC::RTObject_var rtc = component("GreeterProvider0");
  EXPECT_FALSE(CORBA::is_nil(rtc.in()));
  tolerant.signal(SIGTERM);
  EXPECT_EQ(tolerant.wait(), 0);
  EXPECT_EQ(tolerant.err(), "");
}

TEST_F(EndToEnd, ConfigurationFileIsReadAndOptionsOverrideIt) {
  {
    // The stream's scope ends before the manager starts, so the file is flushed and closed by the
    // time it is read.
    std::ofstream conf(dir_.file("rtc.conf"));
    conf << "# daemon configuration\n"
         << "corba.nameservers: localhost:1\n"
         << "corba.endpoints: 127.0.0.1\n"
         << "manager.modules.load_path: " << binDir() << "\n"
         << "manager.modules.preload: GreeterProvider.so\n"
         << "manager.components.precreate: GreeterProvider\n"
         << "exec_cxt.periodic.rate = 50\n";
  }
  // The file names a naming service at localhost:1, so the component turns up in the test's own
  // service only if the option wins over the file.
  start("rtcd", {"-f", dir_.file("rtc.conf"), "-o", "corba.nameservers:" + names_->address()}, "conf");
  RTC::RTObject_var rtc = component("GreeterProvider0");
  ASSERT_FALSE(CORBA::is_nil(rtc.in()));
  RTC::ExecutionContextList_var ecs = rtc->get_owned_contexts();
  ASSERT_EQ(ecs->length(), 1u);
  // The rate shows that the rest of the file was used: 50 from the file, against the 1000 seen in
  // the activation test. That line is also the one written with "=" instead of ":".
  EXPECT_DOUBLE_EQ(ecs[0]->get_rate(), 50.0);
}

TEST_F(EndToEnd, PreconnectAndPreactivationFromTheConfiguration) {
  std::vector<std::string> args =
      managerArgs("GreeterProvider.so,GreeterConsumer.so", "GreeterProvider,GreeterConsumer");
  // The entry reads "<port>?port=<peer port>", with full port names on both sides.
  args.insert(args.end(), {"-o", "manager.components.preconnect:GreeterConsumer0.greeter?port=GreeterProvider0.greeter",
                           "-o", "manager.components.preactivation:GreeterProvider0"});
  Process& mgr = start("rtcd", args, "pre");
  RTC::RTObject_var prov = component("GreeterProvider0");
  RTC::RTObject_var cons = component("GreeterConsumer0");
  ASSERT_FALSE(CORBA::is_nil(cons.in()));
  RTC::ExecutionContextList_var ecs = prov->get_owned_contexts();
  // Deliberately not polled: activation has to be complete by the time both components can be
  // found by name.
  EXPECT_EQ(ecs[0]->get_component_state(prov.in()), RTC::ACTIVE_STATE);
  EXPECT_NE(mgr.out().find("GreeterProvider0: onActivated"), std::string::npos);

  RTC::PortService_var control = port(cons.in(), "GreeterConsumer0.control");
  RTC::ConnectorProfile ctl = profileFor({control.in()});
  ASSERT_EQ(control->connect(ctl), RTC::RTC_OK);
  CORBA::Object_var robj = orb()->string_to_object(findString(ctl.properties, "port.Relay.relay").c_str());
  Relay_var relay = Relay::_narrow(robj.in());
  ASSERT_FALSE(CORBA::is_nil(relay.in()));
  // No connect between greeter ports is made in this test, so a connected relay can only come from
  // the preconnect setting.
  EXPECT_TRUE(relay->connected());
  CORBA::String_var reply = relay->relayGreet("config");
  EXPECT_STREQ(reply.in(), "Hello, config from GreeterProvider0");
  EXPECT_EQ(mgr.err(), "");
}

// Opening a TCP connection to the chosen port is enough to show that something listens there; no
// CORBA request is sent.
TEST_F(EndToEnd, PortOptionSetsTheEndpoint) {
  int p = freePort();
  std::vector<std::string> args = managerArgs("GreeterProvider.so", "GreeterProvider");
  args.insert(args.end(), {"-p", std::to_string(p)});
  start("rtcd", args, "port");
  RTC::RTObject_var rtc = component("GreeterProvider0");
  ASSERT_FALSE(CORBA::is_nil(rtc.in()));
  // The manager listens on the requested port.
  int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(p));
  EXPECT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ::close(s);
}

TEST_F(EndToEnd, ConfigurationFoundInTheEnvironmentOrTheWorkingDirectory) {
  // The instance name tells which file a manager has read, as the two files are otherwise alike.
  auto writeConf = [&](const std::string& path, const std::string& instance) {
    std::ofstream conf(path);
    conf << "corba.nameservers: " << names_->address() << "\n"
         << "corba.endpoints: 127.0.0.1\n"
         << "manager.modules.load_path: " << binDir() << "\n"
         << "manager.modules.preload: GreeterProvider.so\n"
         << "manager.components.precreate: GreeterProvider?instance_name=" << instance << "\n";
  };
  writeConf(dir_.file("rtc.conf"), "fromCwd");
  start("rtcd", {}, "cwd");
  RTC::RTObject_var a = component("fromCwd");
  EXPECT_FALSE(CORBA::is_nil(a.in()));

  writeConf(dir_.file("env.conf"), "fromEnv");
  ::setenv("RTC_MANAGER_CONFIG", dir_.file("env.conf").c_str(), 1);
  // The variable must be set when the process is started, as the child takes its environment then.
  // It is cleared right afterwards so that later tests do not inherit it. The earlier rtc.conf
  // still exists, so "fromEnv" appearing also shows that the variable comes before the working
  // directory.
  start("rtcd", {}, "env");
  ::unsetenv("RTC_MANAGER_CONFIG");
  RTC::RTObject_var b = component("fromEnv");
  EXPECT_FALSE(CORBA::is_nil(b.in()));
}

// Takes the path of a graphical tool: it lists the naming service without knowing the component's
// name, narrows what it finds, then queries the SDO side and edits a configuration set.
TEST_F(EndToEnd, ToolDiscoveryThroughTheNamingService) {
  start("rtcd", managerArgs("GreeterProvider.so", "GreeterProvider"), "tool");
  RTC::RTObject_var ignored = component("GreeterProvider0");
  ASSERT_FALSE(CORBA::is_nil(ignored.in()));

  // A tool lists the host context and narrows what it finds.
  CosNaming::NamingContext_var root = names_->root();
  CosNaming::Name hostName;
  hostName.length(1);
  // Fully qualified because the local variable hostName hides the function of the same name.
  hostName[0].id = CORBA::string_dup(corvena::testsupport::hostName().c_str());
  hostName[0].kind = CORBA::string_dup("host_cxt");
  CORBA::Object_var hostObj = root->resolve(hostName);
  CosNaming::NamingContext_var host = CosNaming::NamingContext::_narrow(hostObj.in());
  ASSERT_FALSE(CORBA::is_nil(host.in()));
  CosNaming::BindingList_var list;
  CosNaming::BindingIterator_var it;
  // Up to 100 bindings arrive in the list itself; further ones would have to be fetched through
  // the iterator. One is expected here.
  host->list(100, list.out(), it.out());
  ASSERT_EQ(list->length(), 1u);
  EXPECT_STREQ(list[0].binding_name[0].id, "GreeterProvider0");
  EXPECT_STREQ(list[0].binding_name[0].kind, "rtc");
  CORBA::Object_var obj = host->resolve(list[0].binding_name);
  EXPECT_FALSE(obj->_non_existent());
  RTC::RTObject_var rtc = RTC::RTObject::_narrow(obj.in());
  ASSERT_FALSE(CORBA::is_nil(rtc.in()));

  CORBA::String_var type = rtc->get_sdo_type();
  EXPECT_STREQ(type.in(), "Example provider of the Greeter interface");
  SDOPackage::OrganizationList_var orgs = rtc->get_organizations();
  EXPECT_EQ(orgs->length(), 0u);
  SDOPackage::NVList_var status = rtc->get_status_list();
  EXPECT_EQ(status->length(), 0u);
  SDOPackage::ServiceProfileList_var services = rtc->get_service_profiles();
  EXPECT_EQ(services->length(), 0u);
  RTC::ExecutionContextList_var part = rtc->get_participating_contexts();
  EXPECT_EQ(part->length(), 0u);
  EXPECT_THROW(rtc->get_service_profile("none"), SDOPackage::InvalidParameter);

  SDOPackage::Configuration_var conf = rtc->get_configuration();
  ASSERT_FALSE(CORBA::is_nil(conf.in()));
  SDOPackage::ConfigurationSet set;
  set.id = CORBA::string_dup("default");
  set.description = CORBA::string_dup("");
  set.configuration_data.length(1);
  set.configuration_data[0].name = CORBA::string_dup("gain");
  set.configuration_data[0].value <<= "2.5";
  // The new set is checked from three sides: read back from the configuration interface, as the
  // active set, and below as the component property "conf.default.gain".
  EXPECT_TRUE(conf->add_configuration_set(set));
  SDOPackage::ConfigurationSetList_var sets = conf->get_configuration_sets();
  ASSERT_EQ(sets->length(), 1u);
  EXPECT_STREQ(sets[0].id, "default");
  EXPECT_EQ(findString(sets[0].configuration_data, "gain"), "2.5");
  SDOPackage::ConfigurationSet_var active = conf->get_active_configuration_set();
  EXPECT_STREQ(active->id, "default");
  EXPECT_THROW(conf->activate_configuration_set("missing"), SDOPackage::InvalidParameter);
  RTC::ComponentProfile_var cp = rtc->get_component_profile();
  EXPECT_EQ(findString(cp->properties, "conf.default.gain"), "2.5");
}

// Two name formats give the component two names. The second is already taken before the manager
// starts, so registration has to replace a binding and not just add one.
TEST_F(EndToEnd, SeveralNamesAreBoundOverStaleOnesAndAllUnbound) {
  // A stale entry left by a dead manager is replaced.
  {
    CosNaming::NamingContext_var root = names_->root();
    CosNaming::Name n;
    n.length(1);
    n[0].id = CORBA::string_dup("Example");
    n[0].kind = CORBA::string_dup("cat_cxt");
    CosNaming::NamingContext_var cat = root->bind_new_context(n);
    CosNaming::Name leaf;
    leaf.length(1);
    leaf[0].id = CORBA::string_dup("GreeterProvider0");
    leaf[0].kind = CORBA::string_dup("rtc");
    // The root context serves as the stale object: it is a valid reference, but not the component.
    cat->bind(leaf, root.in());
  }
  std::vector<std::string> args = managerArgs("GreeterProvider.so", "GreeterProvider");
  // As the names below show, %h becomes the host, %c the category ("Example") and %n the instance
  // name.
  args.insert(args.end(), {"-o", "naming.formats:%h.host_cxt/%n.rtc, %c.cat_cxt/%n.rtc"});
  Process& mgr = start("rtcd", args, "names");
  RTC::RTObject_var a = component("GreeterProvider0");
  ASSERT_FALSE(CORBA::is_nil(a.in()));
  EXPECT_TRUE(waitFor([&] {
    CORBA::Object_var o = names_->resolve("Example.cat_cxt/GreeterProvider0.rtc");
    // Being non-nil is not enough, since the stale entry resolves too; the name must lead to the
    // new component.
    return !CORBA::is_nil(o.in()) && o->_is_equivalent(a.in());
  }));
  RTC::ComponentProfile_var cp = a->get_component_profile();
  // The names are joined with a comma in the order of the formats.
  EXPECT_EQ(findString(cp->properties, "naming.names"),
            rtcName("GreeterProvider0") + ",Example.cat_cxt/GreeterProvider0.rtc");
  mgr.signal(SIGINT);
  EXPECT_EQ(mgr.wait(), 0);
  EXPECT_FALSE(names_->bound(rtcName("GreeterProvider0")));
  EXPECT_FALSE(names_->bound("Example.cat_cxt/GreeterProvider0.rtc"));
}

namespace {
// Connects just long enough to obtain the provider's reference. It stays usable after the
// disconnect, because the provider does not depend on connections. The caller owns the result,
// which is nil when the connect fails.
Greeter_ptr providerOf(RTC::PortService_ptr p) {
  RTC::ConnectorProfile prof = profileFor({p});
  if (p->connect(prof) != RTC::RTC_OK) {
    return Greeter::_nil();
  }
  CORBA::Object_var obj = orb()->string_to_object(findString(prof.properties, "port.Greeter.greeter").c_str());
  p->disconnect(prof.connector_id);
  return Greeter::_narrow(obj.in());
}
}  // namespace

TEST_F(EndToEnd, ShutdownLetsACallInProgressFinish) {
  Process& mgr = start("rtcd", managerArgs("GreeterProvider.so", "GreeterProvider"), "finish");
  RTC::RTObject_var rtc = component("GreeterProvider0");
  ASSERT_FALSE(CORBA::is_nil(rtc.in()));
  RTC::PortService_var p = port(rtc.in(), "GreeterProvider0.greeter");
  Greeter_var g = providerOf(p.in());
  ASSERT_FALSE(CORBA::is_nil(g.in()));
  std::atomic<bool> returned{false};
  std::atomic<bool> failed{false};
  // The call blocks, so it runs in its own thread while the test signals the manager. The outcome
  // goes into atomics and is judged after the join.
  std::thread caller([&] {
    try {
      g->hold(1500);
      returned = true;
    } catch (const CORBA::Exception&) {
      failed = true;
    }
  });
  // The signal may be sent only once the server is inside the call; earlier, the shutdown could
  // win and the call would never begin.
  EXPECT_TRUE(waitFor([&] { return mgr.out().find("hold 1500") != std::string::npos; }));
  mgr.signal(SIGTERM);
  caller.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(failed);
  EXPECT_EQ(mgr.wait(), 0) << mgr.err();
}

// The call lasts far longer than the test, so the first signal leaves the manager waiting for it.
// The second must end the process with status 1 and one message.
TEST_F(EndToEnd, SecondSignalEndsAStuckShutdown) {
  Process& mgr = start("rtcd", managerArgs("GreeterProvider.so", "GreeterProvider"), "stuck");
  RTC::RTObject_var rtc = component("GreeterProvider0");
  ASSERT_FALSE(CORBA::is_nil(rtc.in()));
  RTC::PortService_var p = port(rtc.in(), "GreeterProvider0.greeter");
  Greeter_var g = providerOf(p.in());
  ASSERT_FALSE(CORBA::is_nil(g.in()));
  std::thread caller([&] {
    try {
      g->hold(600000);
    } catch (const CORBA::Exception&) {
      // the server went away
    }
  });
  EXPECT_TRUE(waitFor([&] { return mgr.out().find("hold 600000") != std::string::npos; }));
  mgr.signal(SIGTERM);
  // Also stops waiting when the process has ended, so that a shutdown that did not wait for the
  // call is caught by the next check and not by a timeout.
  EXPECT_TRUE(waitFor([&] { return !names_->bound(rtcName("GreeterProvider0")) || !mgr.running(); }));
  EXPECT_TRUE(mgr.running());  // waiting for the call
  mgr.signal(SIGTERM);
  EXPECT_EQ(mgr.wait(), 1);
  EXPECT_EQ(countLinesWith(mgr.err(), "second signal"), 1) << mgr.err();
  // Joined last: the call returns only when the server process is gone, so an earlier join would
  // block the test before the second signal.
  caller.join();
}

// Covers a peer that vanishes without telling anyone. The provider's port is listed first in the
// profile, so the disconnect has to cope with a dead port before it comes to the live one.
TEST_F(EndToEnd, DisconnectSucceedsWhenThePeerProcessHasDied) {
  Process& provider = start("rtcd", managerArgs("GreeterProvider.so", "GreeterProvider"), "dying");
  start("rtcd", managerArgs("GreeterConsumer.so", "GreeterConsumer"), "survivor");
  RTC::RTObject_var prov = component("GreeterProvider0");
  RTC::RTObject_var cons = component("GreeterConsumer0");
  ASSERT_FALSE(CORBA::is_nil(prov.in()));
  ASSERT_FALSE(CORBA::is_nil(cons.in()));
  RTC::PortService_var provPort = port(prov.in(), "GreeterProvider0.greeter");
  RTC::PortService_var consPort = port(cons.in(), "GreeterConsumer0.greeter");
  RTC::PortService_var control = port(cons.in(), "GreeterConsumer0.control");
  RTC::ConnectorProfile prof = profileFor({provPort.in(), consPort.in()});
  ASSERT_EQ(consPort->connect(prof), RTC::RTC_OK);

  // SIGKILL cannot be handled, so the provider has no chance to disconnect or unregister. The wait
  // makes sure it is gone before the survivor is asked to let go.
  provider.signal(SIGKILL);
  provider.wait();
  // The first port of the connection is gone: the survivor still lets go.
  EXPECT_EQ(consPort->disconnect(prof.connector_id), RTC::RTC_OK);
  RTC::ConnectorProfileList_var left = consPort->get_connector_profiles();
  EXPECT_EQ(left->length(), 0u);
  RTC::ConnectorProfile ctl = profileFor({control.in()});
  ASSERT_EQ(control->connect(ctl), RTC::RTC_OK);
  CORBA::Object_var robj = orb()->string_to_object(findString(ctl.properties, "port.Relay.relay").c_str());
  Relay_var relay = Relay::_narrow(robj.in());
  // Besides dropping the profile, the consumer must have given up its reference to the dead
  // provider.
  EXPECT_FALSE(relay->connected());
}

TEST_F(EndToEnd, AbsoluteModulePathsFollowTheirSetting) {
  std::string abs = binDir() + "/GreeterProvider.so";
  std::vector<std::string> allowed = managerArgs(abs, "GreeterProvider");
  // The search path leads nowhere, so the module can be found only through its absolute path.
  allowed.insert(allowed.end(), {"-o", "manager.modules.load_path:/nonexistent"});
  start("rtcd", allowed, "abs-yes");
  RTC::RTObject_var rtc = component("GreeterProvider0");
  EXPECT_FALSE(CORBA::is_nil(rtc.in()));

  // No component is requested here: the refused module is the sole subject, and the manager must
  // report it once and keep running.
  std::vector<std::string> refused = managerArgs(abs, "");
  refused.insert(refused.end(), {"-o", "manager.modules.abs_path_allowed:NO"});
  Process& mgr = start("rtcd", refused, "abs-no");
  EXPECT_TRUE(waitFor([&] { return mgr.err().find("absolute paths are not allowed") != std::string::npos; }));
  EXPECT_EQ(countLinesWith(mgr.err(), "GreeterProvider.so"), 1) << mgr.err();
  EXPECT_TRUE(mgr.running());
}
