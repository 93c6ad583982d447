// Data ports of real processes against peers that misbehave: a periodic
// rate (or an execution context's) too low for the clock, a sender stuck
// in a call to an object that accepts but never answers, a connect naming
// such an object, and values whose lengths claim more than their bytes
// hold.
#include "DataPortFixture.h"
#include "PeerFaults.h"

#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace mwtest;

namespace {
Props pushTo(const std::string& ior, const Props& more) {
  Props p{{"dataport.dataflow_type", "push"},
          {"dataport.interface_type", "corba_cdr"},
          {"dataport.corba_cdr.inport_ior", ior}};
  p.insert(p.end(), more.begin(), more.end());
  return p;
}

const char* const kInPortCdrId = "IDL:OpenRTM/InPortCdr:1.0";

// [1.5, 2.5, 3.5] stamped 1000 s 500 ns, and 16 bytes that claim
// 0x20000000 doubles (4 GiB) with a length whose byte count is 0 in 32
// bits.
const unsigned char kGood[] = {0xe8, 3, 0,    0,    0xf4, 1, 0, 0, 3, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0,    0,
                               0,    0, 0xf8, 0x3f, 0,    0, 0, 0, 0, 0, 4, 0x40, 0, 0, 0, 0, 0, 0, 0x0c, 0x40};
const unsigned char kHuge[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0};
const char* const kGoodLine = "SeqConsumer0: 1000.000000500 [1.5, 2.5, 3.5]";
// The same values stamped 2000 s 500 ns.
const unsigned char kLater[] = {0xd0, 7, 0,    0,    0xf4, 1, 0, 0, 3, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0,    0,
                                0,    0, 0xf8, 0x3f, 0,    0, 0, 0, 0, 0, 4, 0x40, 0, 0, 0, 0, 0, 0, 0x0c, 0x40};
const char* const kLaterLine = "SeqConsumer0: 2000.000000500 [1.5, 2.5, 3.5]";

OpenRTM::CdrData cdr(const unsigned char* bytes, std::size_t n) {
  return OpenRTM::CdrData(static_cast<CORBA::ULong>(n), static_cast<CORBA::ULong>(n), const_cast<CORBA::Octet*>(bytes),
                          false);
}

// An out port of the test's own for pull connections: answers the huge
// value until told to answer a good one.
class HostileSource : public virtual POA_OpenRTM::OutPortCdr {
 public:
  OpenRTM::PortStatus get(OpenRTM::CdrData_out data) override {
    ++gets;
    data = good ? new OpenRTM::CdrData(cdr(kLater, sizeof kLater)) : new OpenRTM::CdrData(cdr(kHuge, sizeof kHuge));
    return OpenRTM::PORT_OK;
  }
  std::atomic<int> gets{0};
  std::atomic<bool> good{false};
};

PortableServer::POA_ptr activeRootPoa() {
  CORBA::Object_var obj = orb()->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(obj.in());
  PortableServer::POAManager_var manager = poa->the_POAManager();
  manager->activate();
  return poa._retn();
}
}  // namespace

// A push rate whose period the clock cannot hold (or no finite rate) is
// refused; the slowest rate allowed leaves the port's other operations and
// the end of the process prompt.
TEST_F(DataPorts, PushRatesBeyondTheClockAreRefusedAndTheSlowestOneHoldsNothingUp) {
  ASSERT_NO_FATAL_FAILURE(startPair(0));
  RTC::PortService_var out = bounded<RTC::PortService>(out_.in(), 5000);
  RTC::PortService_var in = bounded<RTC::PortService>(in_.in(), 5000);
  RTC::RTObject_var prod = bounded<RTC::RTObject>(prod_.in(), 5000);
  auto periodic = [&](const char* rate) {
    return profileFor({out.in(), in.in()}, {{"dataport.dataflow_type", "push"},
                                            {"dataport.interface_type", "corba_cdr"},
                                            {"dataport.subscription_type", "periodic"},
                                            {"dataport.publisher.push_rate", rate}});
  };
  for (const char* rate : {"1e-10", "1e-300", "0.0009", "nan", "inf", "-inf"}) {
    for (RTC::PortService_ptr first : {out.in(), in.in()}) {
      RTC::ConnectorProfile prof = periodic(rate);
      EXPECT_EQ(first->connect(prof), RTC::BAD_PARAMETER) << rate;
      RTC::ConnectorProfileList_var onOut = out->get_connector_profiles();
      RTC::ConnectorProfileList_var onIn = in->get_connector_profiles();
      EXPECT_EQ(onOut->length() + onIn->length(), 0u) << rate;
    }
  }

  RTC::ConnectorProfile slow = periodic("0.001");
  ASSERT_EQ(out->connect(slow), RTC::RTC_OK);
  ASSERT_EQ(activate(prod_.in()), RTC::RTC_OK);
  ASSERT_TRUE(waitFor([&] { return writeLines(producer_->out()) >= 20; })) << producer_->out();
  for (int i = 0; i < 5; ++i) {
    EXPECT_LT(secondsOf([&] { RTC::PortServiceList_var ports = prod->get_ports(); }), 1.0);
  }
  EXPECT_LT(secondsOf([&] { EXPECT_EQ(out->disconnect(slow.connector_id), RTC::RTC_OK); }), 1.0);
  RTC::ConnectorProfile again = periodic("0.001");
  ASSERT_EQ(in->connect(again), RTC::RTC_OK);
  const int before = writeLines(producer_->out());
  EXPECT_TRUE(waitFor([&] { return writeLines(producer_->out()) >= before + 20; }, 10)) << "the writer stalled";
  int status = -1;
  EXPECT_LT(secondsOf([&] { status = producer_->stop(SIGTERM, 20); }), 5.0);
  EXPECT_EQ(status, 0) << producer_->err();
}

