// Connector profiles a hostile or broken peer may send to a component's
// port: the component in its own manager process refuses them and stays
// reachable. A crash of that process fails the test, not the test runner.
#include "ManagerFixture.h"

#include "RTC.hh"

#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace mwtest;

namespace {
// Each case starts from the same tool properties, so a profile differs from an acceptable one only
// in its ports, its name or what the test adds afterwards.
RTC::ConnectorProfile profileFor(const std::vector<RTC::PortService_ptr>& ports, const std::string& name = "test") {
  return connectorProfile(ports, name, toolProps());
}

// The static local makes the lookup and activation happen once, on first use, even if several
// threads ask. The POA_var keeps the reference, so callers get a borrowed pointer and must not
// release it.
PortableServer::POA_ptr rootPoa() {
  static PortableServer::POA_var poa = [] {
    CORBA::Object_var obj = orb()->resolve_initial_references("RootPOA");
    PortableServer::POA_var p = PortableServer::POA::_narrow(obj.in());
    PortableServer::POAManager_var m = p->the_POAManager();
    // A POA manager starts out holding requests. Without this step a call from a manager process
    // to a PeerPort would wait instead of reaching the servant.
    m->activate();
    return p;
  }();
  return poa.in();
}

// A port of the test process. With a target it hands every
// notify_connect (Forward) or connect (Reconnect) back to that port, at
// most `rounds` times, then answers RTC_OK; or it never answers until
// release() (Hang).
class PeerPort : public virtual POA_RTC::PortService {
 public:
  enum Mode { Forward, Reconnect, Hang };

  // Activates the servant at once, so ref() can go into a profile as soon as the constructor
  // returns. The target is duplicated because target_ releases its reference at the end, while the
  // caller keeps its own.
  explicit PeerPort(RTC::PortService_ptr target = RTC::PortService::_nil(), Mode mode = Forward, int rounds = 4)
      : target_(RTC::PortService::_duplicate(target)), mode_(mode), rounds_(rounds) {
    PortableServer::ObjectId_var id = rootPoa()->activate_object(this);
    CORBA::Object_var obj = rootPoa()->id_to_reference(id.in());
    ref_ = RTC::PortService::_narrow(obj.in());
  }
  // Lets a hanging call go, deactivates the object and drops the
  // creator's reference: the servant goes once its last call has ended.
  struct Drop {
    // The release comes first because a call still waiting in Hang mode would keep the servant
    // alive. The id has to be fetched while the object is active: under the root POA's policies
    // servant_to_id would otherwise activate it again.
    void operator()(PeerPort* p) const {
      p->release();
      PortableServer::ObjectId_var id = rootPoa()->servant_to_id(p);
      rootPoa()->deactivate_object(id.in());
      p->_remove_ref();
    }
  };

  // Borrowed: the reference belongs to ref_, so a profile built from it must be used while the
  // peer still exists.
  RTC::PortService_ptr ref() { return ref_.in(); }
  // Counts notify_connect calls only. ORB threads raise it while the test thread reads it, hence
  // the atomic.
  int calls() const { return calls_; }
  // The flag changes under the mutex so that a waiter cannot check it and then miss the wake-up.
  // It stays set, so a later hanging call returns at once and a second release, such as the one in
  // Drop, does no harm.
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    cond_.notify_all();
  }

