// The layer's API used in one process, as component modules and launchers
// use it: factories, instances, ports, execution contexts, deletion.
#include <rtm/CorbaConsumer.h>
#include <rtm/CorbaPort.h>
#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>
#include <rtm/PeriodicExecutionContext.h>

#include "GreeterProvider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {
// These counters outlive the components, whose own counters vanish with them. The tests share one
// process, so each compares with a value read beforehand instead of expecting an absolute number.
std::atomic<int> g_deleted{0};
std::atomic<int> g_finalized{0};
std::atomic<int> g_deactivated{0};

// Tests the condition before the clock, so one that already holds returns without sleeping. The 30
// s are only an upper limit for a slow machine; false means the limit passed.
bool waitFor(const std::function<bool()>& pred) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A component that counts its callbacks and can be told to fail, dawdle, stop its context or end
// itself. The switches and counters are atomic because the context's thread runs the callbacks
// while the test thread sets and reads them.
class Recorder : public RTC::DataFlowComponentBase {
 public:
  // Both ports have the same name, so that onInitialize can show the second addPort being refused.
  explicit Recorder(RTC::Manager* m) : RTC::DataFlowComponentBase(m), port_("service"), other_("service") {}
  ~Recorder() override { ++g_deleted; }

  RTC::ReturnCode_t onInitialize() override {
    // The instance name is already set at this point, which lets a test choose a failing start
    // through the name alone.
    if (std::string(getInstanceName()).find("fail") != std::string::npos) {
      return RTC::RTC_ERROR;
    }
    registered = port_.registerProvider("greeter", "Greeter", greeter_);
    // The same interface instance name as the line above, so this registration has to be refused.
    duplicateProvider = port_.registerProvider("greeter", "Greeter", greeter2_);
    consumerRegistered = port_.registerConsumer("peer", "Greeter", peer_);
    firstAdd = addPort(port_);
    secondAdd = addPort(other_);  // same name: refused
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onFinalize() override {
    ++g_finalized;
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onActivated(RTC::UniqueId id) override {
    lastHandle = id;
    // The delay comes before the count, so activated rises only when the callback is about to
    // return.
    if (activationDelayMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(activationDelayMs.load()));
    }
    ++activated;
    return failActivation ? RTC::RTC_ERROR : RTC::RTC_OK;
  }
  RTC::ReturnCode_t onDeactivated(RTC::UniqueId) override {
    ++deactivated;
    ++g_deactivated;
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    // The counter passes 3 just once, so exit() is called a single time even if more cycles
    // follow.
    if (++executed == 3 && exitInExecute) {
      exit();  // a component may end itself from its own callback
    }
    if (executed == 3 && deleteInExecute) {
      RTC::Manager::instance().deleteComponent(this);  // or have the manager delete it
    }
    // The exchange clears the switch while reading it, so the context is stopped only once and
    // keeps running after it has been started again.
    if (stopInExecute.exchange(false)) {
      // Stops its own context, then takes a while to return.
      getOwnedContext()->stop();
      // Leaves about 300 ms in which the context is already stopped but this callback has not
      // returned, the window in which the test starts it again.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    if (executeDelayMs > 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(executeDelayMs.load()));
    }
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onReset(RTC::UniqueId) override {
    ++reset;
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onAborting(RTC::UniqueId) override {
    ++aborting;
    return RTC::RTC_OK;
  }

  // Each flag begins with the opposite of the expected result, so a registration step that never
  // ran would fail the test too.
  bool registered = false, duplicateProvider = true, consumerRegistered = false, firstAdd = false, secondAdd = true;
  std::atomic<bool> failActivation{false};
  std::atomic<bool> exitInExecute{false};
  std::atomic<bool> deleteInExecute{false};
  std::atomic<bool> stopInExecute{false};
  std::atomic<int> activationDelayMs{0};
  std::atomic<int> executeDelayMs{0};
  std::atomic<int> activated{0}, deactivated{0}, executed{0}, reset{0}, aborting{0};
  // -1 until an activation. The tests then expect 0 from the component's own context and 1000 from
  // one it has joined.
  std::atomic<int> lastHandle{-1};
  // Public so that tests can see which provider it holds and call through it.
  RTC::CorbaConsumer<Greeter> peer_;

 private:
  RTC::CorbaPort port_;
  RTC::CorbaPort other_;
  GreeterSVC_impl greeter_;
  GreeterSVC_impl greeter2_;
};

// A provider whose call deletes its own component.
class DeletingGreeter : public GreeterSVC_impl {
 public:
  // This servant is a member of the component it asks to delete. The return is sound only because
  // the manager defers the deletion until the call has ended.
  CORBA::Long add(CORBA::Long a, CORBA::Long b) override {
    RTC::Manager::instance().deleteComponent(owner);
    return a + b;
  }
  // Not owned. It is set in onInitialize before the provider is registered, so no call can find it
  // null.
  RTC::RTObject_impl* owner = nullptr;
};

class SelfDeleter : public RTC::DataFlowComponentBase {
 public:
  explicit SelfDeleter(RTC::Manager* m) : RTC::DataFlowComponentBase(m), port_("service") {}
  ~SelfDeleter() override { ++g_deleted; }
  RTC::ReturnCode_t onInitialize() override {
    greeter_.owner = this;
    port_.registerProvider("greeter", "Greeter", greeter_);
    addPort(port_);
    return RTC::RTC_OK;
  }
  RTC::ReturnCode_t onFinalize() override {
    ++g_finalized;
    return RTC::RTC_OK;
  }
  std::string ior() { return port_.providerIOR("greeter"); }

 private:
  RTC::CorbaPort port_;
  DeletingGreeter greeter_;
};

const char* const kSelfDeleterProfile[] = {"type_name", "SelfDeleter", "implementation_id", "SelfDeleter", ""};

// Keys and values alternate. The max_instance of 3 is what makes the fourth creation fail in the
// first test.
const char* const kProfile[] = {"implementation_id",
                                "Recorder",
                                "type_name",
                                "Recorder",
                                "description",
                                "Records callbacks",
                                "version",
                                "1.0.0",
                                "vendor",
                                "Test",
                                "category",
                                "Test",
                                "max_instance",
                                "3",
                                "language",
                                "C++",
                                "lang_type",
                                "compile",
                                ""};

// The manager is created on first use and shared by the tests, so settings changed and components
// left behind by one test are seen by the next.
RTC::Manager* manager() {
  static RTC::Manager* m = [] {
    static char a0[] = "mw_api_tests";
    static char o[] = "-o";
    // Naming is off, so no name server is needed. The automatic shutdown settings are NO because
    // the tests keep deleting their last component and the manager has to survive that. A rate of
    // 200 means a cycle of 5 ms.
    static char n[] = "naming.enable:NO";
    static char e[] = "corba.endpoints:127.0.0.1";
    static char s[] = "manager.shutdown_on_nortcs:NO";
    static char a[] = "manager.shutdown_auto:NO";
    static char r[] = "exec_cxt.periodic.rate:200";
    // The arrays are static and writable because init takes plain char pointers, which stay valid
    // this way for the whole run. The one "-o" serves all five settings: one program name and five
    // pairs make the count of 11.
    static char* argv[] = {a0, o, n, o, e, o, s, o, a, o, r, nullptr};
    RTC::Manager* mgr = RTC::Manager::init(11, argv);
    mgr->activateManager();
    coil::Properties p(kProfile);
    mgr->registerFactory(p, RTC::Create<Recorder>, RTC::Delete<Recorder>);
    coil::Properties q(kSelfDeleterProfile);
    mgr->registerFactory(q, RTC::Create<SelfDeleter>, RTC::Delete<SelfDeleter>);
    return mgr;
  }();
  return m;
}

// Null when the manager creates nothing, since a dynamic_cast of null stays null. The component
// belongs to the manager and is deleted through it, not with delete.
Recorder* create(const char* text = "Recorder") { return dynamic_cast<Recorder*>(manager()->createComponent(text)); }
}  // namespace

TEST(ManagerApi, FactoriesAndInstanceNames) {
  RTC::Manager* m = manager();
  EXPECT_EQ(&RTC::Manager::instance(), m);
  coil::Properties p(kProfile);
  EXPECT_FALSE(m->registerFactory(p, RTC::Create<Recorder>, RTC::Delete<Recorder>));  // duplicate
  coil::Properties nameless;
  EXPECT_FALSE(m->registerFactory(nameless, RTC::Create<Recorder>, RTC::Delete<Recorder>));
  EXPECT_EQ(m->createComponent("Unknown"), nullptr);
  EXPECT_EQ(m->getConfig().getProperty("exec_cxt.periodic.rate"), "200");

  Recorder* a = create();
  // A given name uses up no number, so the next unnamed component is Recorder1. It does count
  // towards max_instance, which is why a fourth creation fails with only two numbered ones alive.
  Recorder* b = create("Recorder?instance_name=custom");
  Recorder* c = create();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(a->getInstanceName(), "Recorder0");
  EXPECT_STREQ(b->getInstanceName(), "custom");
  EXPECT_STREQ(c->getInstanceName(), "Recorder1");
  EXPECT_EQ(create(), nullptr);  // max_instance 3
  EXPECT_EQ(m->getComponent("custom"), b);

  int deleted = g_deleted;
  int finalized = g_finalized;
  // Deletion works by name or by pointer. Outside a callback it is finished on return, so the
  // counts are checked at once, and a, b and c must not be used after this.
  m->deleteComponent("custom");
  m->deleteComponent(a);
  m->deleteComponent(c);
  EXPECT_EQ(g_deleted, deleted + 3);
  EXPECT_EQ(g_finalized, finalized + 3);
  EXPECT_EQ(m->getComponent("custom"), nullptr);
  // Freed numbers are used again.
  Recorder* again = create();
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->getInstanceName(), "Recorder0");
  m->deleteComponent(again);
}

TEST(ManagerApi, FailedInitialisationDeletesTheComponent) {
  int deleted = g_deleted;
  EXPECT_EQ(manager()->createComponent("Recorder?instance_name=fail0"), nullptr);
  // The manager destroys the component itself, so the caller has nothing to clean up and the name
  // is free again.
  EXPECT_EQ(g_deleted, deleted + 1);
  EXPECT_EQ(manager()->getComponent("fail0"), nullptr);
}

TEST(ManagerApi, PortsProvidersAndConsumers) {
  Recorder* r = create();
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->registered);
  EXPECT_FALSE(r->duplicateProvider);
  EXPECT_TRUE(r->consumerRegistered);
  EXPECT_TRUE(r->firstAdd);
  EXPECT_FALSE(r->secondAdd);
  RTC::PortServiceList_var ports = r->get_ports();
  // The refused second port is not listed. Nor does the refused second provider appear among the
  // interfaces below, which come in the order of registration.
  ASSERT_EQ(ports->length(), 1u);
  RTC::PortProfile_var pp = ports[0]->get_port_profile();
  EXPECT_STREQ(pp->name, "Recorder0.service");
  ASSERT_EQ(pp->interfaces.length(), 2u);
  EXPECT_EQ(pp->interfaces[0].polarity, RTC::PROVIDED);
  EXPECT_STREQ(pp->interfaces[1].instance_name, "peer");
  EXPECT_EQ(pp->interfaces[1].polarity, RTC::REQUIRED);

