// Data ports between processes: SeqProducer and SeqConsumer in rtcd
// processes registered in a private omniNames, connected by this test as
// a tool connects them; the test also plugs in its own InPortCdr object
// and puts bytes into an in port, as a plain CORBA client can.
#include "DataPortFixture.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using namespace mwtest;

// Runs a producer and a consumer component in separate processes, joins their data ports with
// various connector properties and judges the transfer mostly by the lines the processes print.
// startPair launches the two, profileFor builds the profile, and connect() leaves in it the
// connector id that disconnect() needs later. Parameterized suites cover delivery, refused
// connections and data types; the single tests cover a stopped or killed consumer, a full buffer,
// a disconnect during writing and the raw bytes. The ports are connected before the producer is
// activated, since a value written earlier would have no connector to go to.
struct TransferCase {
  const char* name;
  Props props;
  bool everyValue;  // each value exactly once (else: increasing, the last one seen)
};

class DataPortTransfers : public DataPorts, public ::testing::WithParamInterface<TransferCase> {};

TEST_P(DataPortTransfers, DeliverTheProducersValuesInOrder) {
  const TransferCase& c = GetParam();
  // The argument is the number of values the producer writes; the tests that need an endless
  // stream pass 0. The macro ends this test if the helper fails, which a plain call would not do.
  ASSERT_NO_FATAL_FAILURE(startPair(20));
  Props props = c.props;
  // Generous, so a busy machine never turns a slow answer into a lost value.
  props.emplace_back("dataport.corba_cdr.call_timeout", "5");
  RTC::ConnectorProfile prof = profileFor({out_.in(), in_.in()}, props);
  ASSERT_EQ(out_->connect(prof), RTC::RTC_OK);
  RTC::ConnectorProfileList_var onOut = out_->get_connector_profiles();
  RTC::ConnectorProfileList_var onIn = in_->get_connector_profiles();
  ASSERT_EQ(onOut->length(), 1u);
  ASSERT_EQ(onIn->length(), 1u);
  // Both ends have to list the connection under the id that connect() left in the profile.
  EXPECT_STREQ(onOut[0].connector_id, prof.connector_id);
  EXPECT_STREQ(onIn[0].connector_id, prof.connector_id);

  // The consumer is activated first, so it is already reading when value 1 is written.
  ASSERT_EQ(activate(cons_.in()), RTC::RTC_OK);
  ASSERT_EQ(activate(prod_.in()), RTC::RTC_OK);
  ASSERT_TRUE(waitFor([&] {
    std::vector<int> ks = receivedNumbers(consumer_->out());
    // Waits for the last value and not for a count, because a case without everyValue may skip
    // some on the way but still has to end with 20.
    return !ks.empty() && ks.back() == 20;
  })) << consumer_->out()
      << consumer_->err() << producer_->err();
  std::vector<int> ks = receivedNumbers(consumer_->out());
  if (c.everyValue) {
    std::vector<int> all;
    for (int k = 1; k <= 20; ++k) {
      all.push_back(k);
    }
    EXPECT_EQ(ks, all);
  } else {
    for (std::size_t i = 1; i < ks.size(); ++i) {
      // Strictly increasing rules out repeats as well as disorder: 3, 7, 20 passes, while 3, 3, 20
      // fails.
      EXPECT_LT(ks[i - 1], ks[i]);
    }
  }
  // Holds for the cases that skip values too: a value overtaken by a newer one still counts as a
  // successful write.
  EXPECT_EQ(writeLines(producer_->out(), " true"), 20) << producer_->out();
  EXPECT_NE(consumer_->out().find(", 21.5]"), std::string::npos);  // 7 items: 20 .. 21.5

  // The connection was made through the out port and is ended through the in port, so either end
  // has to clear both.
  ASSERT_EQ(in_->disconnect(prof.connector_id), RTC::RTC_OK);
  onOut = out_->get_connector_profiles();
  onIn = in_->get_connector_profiles();
  EXPECT_EQ(onOut->length(), 0u);
  EXPECT_EQ(onIn->length(), 0u);
}