  RTC::PortProfile* get_port_profile() override {
    RTC::PortProfile* p = new RTC::PortProfile();
    p->name = CORBA::string_dup("peer.port");
    p->port_ref = RTC::PortService::_duplicate(ref_.in());
    p->owner = RTC::RTObject::_nil();
    return p;
  }
  RTC::ConnectorProfileList* get_connector_profiles() override { return new RTC::ConnectorProfileList(); }
  RTC::ConnectorProfile* get_connector_profile(const char*) override { return new RTC::ConnectorProfile(); }
  RTC::ReturnCode_t connect(RTC::ConnectorProfile&) override { return RTC::RTC_OK; }
  // The call is counted before the mode is looked at, so one that hangs is already visible through
  // calls().
  RTC::ReturnCode_t notify_connect(RTC::ConnectorProfile& prof) override {
    ++calls_;
    if (mode_ == Hang) {
      std::unique_lock<std::mutex> lock(mutex_);
      // The predicate covers both a spurious wake-up and a release() that came before the wait
      // began.
      cond_.wait(lock, [this] { return released_; });
      return RTC::RTC_OK;
    }
    // The current call is already in calls_, so with rounds_ at 4 calls 1 to 4 go on to the target
    // and the fifth answers RTC_OK. That bound ends the recursion even if the port under test
    // keeps calling back.
    if (CORBA::is_nil(target_.in()) || calls_ > rounds_) {
      return RTC::RTC_OK;
    }
    // The target is called while it is still waiting for this very call, so it is entered a second
    // time. Its result and any change to the profile travel back unchanged.
    return mode_ == Forward ? target_->notify_connect(prof) : target_->connect(prof);
  }
  RTC::ReturnCode_t disconnect(const char*) override { return RTC::RTC_OK; }
  RTC::ReturnCode_t notify_disconnect(const char*) override { return RTC::RTC_OK; }
  RTC::ReturnCode_t disconnect_all() override { return RTC::RTC_OK; }

 private:
  RTC::PortService_var target_;
  RTC::PortService_var ref_;
  Mode mode_;
  int rounds_;
  std::atomic<int> calls_{0};
  std::mutex mutex_;
  std::condition_variable cond_;
  bool released_ = false;
};

using Peer = std::unique_ptr<PeerPort, PeerPort::Drop>;

// A peer declared in a test body is dropped when the body ends, before the fixture is torn down.
Peer peer(RTC::PortService_ptr target = RTC::PortService::_nil(), PeerPort::Mode mode = PeerPort::Forward) {
  return Peer(new PeerPort(target, mode));
}
}  // namespace

// Gives each test two manager processes and a reference to the greeter port of each. A fatal
// failure in SetUp keeps the test body from running, so the tests use both ports without checking
// for nil again.
class HostileConnect : public ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    provider_ = startManager("provider", "");
    consumer_ = startManager("consumer", "", "GreeterConsumer.so", "GreeterConsumer");
    providerPort_ = portOf("GreeterProvider0", "greeter");
    consumerPort_ = portOf("GreeterConsumer0", "greeter");
    ASSERT_FALSE(CORBA::is_nil(providerPort_.in()));
    ASSERT_FALSE(CORBA::is_nil(consumerPort_.in()));
  }

  // An empty naming leaves the fixture's own format in force. Otherwise the process registers
  // elsewhere: with "doomed.host_cxt/%n.rtc" its GreeterProvider0 appears as
  // doomed.host_cxt/GreeterProvider0.rtc and does not clash with the first provider of that
  // instance name. The Process is not the caller's to delete.
  Process* startManager(const std::string& log, const std::string& naming,
                        const std::string& module = "GreeterProvider.so", const std::string& type = "GreeterProvider") {
    std::vector<std::string> args = managerArgs(module, type);
    if (!naming.empty()) {
      args.insert(args.end(), {"-o", "naming.formats:" + naming});
    }
    return &start("rtcd", args, log);
  }

  // Waits for the component to register, then looks up the port; a given name replaces the one
  // made from the instance. ASSERT macros need a void function, so a missing component is recorded
  // with ADD_FAILURE and the nil result lets the caller stop. The caller owns the returned
  // reference.
  RTC::PortService_ptr portOf(const std::string& instance, const std::string& port,
                              const std::string& name = std::string()) {
    RTC::RTObject_var rtc = waitForComponent(*names_, name.empty() ? rtcName(instance) : name);
    if (CORBA::is_nil(rtc.in())) {
      ADD_FAILURE() << instance << " never registered";
      return RTC::PortService::_nil();
    }
    return findPort(rtc.in(), port);
  }

  // A fresh client still finds the provider and reads its ports and profile.
  void expectProviderAnswers() {
    // Resolved again by name instead of through providerPort_, so the naming entry is checked as
    // well. A fatal failure only leaves this helper, which is why callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    RTC::RTObject_var rtc = waitForComponent(*names_, rtcName("GreeterProvider0"));
    ASSERT_FALSE(CORBA::is_nil(rtc.in()));
    RTC::PortServiceList_var ports = rtc->get_ports();
    EXPECT_GE(ports->length(), 1u);
    RTC::ComponentProfile_var cp = rtc->get_component_profile();
    EXPECT_EQ(std::string(cp->instance_name), "GreeterProvider0");
  }

  // The provider process still runs, answers, and keeps no connection.
  void expectProviderUntouched() {
    // Fatal, since the remote calls below make no sense once the process has gone.
    ASSERT_TRUE(provider_->running()) << provider_->err();
    RTC::ConnectorProfileList_var left = providerPort_->get_connector_profiles();
    EXPECT_EQ(left->length(), 0u);
    // The consumer is checked too: a sequence that passed through it before being refused must not
    // leave half a connection there.
    RTC::ConnectorProfileList_var other = consumerPort_->get_connector_profiles();
    EXPECT_EQ(other->length(), 0u);
  }

  Process* provider_ = nullptr;
  Process* consumer_ = nullptr;
  RTC::PortService_var providerPort_;
  RTC::PortService_var consumerPort_;
};