  // A tool's explicit mapping gives the consumer the port's own provider.
  RTC::ConnectorProfile prof;
  prof.name = CORBA::string_dup("self");
  prof.connector_id = CORBA::string_dup("");
  prof.ports.length(1);
  prof.ports[0] = RTC::PortService::_duplicate(ports[0]);
  prof.properties.length(1);
  // The name is the consumer's required key and the value the provider's key. Both ends lie on the
  // one port of this connector, so the port has to match its consumer with a provider it offers
  // itself.
  prof.properties[0].name = CORBA::string_dup("Recorder0.port.service.required.Greeter.peer");
  prof.properties[0].value <<= "Recorder0.port.service.provided.Greeter.greeter";
  EXPECT_TRUE(CORBA::is_nil(r->peer_._ptr()));
  ASSERT_EQ(ports[0]->connect(prof), RTC::RTC_OK);
  ASSERT_FALSE(CORBA::is_nil(r->peer_._ptr()));
  // The call goes through the reference the connector delivered, which shows that it is usable and
  // not merely set.
  EXPECT_EQ(r->peer_->add(20, 22), 42);
  EXPECT_EQ(ports[0]->disconnect(prof.connector_id), RTC::RTC_OK);
  EXPECT_TRUE(CORBA::is_nil(r->peer_._ptr()));