// New and Pull hand over the latest value and may miss some in between; the other three have to
// deliver each one. The name field becomes part of the test's name, so it has to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Subscriptions, DataPortTransfers,
    ::testing::Values(
        TransferCase{"Flush", {{"dataport.dataflow_type", "push"}, {"dataport.interface_type", "corba_cdr"}}, true},
        TransferCase{"FlushBigEndian",
                     {{"dataport.dataflow_type", "push"},
                      {"dataport.interface_type", "corba_cdr"},
                      {"dataport.serializer.cdr.endian", "big,little"}},
                     true},
        TransferCase{"New",
                     {{"dataport.dataflow_type", "push"},
                      {"dataport.interface_type", "corba_cdr"},
                      {"dataport.subscription_type", "new"}},
                     false},
        TransferCase{"PeriodicAll",
                     {{"dataport.dataflow_type", "push"},
                      {"dataport.interface_type", "corba_cdr"},
                      {"dataport.subscription_type", "periodic"},
                      {"dataport.publisher.push_rate", "50"},
                      {"dataport.publisher.push_policy", "all"}},
                     true},
        TransferCase{"Pull", {{"dataport.dataflow_type", "pull"}, {"dataport.interface_type", "corba_cdr"}}, false}),
    [](const ::testing::TestParamInfo<TransferCase>& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  Props props;
  RTC::ReturnCode_t expected;
};

class DataPortRefusals : public DataPorts, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DataPortRefusals, AnswerTheirCodeAndLeaveNoConnector) {
  const RefusalCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startPair(1));
  // Each end takes a turn at receiving the connect call, because the code must not depend on which
  // port a tool asks first.
  for (RTC::PortService_ptr first : {out_.in(), in_.in()}) {
    RTC::ConnectorProfile prof = profileFor({out_.in(), in_.in()}, c.props);
    EXPECT_EQ(first->connect(prof), c.expected);
    // A refused profile carries an id all the same, so an id is no sign that a connection exists.
    EXPECT_STRNE(prof.connector_id, "");
    RTC::ConnectorProfileList_var onOut = out_->get_connector_profiles();
    RTC::ConnectorProfileList_var onIn = in_->get_connector_profiles();
    // Neither end may keep a half-made connector, also because the second turn starts from what
    // the first one left.
    EXPECT_EQ(onOut->length(), 0u);
    EXPECT_EQ(onIn->length(), 0u);
  }
}