// The same for the rate of the producer's execution context.
TEST_F(DataPorts, ExecutionContextRatesBeyondTheClockAreRefused) {
  ASSERT_NO_FATAL_FAILURE(startPair(0));
  RTC::ExecutionContextList_var contexts = prod_->get_owned_contexts();
  ASSERT_EQ(contexts->length(), 1u);
  RTC::ExecutionContext_var ec = bounded<RTC::ExecutionContext>(contexts[0].in(), 5000);
  ASSERT_EQ(activate(prod_.in()), RTC::RTC_OK);
  for (double rate : {1e-300, 1e-10, 0.0009, std::numeric_limits<double>::infinity(),
                      -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(ec->set_rate(rate), RTC::BAD_PARAMETER) << rate;
    EXPECT_EQ(ec->get_rate(), 100.0) << rate;
  }
  const int before = writeLines(producer_->out());
  EXPECT_TRUE(waitFor([&] { return writeLines(producer_->out()) >= before + 20; }, 10)) << "the context stalled";
  EXPECT_EQ(ec->set_rate(200.0), RTC::RTC_OK);
  EXPECT_EQ(ec->get_rate(), 200.0);
}

// A sender stuck in a call to an object that accepts and never answers
// holds up no other caller: get_ports and the stream to another consumer
// go on while a disconnect of that connection waits for the sender.
TEST_F(DataPorts, ASenderInACallToASilentObjectHoldsUpNoOtherCaller) {
  ASSERT_NO_FATAL_FAILURE(startPair(0));
  SilentEndpoint silent;
  RTC::PortService_var out = bounded<RTC::PortService>(out_.in(), 20000);
  RTC::RTObject_var prod = bounded<RTC::RTObject>(prod_.in(), 5000);
  RTC::ConnectorProfile stream = profileFor({out_.in(), in_.in()}, toolProps());
  ASSERT_EQ(out_->connect(stream), RTC::RTC_OK);
  // Named as an InPortCdr, the object is taken without a call.
  RTC::ConnectorProfile stuck =
      profileFor({out.in()}, pushTo(silent.ior(kInPortCdrId),
                                    {{"dataport.subscription_type", "new"}, {"dataport.corba_cdr.call_timeout", "5"}}));
  EXPECT_LT(secondsOf([&] { ASSERT_EQ(out->connect(stuck), RTC::RTC_OK); }), 1.0);
  ASSERT_EQ(activate(cons_.in()), RTC::RTC_OK);
  ASSERT_EQ(activate(prod_.in()), RTC::RTC_OK);
  ASSERT_TRUE(waitFor([&] { return receivedNumbers(consumer_->out()).size() >= 10; })) << consumer_->err();

  const std::string id(stuck.connector_id);
  Pending disconnect([&] { return out->disconnect(id.c_str()); });
  while (!disconnect.done() && disconnect.running() < 0.3) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::size_t received = receivedNumbers(consumer_->out()).size();
  int calls = 0;
  double slowest = 0;
  while (!disconnect.done()) {
    slowest = std::max(slowest, secondsOf([&] { RTC::PortServiceList_var ports = prod->get_ports(); }));
    ++calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  double took = 0;
  EXPECT_EQ(disconnect.result(&took), RTC::RTC_OK);
  EXPECT_LT(took, 8.0);
  EXPECT_LT(slowest, 1.0) << calls << " get_ports while the disconnect waited";
  if (took > 2.0) {
    // The stream went on while the sender was in its call.
    EXPECT_GE(receivedNumbers(consumer_->out()).size(), received + 20) << "the writer stalled";
  }
  RTC::ConnectorProfileList_var left = out->get_connector_profiles();
  ASSERT_EQ(left->length(), 1u);
  EXPECT_STREQ(left[0].connector_id, stream.connector_id);
}

// A connect naming an object that accepts and never answers, whose type
// has to be asked, gives up after a short limit and stalls nobody meanwhile.
TEST_F(DataPorts, AConnectNamingASilentObjectStallsNobody) {
  ASSERT_NO_FATAL_FAILURE(startPair(0));
  SilentEndpoint silent;
  RTC::PortService_var out = bounded<RTC::PortService>(out_.in(), 20000);
  RTC::RTObject_var prod = bounded<RTC::RTObject>(prod_.in(), 5000);
  RTC::ConnectorProfile stream = profileFor({out_.in(), in_.in()}, toolProps());
  ASSERT_EQ(out_->connect(stream), RTC::RTC_OK);
  ASSERT_EQ(activate(cons_.in()), RTC::RTC_OK);
  ASSERT_EQ(activate(prod_.in()), RTC::RTC_OK);
  ASSERT_TRUE(waitFor([&] { return receivedNumbers(consumer_->out()).size() >= 10; })) << consumer_->err();

  for (int attempt = 0; attempt < 2; ++attempt) {
    RTC::ConnectorProfile prof = profileFor(
        {out.in()}, pushTo(silent.ior("IDL:omg.org/CORBA/Object:1.0"), {{"dataport.corba_cdr.call_timeout", "10"}}));
    Pending connect([&] { return out->connect(prof); });
    while (!connect.done() && connect.running() < 0.3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::size_t received = receivedNumbers(consumer_->out()).size();
    const Clock::time_point watched = Clock::now();
    double slowest = 0;
    while (!connect.done()) {
      slowest = std::max(slowest, secondsOf([&] { RTC::PortServiceList_var ports = prod->get_ports(); }));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const double window = secondsSince(watched);
    double took = 0;
    EXPECT_EQ(connect.result(&took), RTC::BAD_PARAMETER) << attempt;
    EXPECT_LT(took, 5.0) << attempt;
    EXPECT_LT(slowest, 1.0) << attempt;
    if (window > 1.0) {
      EXPECT_GE(receivedNumbers(consumer_->out()).size(), received + 20) << "the writer stalled";
    }
  }
  RTC::ConnectorProfileList_var left = out->get_connector_profiles();
  EXPECT_EQ(left->length(), 1u);
}

// 16 bytes that claim 4 GiB of doubles, put into an in port or answered to
// its pull: refused, the consumer's memory stays small, and good values
// still arrive.
TEST_F(DataPorts, ALengthBeyondItsBytesIsRefusedAndTheInPortKeepsWorking) {
  consumer_ = &startManager("SeqConsumer", "SeqConsumer", "200");
  cons_ = component("SeqConsumer0");
  ASSERT_FALSE(CORBA::is_nil(cons_.in()));
  in_ = findPort(cons_.in(), "in");
  ASSERT_FALSE(CORBA::is_nil(in_.in()));
  RTC::ConnectorProfile prof = profileFor({in_.in()}, toolProps());
  ASSERT_EQ(in_->connect(prof), RTC::RTC_OK);
  CORBA::Object_var obj = orb()->string_to_object(findString(prof.properties, "dataport.corba_cdr.inport_ior").c_str());
  OpenRTM::InPortCdr_var port = OpenRTM::InPortCdr::_narrow(obj.in());
  ASSERT_FALSE(CORBA::is_nil(port.in()));
  omniORB::setClientCallTimeout(port.in(), 5000);
  ASSERT_EQ(activate(cons_.in()), RTC::RTC_OK);

  const long before = rssKiB(consumer_->pid());
  ASSERT_GT(before, 0);
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(port->put(cdr(kHuge, sizeof kHuge)), OpenRTM::PORT_ERROR);
  }
  EXPECT_EQ(port->put(cdr(kGood, sizeof kGood)), OpenRTM::PORT_OK);
  EXPECT_TRUE(waitFor([&] { return countLines(consumer_->out(), kGoodLine) == 1; }, 10)) << consumer_->out();
  EXPECT_LT(rssKiB(consumer_->pid()) - before, 64 * 1024);
  ASSERT_EQ(in_->disconnect(prof.connector_id), RTC::RTC_OK);

  // Pulled: the consumer reads every cycle and refuses the value each time.
  PortableServer::POA_var poa = activeRootPoa();
  HostileSource* source = new HostileSource();
  PortableServer::ObjectId_var oid = poa->activate_object(source);
  CORBA::Object_var ref = poa->id_to_reference(oid.in());
  CORBA::String_var ior = orb()->object_to_string(ref.in());
  RTC::ConnectorProfile pull = profileFor({in_.in()}, {{"dataport.dataflow_type", "pull"},
                                                       {"dataport.interface_type", "corba_cdr"},
                                                       {"dataport.corba_cdr.outport_ior", ior.in()}});
  ASSERT_EQ(in_->connect(pull), RTC::RTC_OK);
  EXPECT_TRUE(waitFor([&] { return source->gets >= 50; }, 20)) << source->gets;
  EXPECT_TRUE(consumer_->running());
  EXPECT_LT(rssKiB(consumer_->pid()) - before, 64 * 1024);
  EXPECT_EQ(countLinesWith(consumer_->out(), "SeqConsumer0: "), 1) << consumer_->out();
  source->good = true;
  EXPECT_TRUE(waitFor([&] { return countLines(consumer_->out(), kLaterLine) == 1; }, 10)) << consumer_->out();
  ASSERT_EQ(in_->disconnect(pull.connector_id), RTC::RTC_OK);
  poa->deactivate_object(oid.in());
  source->_remove_ref();
}