  // A consumer refuses an object of another interface.
  RTC::CorbaConsumer<Greeter> wrong;
  // A port reference is a valid object but no Greeter, so the narrowing fails, as it does for nil.
  EXPECT_FALSE(wrong.setObject(ports[0]));
  EXPECT_FALSE(wrong.setObject(CORBA::Object::_nil()));
  manager()->deleteComponent(r);
}

TEST(ManagerApi, ConsumerNeverKeepsTheProviderOfAGoneConnection) {
  Recorder* a = create();
  Recorder* b = create();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  RTC::PortServiceList_var pa = a->get_ports();
  RTC::PortServiceList_var pb = b->get_ports();
  ASSERT_EQ(pa->length(), 1u);
  ASSERT_EQ(pb->length(), 1u);
  const std::string mapping = std::string(a->getInstanceName()) + ".port.service.required.Greeter.peer";
  // Connects through a's port and returns the id that connect filled in. With withB, b's port
  // joins the connector, because only b can supply the reference behind its own provider key.
  auto connect = [&](const std::string& provider, bool withB) {
    RTC::ConnectorProfile prof;
    prof.name = CORBA::string_dup("peer");
    prof.connector_id = CORBA::string_dup("");
    prof.ports.length(withB ? 2 : 1);
    prof.ports[0] = RTC::PortService::_duplicate(pa[0]);
    if (withB) {
      prof.ports[1] = RTC::PortService::_duplicate(pb[0]);
    }
    prof.properties.length(1);
    prof.properties[0].name = CORBA::string_dup(mapping.c_str());
    prof.properties[0].value <<= (provider + ".port.service.provided.Greeter.greeter").c_str();
    EXPECT_EQ(pa[0]->connect(prof), RTC::RTC_OK);
    return std::string(prof.connector_id);
  };
  // a's consumer first gets a's own provider, then b's.
  std::string own = connect(a->getInstanceName(), false);
  ASSERT_FALSE(CORBA::is_nil(a->peer_._ptr()));
  // A separate reference, so it can still be compared after the consumer has moved on to another
  // provider.
  CORBA::Object_var ownObj = CORBA::Object::_duplicate(a->peer_._ptr());
  // Both connections now exist, and the newer one decides what the consumer holds.
  std::string toB = connect(b->getInstanceName(), true);
  ASSERT_FALSE(CORBA::is_nil(a->peer_._ptr()));
  CORBA::Object_var bObj = CORBA::Object::_duplicate(a->peer_._ptr());
  EXPECT_FALSE(bObj->_is_equivalent(ownObj.in()));

  // Once the connection to b is gone, the consumer holds a's provider
  // again, from the connection that remains.
  EXPECT_EQ(pa[0]->disconnect(toB.c_str()), RTC::RTC_OK);
  ASSERT_FALSE(CORBA::is_nil(a->peer_._ptr()));
  EXPECT_TRUE(a->peer_._ptr()->_is_equivalent(ownObj.in()));
  EXPECT_EQ(pa[0]->disconnect(own.c_str()), RTC::RTC_OK);
  EXPECT_TRUE(CORBA::is_nil(a->peer_._ptr()));

  // The other order: the later connection stays in force.
  own = connect(a->getInstanceName(), false);
  toB = connect(b->getInstanceName(), true);
  // The older connection goes while the newer one supplies the provider, so the consumer must not
  // be cleared or switched back.
  EXPECT_EQ(pa[0]->disconnect(own.c_str()), RTC::RTC_OK);
  ASSERT_FALSE(CORBA::is_nil(a->peer_._ptr()));
  EXPECT_TRUE(a->peer_._ptr()->_is_equivalent(bObj.in()));
  EXPECT_EQ(pa[0]->disconnect(toB.c_str()), RTC::RTC_OK);
  EXPECT_TRUE(CORBA::is_nil(a->peer_._ptr()));
  manager()->deleteComponent(b);
  manager()->deleteComponent(a);
}