TEST_F(HostileConnect, LoopingNilAndDeadPortListsAreRefused) {
  Process* doomed = startManager("doomed", "doomed.host_cxt/%n.rtc");
  RTC::PortService_var dead = portOf("GreeterProvider0", "greeter", "doomed.host_cxt/GreeterProvider0.rtc");
  ASSERT_FALSE(CORBA::is_nil(dead.in()));
  // SIGKILL leaves the process no chance to clean up, and wait() makes sure it has ended before
  // its port is used. The reference itself remains, but a call on it can no longer be answered.
  doomed->signal(SIGKILL);
  doomed->wait();

  RTC::PortService_ptr P = providerPort_.in();
  RTC::PortService_ptr C = consumerPort_.in();
  RTC::PortService_ptr D = dead.in();
  RTC::PortService_ptr N = RTC::PortService::_nil();
  struct Case {
    const char* what;
    std::vector<RTC::PortService_ptr> ports;
    // Also refused by notify_connect called directly (a port never calls
    // the ports before it, so a dead one there is not its concern).
    bool notifyRefuses;
  };
  // The sequence starts at the first port of the list and each port calls the next. For {P, D}, P
  // fails on reaching D either way. For {D, P}, connect fails at D, but a direct notify finds P
  // last in the list with nobody left to call.
  const std::vector<Case> cases = {
      {"the same port twice", {P, P}, true},
      {"the same port twice, another between", {P, C, P}, true},
      {"the other port twice after this one", {P, C, C}, true},
      {"a nil port after this one", {P, N}, true},
      {"a nil port first", {N, P}, true},
      {"a port of a dead process after this one", {P, D}, true},
      {"a port of a dead process first", {D, P}, false},
      {"no port at all", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RTC::ConnectorProfile viaConnect = profileFor(c.ports);
    EXPECT_EQ(P->connect(viaConnect), RTC::BAD_PARAMETER);
    expectProviderUntouched();
    if (c.notifyRefuses) {
      // A peer may skip connect and notify directly.
      RTC::ConnectorProfile direct = profileFor(c.ports);
      // No connect has filled in an id here, so one is set to make sure that the port list, not an
      // empty id, is what gets refused.
      direct.connector_id = CORBA::string_dup("direct-notify");
      EXPECT_EQ(P->notify_connect(direct), RTC::BAD_PARAMETER);
      expectProviderUntouched();
    }
  }
  // Still a working port after all that.
  RTC::ConnectorProfile good = profileFor({C, P});
  EXPECT_EQ(P->connect(good), RTC::RTC_OK);
  // connect writes the id it chose into the profile, and disconnect needs that id.
  EXPECT_EQ(P->disconnect(good.connector_id), RTC::RTC_OK);
}

TEST_F(HostileConnect, APortLeadingBackToAVisitedOneEndsTheSequence) {
  Peer back = peer(providerPort_.in());
  RTC::ConnectorProfile prof = profileFor({providerPort_.in(), back->ref()});
  EXPECT_EQ(providerPort_->connect(prof), RTC::BAD_PARAMETER);
  // The provider calls the peer, the peer calls the provider, and the second visit is refused. A
  // port that went round again would raise the count, up to 5 with the peer's default of 4 rounds.
  EXPECT_EQ(back->calls(), 1);
  expectProviderUntouched();

  // The same through a port of another process in between.
  Peer viaConsumer = peer(providerPort_.in());
  RTC::ConnectorProfile longer = profileFor({consumerPort_.in(), providerPort_.in(), viaConsumer->ref()});
  // The calls go consumer, provider, peer, provider. The refusal has to travel back through both
  // processes, and each must forget the connection.
  EXPECT_EQ(consumerPort_->connect(longer), RTC::BAD_PARAMETER);
  EXPECT_EQ(viaConsumer->calls(), 1);
  expectProviderUntouched();

  // A first port that asks the port it was called from to connect again.
  Peer reconnect = peer(providerPort_.in(), PeerPort::Reconnect);
  RTC::ConnectorProfile again = profileFor({reconnect->ref(), providerPort_.in()});
  // Here the nested call is connect, not notify_connect: the provider calls the peer first, and
  // the peer hands the same profile back to the provider's connect.
  EXPECT_EQ(providerPort_->connect(again), RTC::BAD_PARAMETER);
  EXPECT_EQ(reconnect->calls(), 1);
  expectProviderUntouched();
}

TEST_F(HostileConnect, APeerThatNeverAnswersDoesNotHoldTheConnectForEver) {
  Peer silent = peer(RTC::PortService::_nil(), PeerPort::Hang);
  RTC::ConnectorProfile prof = profileFor({providerPort_.in(), silent->ref()});
  // Given up after the wait for a peer, here shortened by the connector
  // (the port's own wait is 10 s).
  addString(prof.properties, "port.connection.call_timeout", "0.3");
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_EQ(providerPort_->connect(prof), RTC::BAD_PARAMETER);
  // The bound lies between the 0.3 s asked for and the port's own 10 s, so a port that ignored the
  // property would fail, while a slow machine still has room.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count(), 5.0);
  EXPECT_EQ(silent->calls(), 1);
  silent->release();
  expectProviderUntouched();
}

TEST_F(HostileConnect, OversizedProfilesAreRefusedAndTheComponentStaysReachable) {
  RTC::PortService_ptr P = providerPort_.in();
  std::vector<Peer> many;
  // P and eight peers make nine distinct live ports, so no entry is nil, dead or repeated and only
  // the length of the list is at fault.
  std::vector<RTC::PortService_ptr> nine = {P};
  for (int i = 0; i < 8; ++i) {
    many.push_back(peer());
    nine.push_back(many.back()->ref());
  }
  const std::string megabyte(1 << 20, 'x');

  // The cases are plain function pointers, so their lambdas cannot capture anything; the large
  // string is passed in instead.
  struct Case {
    const char* what;
    void (*craft)(RTC::ConnectorProfile&, const std::string&);
  };
  const std::vector<Case> cases = {
      {"1 MB name", [](RTC::ConnectorProfile& p, const std::string& big) { p.name = CORBA::string_dup(big.c_str()); }},
      {"1 MB connector id",
       [](RTC::ConnectorProfile& p, const std::string& big) { p.connector_id = CORBA::string_dup(big.c_str()); }},
      {"name of 257 bytes",
       [](RTC::ConnectorProfile& p, const std::string&) { p.name = CORBA::string_dup(std::string(257, 'n').c_str()); }},
      {"65 properties",
       [](RTC::ConnectorProfile& p, const std::string&) {
         // Starts at the number of properties already present, so the total is 65 whatever the
         // tool properties hold: with 4 there, it adds k4 to k64.
         for (int i = p.properties.length(); i < 65; ++i) {
           addString(p.properties, "k" + std::to_string(i), "v");
         }
       }},
      {"property name of 257 bytes",
       [](RTC::ConnectorProfile& p, const std::string&) { addString(p.properties, std::string(257, 'k'), "v"); }},
      {"1 MB property value",
       [](RTC::ConnectorProfile& p, const std::string& big) { addString(p.properties, "big", big); }},
      {"properties adding up past 8 KB",
       [](RTC::ConnectorProfile& p, const std::string&) {
         // Three values of 3000 bytes make 9000, past 8192, though each alone is below that. This
         // exercises the limit on the sum.
         for (int i = 0; i < 3; ++i) {
           addString(p.properties, "part" + std::to_string(i), std::string(3000, 'v'));
         }
       }},
      {"1 MB that is not a string",
       [](RTC::ConnectorProfile& p, const std::string&) {
         CORBA::OctetSeq bytes;
         bytes.length(1 << 20);
         CORBA::ULong n = p.properties.length();
         p.properties.length(n + 1);
         // The sequence has to grow before its new last element, index n, can be written. The
         // value is an octet sequence, so a check of string lengths alone would not see its size.
         p.properties[n].name = CORBA::string_dup("octets");
         p.properties[n].value <<= bytes;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Repeated so that anything a refusal leaves behind would show in a later round or in the
    // check after the loop.
    for (int round = 0; round < 3; ++round) {
      RTC::ConnectorProfile prof = profileFor({P});
      c.craft(prof, megabyte);
      EXPECT_EQ(P->connect(prof), RTC::BAD_PARAMETER);
      RTC::ConnectorProfile direct = profileFor({P});
      c.craft(direct, megabyte);
      // Only an empty id is replaced; the case with the 1 MB id must keep it.
      if (std::string(direct.connector_id).empty()) {
        direct.connector_id = CORBA::string_dup("direct-notify");
      }
      EXPECT_EQ(P->notify_connect(direct), RTC::BAD_PARAMETER);
    }
    expectProviderUntouched();
  }
  {
    SCOPED_TRACE("nine ports");
    RTC::ConnectorProfile prof = profileFor(nine);
    EXPECT_EQ(P->connect(prof), RTC::BAD_PARAMETER);
    expectProviderUntouched();
  }

  // A fresh client still finds and reads the component.
  ASSERT_NO_FATAL_FAILURE(expectProviderAnswers());
}

TEST_F(HostileConnect, APortKeepsAtMost32ConnectionsAndTakesNewOnesWhenOnesGo) {
  RTC::PortService_ptr P = providerPort_.in();
  // Each connection as large as allowed: together they still fit one reply.
  const std::string name(256, 'n');
  std::vector<std::string> ids;
  int refused = 0;
  for (int i = 0; i < 40; ++i) {
    RTC::ConnectorProfile prof = profileFor({P}, name);
    // The 256-byte name is one byte short of the refused 257, and 6000 bytes of filler stay below
    // the 8 KB sum. Thirty-two such connections come to about 200 KB in a single
    // get_connector_profiles reply.
    addString(prof.properties, "filler", std::string(6000, 'f'));
    RTC::ReturnCode_t r = P->connect(prof);
    if (r == RTC::RTC_OK) {
      ids.emplace_back(static_cast<const char*>(prof.connector_id));
    } else {
      // Not BAD_PARAMETER: the profile is acceptable and the port is merely full. Of 40 attempts,
      // 32 succeed and 8 end here.
      EXPECT_EQ(r, RTC::RTC_ERROR) << "connect " << i;
      ++refused;
    }
  }
  EXPECT_EQ(ids.size(), 32u);
  EXPECT_EQ(refused, 8);
  RTC::ConnectorProfileList_var kept = P->get_connector_profiles();
  EXPECT_EQ(kept->length(), 32u);

  ASSERT_NO_FATAL_FAILURE(expectProviderAnswers());

  // Dropping one connection takes the port from 32 to 31, so the next connect fits again.
  // disconnect_all then empties it, as the final check requires.
  ASSERT_EQ(P->disconnect(ids.front().c_str()), RTC::RTC_OK);
  RTC::ConnectorProfile again = profileFor({P});
  EXPECT_EQ(P->connect(again), RTC::RTC_OK);
  EXPECT_EQ(P->disconnect_all(), RTC::RTC_OK);
  expectProviderUntouched();
}