// BAD_PARAMETER goes with an unknown interface type, a missing dataflow type or a data type that
// does not match. RTC_ERROR goes with a subscription that cannot be set up: an unknown name, or
// periodic without dataport.publisher.push_rate.
INSTANTIATE_TEST_SUITE_P(
    Codes, DataPortRefusals,
    ::testing::Values(RefusalCase{"UnknownInterfaceType",
                                  {{"dataport.dataflow_type", "push"}, {"dataport.interface_type", "data_service"}},
                                  RTC::BAD_PARAMETER},
                      RefusalCase{"NoDataflowType", {{"dataport.interface_type", "corba_cdr"}}, RTC::BAD_PARAMETER},
                      RefusalCase{"DataTypeMismatch",
                                  {{"dataport.dataflow_type", "push"},
                                   {"dataport.interface_type", "corba_cdr"},
                                   {"dataport.data_type", "IDL:RTC/TimedLong:1.0"}},
                                  RTC::BAD_PARAMETER},
                      RefusalCase{"UnknownSubscriptionType",
                                  {{"dataport.dataflow_type", "push"},
                                   {"dataport.interface_type", "corba_cdr"},
                                   {"dataport.subscription_type", "whenever"}},
                                  RTC::RTC_ERROR},
                      RefusalCase{"PeriodicWithoutRate",
                                  {{"dataport.dataflow_type", "push"},
                                   {"dataport.interface_type", "corba_cdr"},
                                   {"dataport.subscription_type", "periodic"}},
                                  RTC::RTC_ERROR},
                      RefusalCase{"EmptyEndian",
                                  {{"dataport.dataflow_type", "push"},
                                   {"dataport.interface_type", "corba_cdr"},
                                   {"dataport.serializer.cdr.endian", ""}},
                                  RTC::UNSUPPORTED}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// A consumer that stops (SIGSTOP) must not stall the producer; once it
// runs again it receives again; once it is killed the producer drops the
// connection itself and keeps writing.
TEST_F(DataPorts, StoppedOrDeadConsumerDoesNotStallTheWriter) {
  ASSERT_NO_FATAL_FAILURE(startPair(0));
  // A call to a silent consumer is given up after 0.2 s, the time of 20 cycles at 100 Hz, instead
  // of lasting as long as the consumer is stopped.
  RTC::ConnectorProfile prof = profileFor({out_.in(), in_.in()}, {{"dataport.dataflow_type", "push"},
                                                                  {"dataport.interface_type", "corba_cdr"},
                                                                  {"dataport.corba_cdr.call_timeout", "0.2"}});
  ASSERT_EQ(out_->connect(prof), RTC::RTC_OK);
  ASSERT_EQ(activate(cons_.in()), RTC::RTC_OK);
  ASSERT_EQ(activate(prod_.in()), RTC::RTC_OK);
  ASSERT_TRUE(waitFor([&] { return receivedNumbers(consumer_->out()).size() >= 5; })) << consumer_->err();

  // A stopped process keeps its sockets open, so the producer meets silence and not a closed
  // connection; only the call timeout can end its wait.
  consumer_->signal(SIGSTOP);
  const int before = writeLines(producer_->out());
  // The writer keeps its pace: 200 more cycles (2 s at 100 Hz) come
  // whatever the stopped peer does, and writes report the failure.
  EXPECT_TRUE(waitFor([&] { return writeLines(producer_->out()) >= before + 200; })) << producer_->out();
  EXPECT_GT(writeLines(producer_->out(), "SEND_TIMEOUT"), 0) << producer_->out();
  // Taken before SIGCONT, so the 20 further values awaited below can only come from the resumed
  // consumer.
  const std::size_t receivedWhileStopped = receivedNumbers(consumer_->out()).size();

  consumer_->signal(SIGCONT);
  EXPECT_TRUE(waitFor([&] { return receivedNumbers(consumer_->out()).size() >= receivedWhileStopped + 20; }));
  // Counts afresh from here, since successful writes from before the stop are in the same output.
  const int okBefore = writeLines(producer_->out(), " true PORT_OK");
  EXPECT_TRUE(waitFor([&] { return writeLines(producer_->out(), " true PORT_OK") >= okBefore + 20; }));

  // SIGKILL leaves the consumer no chance to disconnect, so the producer has to notice the loss by
  // itself.
  consumer_->signal(SIGKILL);
  consumer_->wait(30);
  EXPECT_TRUE(waitFor([&] {
    RTC::ConnectorProfileList_var l = out_->get_connector_profiles();
    return l->length() == 0;
  })) << producer_->err();
  const int afterLoss = writeLines(producer_->out());
  // The " false" lines are counted over the whole run, the stop included; the 50 further lines
  // after afterLoss are what shows that writing goes on without a connection.
  EXPECT_TRUE(waitFor(
      [&] { return writeLines(producer_->out(), " false") >= 10 && writeLines(producer_->out()) >= afterLoss + 50; }));
  EXPECT_NE(producer_->err().find("lost"), std::string::npos);
}

// A consumer that never reads: with a small do_nothing buffer the writer
// is told SEND_FULL at once and keeps the connection.
TEST_F(DataPorts, ConsumerThatDoesNotReadFillsItsBufferAndStaysConnected) {
  ASSERT_NO_FATAL_FAILURE(startPair(20));
  RTC::ConnectorProfile prof =
      profileFor({out_.in(), in_.in()}, {{"dataport.dataflow_type", "push"},
                                         {"dataport.interface_type", "corba_cdr"},
                                         {"dataport.inport.buffer.length", "2"},
                                         {"dataport.inport.buffer.write.full_policy", "do_nothing"}});
  ASSERT_EQ(out_->connect(prof), RTC::RTC_OK);
  ASSERT_EQ(activate(prod_.in()), RTC::RTC_OK);  // the consumer stays inactive
  ASSERT_TRUE(waitFor([&] { return writeLines(producer_->out()) == 20; })) << producer_->out();
  // The buffer holds 2 values, so writes 1 and 2 succeed and the remaining 20 - 2 = 18 are
  // refused.
  EXPECT_EQ(writeLines(producer_->out(), " true PORT_OK"), 2) << producer_->out();
  EXPECT_EQ(writeLines(producer_->out(), " false SEND_FULL"), 18) << producer_->out();
  RTC::ConnectorProfileList_var onOut = out_->get_connector_profiles();
  // A full buffer is an answer from a living peer and must not be taken for a lost connection.
  EXPECT_EQ(onOut->length(), 1u);
  // The two values it kept are the first two.
  ASSERT_EQ(activate(cons_.in()), RTC::RTC_OK);
  ASSERT_TRUE(waitFor([&] { return receivedNumbers(consumer_->out()).size() >= 2; }));
  // do_nothing refuses new values instead of overwriting old ones, so 1 and 2 survive and not 19
  // and 20.
  EXPECT_EQ(receivedNumbers(consumer_->out()), (std::vector<int>{1, 2}));
}

TEST_F(DataPorts, DisconnectMidStreamStopsTheFlow) {
  ASSERT_NO_FATAL_FAILURE(startPair(0));
  RTC::ConnectorProfile prof = profileFor({out_.in(), in_.in()}, {{"dataport.dataflow_type", "push"},
                                                                  {"dataport.interface_type", "corba_cdr"},
                                                                  {"dataport.subscription_type", "new"}});
  ASSERT_EQ(out_->connect(prof), RTC::RTC_OK);
  ASSERT_EQ(activate(cons_.in()), RTC::RTC_OK);
  ASSERT_EQ(activate(prod_.in()), RTC::RTC_OK);
  ASSERT_TRUE(waitFor([&] { return receivedNumbers(consumer_->out()).size() >= 10; }));
  ASSERT_EQ(out_->disconnect(prof.connector_id), RTC::RTC_OK);
  // Read right after disconnect() returns: the in port has to have dropped its connector by then,
  // with no waiting.
  RTC::ConnectorProfileList_var onIn = in_->get_connector_profiles();
  EXPECT_EQ(onIn->length(), 0u);
  int w = writeLines(producer_->out());
  // Values received before the disconnect may still be on their way to the consumer's output, so
  // 20 further writes go by before the count is taken as settled.
  ASSERT_TRUE(waitFor([&] { return writeLines(producer_->out()) >= w + 20; }));
  const std::size_t settled = receivedNumbers(consumer_->out()).size();
  w = writeLines(producer_->out());
  ASSERT_TRUE(waitFor([&] { return writeLines(producer_->out()) >= w + 50; }));
  EXPECT_EQ(receivedNumbers(consumer_->out()).size(), settled);
  // Write lines less those with true are the failed writes. At least 20 + 50 writes were awaited
  // after the disconnect, and 50 of them have to be among the failures.
  EXPECT_GE(writeLines(producer_->out(), "write") - writeLines(producer_->out(), " true"), 50);
  // The id is unknown after the first disconnect, so a repeated one is refused.
  EXPECT_EQ(out_->disconnect(prof.connector_id), RTC::BAD_PARAMETER);
}

// The bytes a real out port sends, seen by the test's own InPortCdr object
// plugged in with a one-port connect; and bytes the test puts into the
// consumer's in port.
TEST_F(DataPorts, WireBytesBetweenAPlainClientAndThePorts) {
  ASSERT_NO_FATAL_FAILURE(startPair(3));
  CORBA::Object_var poaObj = orb()->resolve_initial_references("RootPOA");
  PortableServer::POA_var poa = PortableServer::POA::_narrow(poaObj.in());
  PortableServer::POAManager_var manager = poa->the_POAManager();
  // A POA manager starts in the holding state, where requests are queued; without this call the
  // producer's puts would not reach the probes.
  manager->activate();
  // The POA owns the probes; they go when deactivated at the end.
  std::map<std::string, Probe*> probes;
  std::vector<PortableServer::ObjectId_var> oids;
  for (const char* endian : {"little", "big"}) {
    Probe* probe = new Probe();
    probes[endian] = probe;
    PortableServer::ObjectId_var oid = poa->activate_object(probe);
    // activate_object took a reference for the POA, so the creator's own is dropped here. The raw
    // pointer in probes stays valid until the object is deactivated.
    probe->_remove_ref();
    // oid frees its id at the end of each pass, so the vector gets a copy of its own for the
    // deactivation at the end.
    oids.emplace_back(new PortableServer::ObjectId(oid.in()));
    CORBA::Object_var ref = poa->id_to_reference(oid.in());
    CORBA::String_var ior = orb()->object_to_string(ref.in());
    // The profile lists the out port alone; the receiving side is named by the reference in
    // inport_ior. Both connectors hang on the same port, so each value goes out once in either
    // byte order.
    RTC::ConnectorProfile prof = profileFor({out_.in()}, {{"dataport.dataflow_type", "push"},
                                                          {"dataport.interface_type", "corba_cdr"},
                                                          {"dataport.serializer.cdr.endian", endian},
                                                          {"dataport.corba_cdr.inport_ior", ior.in()}});
    ASSERT_EQ(out_->connect(prof), RTC::RTC_OK) << endian;
  }
  ASSERT_EQ(activate(prod_.in()), RTC::RTC_OK);
  ASSERT_TRUE(waitFor([&] { return probes["big"]->received().size() >= 3; })) << producer_->out();
  for (auto& p : probes) {
    const bool big = p.first == "big";
    std::vector<std::string> got = p.second->received();
    ASSERT_EQ(got.size(), 3u) << p.first;
    for (int k = 1; k <= 3; ++k) {
      const std::string& b = got[k - 1];
      // CDR aligns a double to 8 bytes. The three 4-byte fields end at 12, so the doubles start at
      // 16 and the total is 16 + 8 * 7 = 72.
      ASSERT_EQ(b.size(), 16u + 8 * 7) << p.first;  // sec, nsec, length, 4 padding bytes, 7 doubles
      // The number is put together by shifts, so the result does not depend on the byte order of
      // the machine running the test.
      auto u32 = [&](std::size_t at) {
        const unsigned char* q = reinterpret_cast<const unsigned char*>(b.data()) + at;
        return big ? (q[0] << 24 | q[1] << 16 | q[2] << 8 | q[3]) : (q[3] << 24 | q[2] << 16 | q[1] << 8 | q[0]);
      };
      auto f64 = [&](std::size_t at) {
        unsigned char q[8];
        for (int i = 0; i < 8; ++i) {
          // For big the bytes are reversed, so that b[at + 7] lands in q[0]. Either way q holds
          // the lowest byte first, the order a little-endian host needs for the memcpy below.
          q[i] = static_cast<unsigned char>(b[at + (big ? 7 - i : i)]);
        }
        double d;
        std::memcpy(&d, q, 8);
        return d;
      };
      EXPECT_GT(u32(0), 1600000000u) << "set by setTimestamp";
      EXPECT_EQ(u32(8), 7u);
      EXPECT_EQ(f64(16), k) << p.first;
      // Offset 16 + 6 * 8 = 64 is the seventh and last double; for k = 2 it has to hold 3.5.
      EXPECT_EQ(f64(16 + 6 * 8), k + 1.5) << p.first;
    }
  }

  // A one-port connect on the in port returns its InPortCdr object.
  RTC::ConnectorProfile prof =
      profileFor({in_.in()}, {{"dataport.dataflow_type", "push"}, {"dataport.interface_type", "corba_cdr"}});
  ASSERT_EQ(in_->connect(prof), RTC::RTC_OK);
  // The in port returns the byte orders it accepts, from which a plain client chooses how to
  // encode.
  EXPECT_EQ(findString(prof.properties, "dataport.serializer.cdr.endian"), "little,big");
  CORBA::Object_var obj = orb()->string_to_object(findString(prof.properties, "dataport.corba_cdr.inport_ior").c_str());
  OpenRTM::InPortCdr_var cdr = OpenRTM::InPortCdr::_narrow(obj.in());
  ASSERT_FALSE(CORBA::is_nil(cdr.in()));
  // Follows the layout checked above: seconds, nanoseconds, item count, padding, then the doubles.
  // The line awaited from the consumer below shows the same value as text.
  const unsigned char bytes[] = {0xe8, 3, 0,    0,    0xf4, 1, 0, 0, 3, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0,    0,
                                 0,    0, 0xf8, 0x3f, 0,    0, 0, 0, 0, 0, 4, 0x40, 0, 0, 0, 0, 0, 0, 0x0c, 0x40};
  // The final false leaves the buffer with the caller, so the sequence does not try to free a
  // local array. The constructor wants a non-const pointer, and put() only reads the data.
  OpenRTM::CdrData data(sizeof bytes, sizeof bytes, const_cast<CORBA::Octet*>(bytes), false);
  EXPECT_EQ(cdr->put(data), OpenRTM::PORT_OK);  // answered whatever the component's state
  // The value was put while the component was inactive; it is read and printed only once
  // activation starts its cycles.
  ASSERT_EQ(activate(cons_.in()), RTC::RTC_OK);
  EXPECT_TRUE(waitFor([&] {
    return consumer_->out().find("SeqConsumer0: 1000.000000500 [1.5, 2.5, 3.5]") != std::string::npos;
  })) << consumer_->out();
  ASSERT_EQ(in_->disconnect(prof.connector_id), RTC::RTC_OK);
  // Disconnecting retires the object behind the in port's reference, so a client that kept the
  // reference can no longer put data.
  EXPECT_THROW(cdr->put(data), CORBA::OBJECT_NOT_EXIST);
  for (auto& oid : oids) {
    poa->deactivate_object(oid.in());
  }
}

// A value of each basic data type from an out port in one process to an in
// port of the same type in another, pushed and pulled.
struct TypeLine {
  const char* type;
  const char* text;
};

// The type name also forms the port names, out_X and in_X, and the type id IDL:RTC/X:1.0, while
// the text has to equal the receiver's print exactly. 65000 and 4000000000 lie outside the signed
// 16-bit and 32-bit ranges, so a value read as signed would print differently.
const TypeLine kTypeLines[] = {
    {"TimedShort", "-12345"},
    {"TimedUShort", "65000"},
    {"TimedLong", "-2000000000"},
    {"TimedULong", "4000000000"},
    {"TimedFloat", "-1.25"},
    {"TimedDouble", "7.345"},
    {"TimedBoolean", "1"},
    {"TimedOctet", "254"},
    {"TimedChar", "120"},
    {"TimedString", "\"jointPosition\""},
    {"TimedShortSeq", "[1, -2, 3]"},
    {"TimedLongSeq", "[51, -52, 53]"},
    {"TimedULongSeq", "[1, 4000000000]"},
    {"TimedFloatSeq", "[1.5, -2.5]"},
    {"TimedDoubleSeq", "[0.5, -1e+300, 3]"},
    {"TimedOctetSeq", "[0, 255, 7]"},
    {"TimedBooleanSeq", "[1, 0]"},
    {"TimedStringSeq", "[\"a\", \"\"]"},
};

class DataPortTypes : public DataPorts, public ::testing::WithParamInterface<const char*> {};

TEST_P(DataPortTypes, ArriveAsWritten) {
  // Both processes run the same component; the instance names tell them apart in the name service
  // and at the start of each printed line.
  Process& sender = startManager("DataTypePeer", "DataTypePeer?instance_name=Sender", "50");
  Process& receiver = startManager("DataTypePeer", "DataTypePeer?instance_name=Receiver", "50");
  RTC::RTObject_var s = component("Sender");
  RTC::RTObject_var r = component("Receiver");
  ASSERT_FALSE(CORBA::is_nil(s.in()));
  ASSERT_FALSE(CORBA::is_nil(r.in()));
  for (const TypeLine& t : kTypeLines) {
    RTC::PortService_var out = findPort(s.in(), std::string("out_") + t.type);
    RTC::PortService_var in = findPort(r.in(), std::string("in_") + t.type);
    ASSERT_FALSE(CORBA::is_nil(out.in()) || CORBA::is_nil(in.in())) << t.type;
    RTC::PortProfile_var pp = out->get_port_profile();
    EXPECT_EQ(findString(pp->properties, "dataport.data_type"), std::string("IDL:RTC/") + t.type + ":1.0");
    RTC::ConnectorProfile prof = profileFor(
        {out.in(), in.in()}, {{"dataport.dataflow_type", GetParam()}, {"dataport.interface_type", "corba_cdr"}});
    ASSERT_EQ(out->connect(prof), RTC::RTC_OK) << t.type;
  }
  // All connections exist before either side is activated, so no type's value is written ahead of
  // its connector.
  ASSERT_EQ(activate(s.in()), RTC::RTC_OK);
  ASSERT_EQ(activate(r.in()), RTC::RTC_OK);
  for (const TypeLine& t : kTypeLines) {
    const std::string line = std::string("Receiver: ") + t.type + " " + t.text;
    // Exactly one line per type is wanted, so a value delivered twice fails just like a missing
    // one.
    EXPECT_TRUE(waitFor([&] { return countLines(receiver.out(), line) == 1; })) << line << "\n"
                                                                                << receiver.out() << receiver.err();
  }
  // The total has to equal the size of the table, which rules out lines other than those just
  // matched.
  EXPECT_EQ(countLinesWith(receiver.out(), "Receiver: "), static_cast<int>(std::size(kTypeLines))) << receiver.out();
  // No connection leads to the sender's in ports, so it must not report anything received.
  EXPECT_EQ(countLinesWith(sender.out(), "Sender: "), 0);
}

// The parameter serves twice: as the dataport.dataflow_type property in the test body and as the
// suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Flows, DataPortTypes, ::testing::Values("push", "pull"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