TEST(ManagerApi, OwnedContextRunsTheLifeCycle) {
  Recorder* r = create();
  ASSERT_NE(r, nullptr);
  RTC::ExecutionContext_ptr ec = r->getExecutionContext(0);
  ASSERT_FALSE(CORBA::is_nil(ec));
  // The rate comes from the exec_cxt.periodic.rate option given in manager().
  EXPECT_DOUBLE_EQ(ec->get_rate(), 200.0);
  // Returns only once the transition is made, which is why onActivated's effects can be checked
  // without waiting.
  ASSERT_EQ(ec->activate_component(r->getObjRef()), RTC::RTC_OK);
  EXPECT_EQ(r->activated, 1);
  EXPECT_EQ(r->lastHandle, 0);
  EXPECT_TRUE(waitFor([&] { return r->executed > 3; }));
  ASSERT_EQ(ec->deactivate_component(r->getObjRef()), RTC::RTC_OK);
  EXPECT_EQ(r->deactivated, 1);
  int executed = r->executed;
  // 50 ms is ten cycles at 200 Hz, long enough for a component still being executed to show it.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(r->executed, executed);  // no execution once inactive

  // A failing onActivated leads to the error state; reset brings it back.
  r->failActivation = true;
  EXPECT_EQ(ec->activate_component(r->getObjRef()), RTC::RTC_ERROR);
  EXPECT_EQ(ec->get_component_state(r->getObjRef()), RTC::ERROR_STATE);
  EXPECT_EQ(r->aborting, 1);
  // Has to be cleared before the reset, or the activation further down would fail again.
  r->failActivation = false;
  EXPECT_EQ(ec->reset_component(r->getObjRef()), RTC::RTC_OK);
  EXPECT_EQ(r->reset, 1);
  EXPECT_EQ(ec->get_component_state(r->getObjRef()), RTC::INACTIVE_STATE);

  // Deleting an active component deactivates it first.
  ASSERT_EQ(ec->activate_component(r->getObjRef()), RTC::RTC_OK);
  // The global counters are used because r and its own counters are gone after the deletion.
  int deactivated = g_deactivated;
  int finalized = g_finalized;
  manager()->deleteComponent(r);
  EXPECT_EQ(g_finalized, finalized + 1);
  EXPECT_EQ(g_deactivated, deactivated + 1);
}

TEST(ManagerApi, SlowTransitionReportsErrorButCompletes) {
  Recorder* r = create();
  ASSERT_NE(r, nullptr);
  RTC::ExecutionContext_ptr ec = r->getExecutionContext(0);
  // Far beyond the 0.5 s the context waits for.
  r->activationDelayMs = 2000;
  // The error only says that the wait ran out. The transition is not cancelled: the callback
  // finishes after 2 s and the state then becomes active, with a single activation.
  EXPECT_EQ(ec->activate_component(r->getObjRef()), RTC::RTC_ERROR);
  EXPECT_TRUE(waitFor([&] { return ec->get_component_state(r->getObjRef()) == RTC::ACTIVE_STATE; }));
  EXPECT_EQ(r->activated, 1);
  r->activationDelayMs = 0;
  EXPECT_EQ(ec->deactivate_component(r->getObjRef()), RTC::RTC_OK);
  manager()->deleteComponent(r);
}

TEST(ManagerApi, RequestArrivingDuringOnExecuteIsServed) {
  Recorder* r = create();
  ASSERT_NE(r, nullptr);
  RTC::ExecutionContext_ptr ec = r->getExecutionContext(0);
  // The waits below end as soon as the transition is made; the long limit
  // only keeps a loaded machine from failing them.
  r->getOwnedContext()->setTransitionTimeout(20.0);
  // Each callback lasts 100 ms against a cycle of 5 ms, so hardly any time is left between two
  // executions.
  r->executeDelayMs = 100;
  ASSERT_EQ(ec->activate_component(r->getObjRef()), RTC::RTC_OK);
  // onExecute now runs nearly all the time: these requests arrive while it
  // runs and must still be carried out.
  ASSERT_TRUE(waitFor([&] { return r->executed > 1; }));
  EXPECT_EQ(ec->deactivate_component(r->getObjRef()), RTC::RTC_OK);
  EXPECT_EQ(ec->get_component_state(r->getObjRef()), RTC::INACTIVE_STATE);
  EXPECT_EQ(r->deactivated, 1);
  r->executeDelayMs = 0;
  manager()->deleteComponent(r);
}

TEST(ManagerApi, ContextStoppedInACallbackCanBeStartedAgain) {
  Recorder* r = create();
  ASSERT_NE(r, nullptr);
  RTC::ExecutionContext_ptr ec = r->getExecutionContext(0);
  // Set before the activation, so the first onExecute stops the context.
  r->stopInExecute = true;
  ASSERT_EQ(ec->activate_component(r->getObjRef()), RTC::RTC_OK);
  ASSERT_TRUE(waitFor([&] { return !ec->is_running(); }));
  // Started again while the stopping callback has not returned yet.
  EXPECT_EQ(ec->start(), RTC::RTC_OK);
  EXPECT_TRUE(ec->is_running());
  // A second start is refused, so the first must have taken full effect although the old callback
  // may still be running.
  EXPECT_EQ(ec->start(), RTC::PRECONDITION_NOT_MET);
  int executed = r->executed;
  // New executions show that the loop really runs again, beyond is_running saying so.
  EXPECT_TRUE(waitFor([&] { return r->executed > executed; }));
  EXPECT_EQ(ec->deactivate_component(r->getObjRef()), RTC::RTC_OK);
  manager()->deleteComponent(r);
}

TEST(ManagerApi, ForeignComponentJoinsAnotherContext) {
  Recorder* host = create();
  Recorder* guest = create();
  ASSERT_NE(host, nullptr);
  ASSERT_NE(guest, nullptr);
  RTC::ExecutionContext_ptr ec = host->getExecutionContext(0);
  ASSERT_EQ(ec->add_component(guest->getObjRef()), RTC::RTC_OK);
  EXPECT_EQ(ec->add_component(guest->getObjRef()), RTC::PRECONDITION_NOT_MET);
  // Contexts a component joins are numbered from 1000, apart from its own, which start at 0.
  EXPECT_EQ(guest->get_context_handle(ec), 1000);
  RTC::ExecutionContextList_var parts = guest->get_participating_contexts();
  ASSERT_EQ(parts->length(), 1u);
  RTC::ExecutionContextService_var svc = RTC::ExecutionContextService::_narrow(ec);
  RTC::ExecutionContextProfile_var prof = svc->get_profile();
  // Only the guest is listed; the host, as owner, is not a participant.
  EXPECT_EQ(prof->participants.length(), 1u);

  ASSERT_EQ(ec->activate_component(guest->getObjRef()), RTC::RTC_OK);
  EXPECT_EQ(guest->activated, 1);
  EXPECT_EQ(guest->lastHandle, 1000);
  // Activation applies to the component named, not to the whole context.
  EXPECT_EQ(host->activated, 0);
  // An active component cannot be removed; it has to be deactivated first.
  EXPECT_EQ(ec->remove_component(guest->getObjRef()), RTC::PRECONDITION_NOT_MET);
  ASSERT_EQ(ec->deactivate_component(guest->getObjRef()), RTC::RTC_OK);
  EXPECT_EQ(ec->remove_component(guest->getObjRef()), RTC::RTC_OK);
  parts = guest->get_participating_contexts();
  EXPECT_EQ(parts->length(), 0u);
  // Removing the component already detached the context, so its handle is no longer known.
  EXPECT_EQ(guest->detach_context(1000), RTC::BAD_PARAMETER);
  manager()->deleteComponent(guest);
  manager()->deleteComponent(host);
}

TEST(ManagerApi, ComponentEndingItselfInOnExecuteIsDeleted) {
  Recorder* r = create("Recorder?instance_name=quitter");
  ASSERT_NE(r, nullptr);
  r->exitInExecute = true;
  // Read before the activation, because the component may be gone at any moment after it. From
  // then on r must not be touched.
  int deleted = g_deleted;
  int finalized = g_finalized;
  ASSERT_EQ(r->getExecutionContext(0)->activate_component(r->getObjRef()), RTC::RTC_OK);
  EXPECT_TRUE(waitFor([&] { return g_deleted == deleted + 1; }));
  // onFinalize runs before the destructor, so once the deletion has been seen this count is final.
  EXPECT_EQ(g_finalized, finalized + 1);
  EXPECT_EQ(manager()->getComponent("quitter"), nullptr);
}

TEST(ManagerApi, ComponentDeletingItselfInOnExecuteIsDeletedAfterTheCallback) {
  Recorder* r = create("Recorder?instance_name=deleter");
  ASSERT_NE(r, nullptr);
  r->deleteInExecute = true;
  int deleted = g_deleted;
  int finalized = g_finalized;
  ASSERT_EQ(r->getExecutionContext(0)->activate_component(r->getObjRef()), RTC::RTC_OK);
  // The request comes from the component's own context thread, so the manager cannot delete it on
  // the spot. The test waits for the destructor instead of checking at once.
  EXPECT_TRUE(waitFor([&] { return g_deleted == deleted + 1; }));
  EXPECT_EQ(g_finalized, finalized + 1);
  EXPECT_EQ(manager()->getComponent("deleter"), nullptr);
}

TEST(ManagerApi, DeletingAComponentFromItsOwnProviderCallIsDeferred) {
  SelfDeleter* c = dynamic_cast<SelfDeleter*>(manager()->createComponent("SelfDeleter"));
  ASSERT_NE(c, nullptr);
  int deleted = g_deleted;
  // Called from another process this would be the same: the call runs in
  // the POA, and the deletion waits until it is over.
  CORBA::Object_var obj = manager()->getORB()->string_to_object(c->ior().c_str());
  Greeter_var g = Greeter::_narrow(obj.in());
  // The sum is computed after deleteComponent has been called, so a correct answer shows that the
  // servant was still alive then.
  EXPECT_EQ(g->add(1, 2), 3);
  EXPECT_TRUE(waitFor([&] { return g_deleted == deleted + 1; }));
  EXPECT_EQ(manager()->getComponent("SelfDeleter0"), nullptr);
}

TEST(ManagerApi, LoadReportsMissingModulesAndEntryPoints) {
  RTC::Manager* m = manager();
  // Changes the shared manager's configuration, so it stays in force for the tests that follow.
  m->getConfig().setProperty("manager.modules.load_path", CORVENA_BIN_DIR);
  EXPECT_FALSE(m->load("Missing.so", ""));
  EXPECT_FALSE(m->load("NoEntry.so", ""));
  // The same module with the entry point named outright instead of derived from the file name.
  // Both forms fail, and a failed load must not stay in the list of modules.
  EXPECT_FALSE(m->load("NoEntry.so", "NoEntryVersionX"));
  EXPECT_TRUE(m->getLoadedModules().empty());
}

TEST(ManagerApi, ShutdownEndsTheRunLoop) {
  // Runs last: the manager is gone afterwards.
  RTC::Manager* m = manager();
  Recorder* r = create();
  ASSERT_NE(r, nullptr);
  int finalized = g_finalized;
  // runManager(false) blocks until shutdown, so it needs its own thread. terminate() may come
  // before the loop has begun, and the loop must still end, or join would never return.
  std::thread runner([m] { m->runManager(false); });
  RTC::Manager::terminate();
  runner.join();
  // The shutdown finalized the component without any deleteComponent, so r is no longer valid.
  EXPECT_EQ(g_finalized, finalized + 1);
  EXPECT_TRUE(m->getComponents().empty());
}
