// An out port and an in port in one process, connected through the connect
// chain as a tool connects them.
#include <rtm/ConnectorListener.h>
#include <rtm/InPort.h>
#include <rtm/OutPort.h>
#include <rtm/idl/DataPortSkel.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace {
// Builds the root POA on the first call and hands out the same one afterwards. The static var
// keeps ownership, so callers must not release the returned pointer.
PortableServer::POA_ptr rootPoa() {
  static PortableServer::POA_var poa = [] {
    int argc = 0;
    CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
    CORBA::Object_var obj = orb->resolve_initial_references("RootPOA");
    PortableServer::POA_var p = PortableServer::POA::_narrow(obj.in());
    // A POA manager starts in the holding state, where incoming calls wait. Without activate() the
    // calls between the two ports would hang.
    PortableServer::POAManager_var m = p->the_POAManager();
    m->activate();
    return p;
  }();
  return poa.in();
}

// Appends one string property. A name already in the list is not replaced: a second entry follows
// the first, and find() answers with the earlier one.
void add(SDOPackage::NVList& nv, const std::string& name, const std::string& value) {
  CORBA::ULong n = nv.length();
  nv.length(n + 1);
  // Assigning a char* to the CORBA string member hands over ownership, hence string_dup. Inserting
  // a const char* into the Any on the next line copies the text.
  nv[n].name = CORBA::string_dup(name.c_str());
  nv[n].value <<= value.c_str();
}

// Returns the first entry that has this name and also holds a string. An entry of another type,
// such as an object reference, fails the extraction and is passed over, so "<absent>" can also
// mean "present, but not a string".
std::string find(const SDOPackage::NVList& nv, const std::string& name) {
  for (CORBA::ULong i = 0; i < nv.length(); ++i) {
    const char* s = nullptr;
    if (name == static_cast<const char*>(nv[i].name) && (nv[i].value >>= s)) {
      return s;
    }
  }
  return "<absent>";
}

// Builds the request that a connect starts from. The connector_id is left empty, and connect()
// fills one in, which callers read back from the same profile.
RTC::ConnectorProfile profile(std::initializer_list<RTC::PortBase*> ports,
                              std::initializer_list<std::pair<std::string, std::string>> props) {
  RTC::ConnectorProfile p;
  p.name = CORBA::string_dup("local");
  p.connector_id = CORBA::string_dup("");
  p.ports.length(static_cast<CORBA::ULong>(ports.size()));
  CORBA::ULong i = 0;
  for (RTC::PortBase* port : ports) {
    // The sequence element releases the reference it is given, so it gets a duplicate of its own
    // and the port's reference stays valid.
    p.ports[i++] = RTC::PortService::_duplicate(port->getPortRef());
  }
  for (auto& kv : props) {
    add(p.properties, kv.first, kv.second);
  }
  return p;
}

// Polls done every 2 ms until it holds or 30 s have passed. The predicate runs many times and on
// the caller's thread, so it may drain a port or collect values, as the tests below do.
bool eventually(const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One last try after the deadline, so a condition that came true during the final sleep still
  // counts.
  return done();
}

// An out port and an in port of the same data type, each bound to a variable: write() sends
// outValue and a successful read() fills inValue. The variables are declared before the ports, so
// they are constructed first and destroyed last, and the ports do not outlive what they are bound
// to.
template <class T>
struct Pair {
  T outValue{};
  T inValue{};
  RTC::OutPort<T> out{"out", outValue};
  RTC::InPort<T> in{"in", inValue};
  Pair() {
    out.activate(rootPoa());
    in.activate(rootPoa());
  }
  // Connects through the out port. That call changes p in place, adding the connector id and the
  // settings agreed on, and the copy for returned is made whatever the result, so a refused
  // connect can be inspected too.
  RTC::ReturnCode_t connect(std::initializer_list<std::pair<std::string, std::string>> props,
                            RTC::ConnectorProfile* returned = nullptr) {
    RTC::ConnectorProfile p = profile({&out, &in}, props);
    RTC::ReturnCode_t r = out.connect(p);
    if (returned != nullptr) {
      *returned = p;
    }
    return r;
  }
};

const std::pair<std::string, std::string> kPush{"dataport.dataflow_type", "push"};
const std::pair<std::string, std::string> kPull{"dataport.dataflow_type", "pull"};
const std::pair<std::string, std::string> kCdr{"dataport.interface_type", "corba_cdr"};
}  // namespace

TEST(LocalPorts, ProfilesPublishWhatToolsRead) {
  Pair<RTC::TimedDoubleSeq> p;
  RTC::PortProfile_var out = p.out.get_port_profile();
  RTC::PortProfile_var in = p.in.get_port_profile();
  EXPECT_EQ(out->interfaces.length(), 0u);
  EXPECT_EQ(find(out->properties, "port.port_type"), "DataOutPort");
  EXPECT_EQ(find(in->properties, "port.port_type"), "DataInPort");
  // What follows must be the same on both ports. The data type is published under two names, with
  // and without the "dataport." prefix.
  for (auto* nv : {&out->properties, &in->properties}) {
    EXPECT_EQ(find(*nv, "dataport.data_type"), "IDL:RTC/TimedDoubleSeq:1.0");
    EXPECT_EQ(find(*nv, "data_type"), "IDL:RTC/TimedDoubleSeq:1.0");
    EXPECT_EQ(find(*nv, "dataport.dataflow_type"), "push,pull");
    EXPECT_EQ(find(*nv, "dataport.interface_type"), "corba_cdr");
    EXPECT_EQ(find(*nv, "dataport.marshaling_types"), "cdr");
  }
  EXPECT_EQ(find(out->properties, "dataport.subscription_type"), "block,flush,new,nonblock,periodic");
  EXPECT_EQ(find(in->properties, "dataport.subscription_type"), "Any");
  // This relies on the marker find() gives for a missing name: the property must not be published
  // at all, rather than be published empty.
  EXPECT_EQ(find(in->properties, "dataport.io_mode"), "<absent>");
}

TEST(LocalPorts, FlushConnectionCarriesEveryValueInOrder) {
  Pair<RTC::TimedDoubleSeq> p;
  EXPECT_FALSE(p.out.write());  // not connected
  RTC::ConnectorProfile prof;
  ASSERT_EQ(p.connect({kPush, kCdr}, &prof), RTC::RTC_OK);
  // The profile as returned and as both ports keep it.
  EXPECT_EQ(find(prof.properties, "dataport.serializer.cdr.endian"), "little,big");
  // A stringified CORBA reference begins with "IOR:", so comparing the first four characters tells
  // a reference from the "<absent>" marker.
  EXPECT_EQ(find(prof.properties, "dataport.corba_cdr.inport_ior").compare(0, 4, "IOR:"), 0);
  // The same in port is also published as an object reference. find() extracts strings and would
  // report it absent, so the list is searched by hand.
  bool refIsObject = false;
  for (CORBA::ULong i = 0; i < prof.properties.length(); ++i) {
    CORBA::Object_ptr o;
    if (std::string("dataport.corba_cdr.inport_ref") == static_cast<const char*>(prof.properties[i].name)) {
      // The && matters: o has no value until the extraction succeeds, so is_nil must not be
      // reached before that.
      refIsObject = (prof.properties[i].value >>= CORBA::Any::to_object(o)) && !CORBA::is_nil(o);
    }
  }
  EXPECT_TRUE(refIsObject);
  RTC::ConnectorProfileList_var outList = p.out.get_connector_profiles();
  RTC::ConnectorProfileList_var inList = p.in.get_connector_profiles();
  ASSERT_EQ(outList->length(), 1u);
  ASSERT_EQ(inList->length(), 1u);
  EXPECT_STREQ(outList[0].connector_id, prof.connector_id);
  EXPECT_STREQ(inList[0].connector_id, prof.connector_id);

  EXPECT_FALSE(p.in.isNew());
  EXPECT_FALSE(p.in.read());
  // All five values are written before the first is read, so they have to queue in the in port.
  // The length is set before the elements because a CORBA sequence may be indexed only below its
  // length.
  for (int k = 1; k <= 5; ++k) {
    p.outValue.tm.sec = static_cast<CORBA::ULong>(k);
    p.outValue.data.length(7);
    for (CORBA::ULong i = 0; i < 7; ++i) {
      p.outValue.data[i] = k + 0.5 * i;
    }
    // Nothing waits between these writes and the reads below, so the test depends on a value
    // having been delivered by the time write() returns.
    ASSERT_TRUE(p.out.write());
    ASSERT_EQ(p.out.getStatusList().size(), 1u);
    EXPECT_EQ(p.out.getStatusList()[0], RTC::DataPortStatus::PORT_OK);
  }
  for (int k = 1; k <= 5; ++k) {
    ASSERT_TRUE(p.in.isNew());
    ASSERT_TRUE(p.in.read());
    EXPECT_EQ(p.inValue.tm.sec, static_cast<CORBA::ULong>(k));
    ASSERT_EQ(p.inValue.data.length(), 7u);
    // The last element has i = 6, so it was written as k + 0.5 * 6 = k + 3.0. All these numbers
    // are exact in binary, which makes comparing with == sound.
    EXPECT_EQ(p.inValue.data[6], k + 3.0);
  }
  EXPECT_TRUE(p.in.isEmpty());
  // Read back: the last value again.
  EXPECT_TRUE(p.in.read());
  EXPECT_EQ(p.inValue.tm.sec, 5u);

  // Disconnecting at the in port must clear the out port as well. The id is then unknown, so a
  // second disconnect at the out port answers BAD_PARAMETER.
  ASSERT_EQ(p.in.disconnect(prof.connector_id), RTC::RTC_OK);
  EXPECT_EQ(p.out.connectorCount(), 0u);
  EXPECT_EQ(p.in.connectorCount(), 0u);
  EXPECT_FALSE(p.out.write());
  EXPECT_EQ(p.out.disconnect(prof.connector_id), RTC::BAD_PARAMETER);
}

TEST(LocalPorts, BigEndianConnectionRoundTrips) {
  Pair<RTC::TimedLong> p;
  ASSERT_EQ(p.connect({kPush, kCdr, {"dataport.serializer.cdr.endian", "big"}}), RTC::RTC_OK);
  // A value whose bytes differ makes a mix-up of byte order visible: -123456 is 0xFFFE1DC0, and
  // read the wrong way round it would be 0xC01DFEFF.
  p.outValue.data = -123456;
  ASSERT_TRUE(p.out.write());
  ASSERT_TRUE(p.in.read());
  EXPECT_EQ(p.inValue.data, -123456);
}

// One value of each type through a connected pair, compared after the trip.
struct TypeCase {
  // Becomes part of the test's name, so it has to be unique within the suite and made of letters,
  // digits and underscores.
  const char* name;
  // Hides the data type behind a plain call, which lets cases of different types stand in one
  // parameter list.
  std::function<void()> run;
};

// Sends one value of type T through a fresh pair. fill sets the data, and check gets the sent
// value first and the received one second. The stamp is set after fill and compared here, so check
// deals with the data alone.
template <class T>
void roundTrip(const std::function<void(T&)>& fill, const std::function<void(const T&, const T&)>& check) {
  Pair<T> p;
  ASSERT_EQ(p.connect({kPush, kCdr}), RTC::RTC_OK);
  fill(p.outValue);
  RTC::setTimestamp(p.outValue);
  ASSERT_TRUE(p.out.write());
  ASSERT_TRUE(p.in.read());
  EXPECT_EQ(p.inValue.tm.sec, p.outValue.tm.sec);
  EXPECT_EQ(p.inValue.tm.nsec, p.outValue.tm.nsec);
  check(p.outValue, p.inValue);
}

// The parameter takes its type from T's data member, so T cannot be deduced and must be named by
// the caller. The literal is converted to that member type at the call.
template <class T>
void scalar(decltype(T().data) value) {
  roundTrip<T>([&](T& v) { v.data = value; }, [](const T& a, const T& b) { EXPECT_EQ(a.data, b.data); });
}

// E is named by the caller because an empty list, which one case passes, gives nothing to deduce
// it from. The lambda captures values by reference, which is fine since roundTrip calls it before
// returning.
template <class T, class E>
void sequence(std::initializer_list<E> values) {
  roundTrip<T>(
      [&](T& v) {
        v.data.length(static_cast<CORBA::ULong>(values.size()));
        CORBA::ULong i = 0;
        for (const E& e : values) {
          v.data[i++] = e;
        }
      },
      [](const T& a, const T& b) {
        // ASSERT leaves the lambda on a mismatch, which keeps the loop from indexing past the end
        // of the shorter sequence.
        ASSERT_EQ(a.data.length(), b.data.length());
        for (CORBA::ULong i = 0; i < a.data.length(); ++i) {
          EXPECT_EQ(a.data[i], b.data[i]) << i;
        }
      });
}

class LocalTypes : public ::testing::TestWithParam<TypeCase> {};

TEST_P(LocalTypes, ArriveUnchanged) { GetParam().run(); }

// Several values show a wrong sign or width: 65000 does not fit a signed 16-bit number, 4000000000
// is above the signed 32-bit limit of 2147483647, and 0xfe has its top bit set.
INSTANTIATE_TEST_SUITE_P(
    Basic, LocalTypes,
    ::testing::Values(TypeCase{"TimedShort", [] { scalar<RTC::TimedShort>(-12345); }},
                      TypeCase{"TimedLong", [] { scalar<RTC::TimedLong>(-2000000000); }},
                      TypeCase{"TimedUShort", [] { scalar<RTC::TimedUShort>(65000); }},
                      TypeCase{"TimedULong", [] { scalar<RTC::TimedULong>(4000000000u); }},
                      TypeCase{"TimedFloat", [] { scalar<RTC::TimedFloat>(-1.25f); }},
                      TypeCase{"TimedDouble", [] { scalar<RTC::TimedDouble>(7.345); }},
                      TypeCase{"TimedChar", [] { scalar<RTC::TimedChar>('x'); }},
                      TypeCase{"TimedBoolean", [] { scalar<RTC::TimedBoolean>(true); }},
                      TypeCase{"TimedOctet", [] { scalar<RTC::TimedOctet>(0xfe); }},
                      TypeCase{"TimedState", [] { scalar<RTC::TimedState>(3); }},
                      TypeCase{"TimedString",
                               [] {
                                 roundTrip<RTC::TimedString>(
                                     [](RTC::TimedString& v) { v.data = CORBA::string_dup("jointPosition"); },
                                     [](const RTC::TimedString& a, const RTC::TimedString& b) {
                                       // Compares the characters. EXPECT_EQ on two char pointers
                                       // would compare addresses, which differ after the trip.
                                       EXPECT_STREQ(a.data, b.data);
                                     });
                               }},
                      TypeCase{"TimedDoubleSeq",
                               [] {
                                 sequence<RTC::TimedDoubleSeq, double>({0.5, -1e300, 3});
                               }},
                      TypeCase{"TimedDoubleSeqEmpty", [] { sequence<RTC::TimedDoubleSeq, double>({}); }},
                      TypeCase{"TimedLongSeq",
                               [] {
                                 sequence<RTC::TimedLongSeq, CORBA::Long>({51, -52, 53});
                               }},
                      TypeCase{"TimedULongSeq",
                               [] {
                                 sequence<RTC::TimedULongSeq, CORBA::ULong>({1, 4000000000u});
                               }},
                      TypeCase{"TimedShortSeq",
                               [] {
                                 sequence<RTC::TimedShortSeq, CORBA::Short>({1, -2, 3});
                               }},
                      TypeCase{"TimedFloatSeq",
                               [] {
                                 sequence<RTC::TimedFloatSeq, CORBA::Float>({1.5f, -2.5f});
                               }},
                      TypeCase{"TimedOctetSeq",
                               [] {
                                 // The leading 0 would end the data at once if it were handled as
                                 // a C string, and 255 is the largest octet.
                                 sequence<RTC::TimedOctetSeq, CORBA::Octet>({0, 255, 7});
                               }},
                      TypeCase{"TimedBooleanSeq",
                               [] {
                                 sequence<RTC::TimedBooleanSeq, CORBA::Boolean>({true, false, true});
                               }},
                      TypeCase{"TimedStringSeq",
                               [] {
                                 roundTrip<RTC::TimedStringSeq>(
                                     [](RTC::TimedStringSeq& v) {
                                       // One filled and one empty string: the empty one must keep
                                       // its place as an element and not be dropped.
                                       v.data.length(2);
                                       v.data[0] = CORBA::string_dup("a");
                                       v.data[1] = CORBA::string_dup("");
                                     },
                                     [](const RTC::TimedStringSeq& a, const RTC::TimedStringSeq& b) {
                                       // Checked against the fixed 2 before both elements are
                                       // indexed.
                                       ASSERT_EQ(b.data.length(), 2u);
                                       EXPECT_STREQ(a.data[0], b.data[0]);
                                       EXPECT_STREQ(a.data[1], b.data[1]);
                                     });
                               }}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

// One connect request that must fail. props are the settings asked for, longInPort swaps in an in
// port of type TimedLong so that the data types differ, and expected is the code both ports must
// answer.
struct RefusalCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> props;
  bool longInPort;
  RTC::ReturnCode_t expected;
};

class LocalRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Pair cannot serve here because the in port's type is chosen at run time. Both in ports are
// built, but just the chosen one is activated and connected.
TEST_P(LocalRefusals, LeaveNoConnectorOnEitherPort) {
  const RefusalCase& c = GetParam();
  RTC::TimedDoubleSeq outValue;
  RTC::TimedDoubleSeq inValue;
  RTC::TimedLong longValue;
  RTC::OutPort<RTC::TimedDoubleSeq> out("out", outValue);
  RTC::InPort<RTC::TimedDoubleSeq> in("in", inValue);
  RTC::InPort<RTC::TimedLong> longIn("in", longValue);
  // One branch is cast to the base class because the two port types are unrelated template
  // instances and the conditional needs a common type.
  RTC::PortBase* inPort = c.longInPort ? static_cast<RTC::PortBase*>(&longIn) : &in;
  out.activate(rootPoa());
  inPort->activate(rootPoa());
  RTC::ConnectorProfile p = profile({&out, inPort}, {});
  // profile() takes initializer lists and the case holds a vector, so its properties are added one
  // by one.
  for (auto& kv : c.props) {
    add(p.properties, kv.first, kv.second);
  }
  // Called on either port, the answer is the same.
  RTC::ConnectorProfile second = p;
  // This call writes into p. The copy made beforehand keeps the second attempt a first-time
  // request, still with an empty connector id.
  EXPECT_EQ(out.connect(p), c.expected);
  EXPECT_NE(std::string(p.connector_id), "");
  EXPECT_EQ(inPort->connect(second), c.expected);
  // Two separate views must both be clear: the profiles each port publishes and the connectors the
  // out port counts. The failing write() confirms that no value has anywhere to go.
  RTC::ConnectorProfileList_var a = out.get_connector_profiles();
  RTC::ConnectorProfileList_var b = inPort->get_connector_profiles();
  EXPECT_EQ(a->length(), 0u);
  EXPECT_EQ(b->length(), 0u);
  EXPECT_EQ(out.connectorCount(), 0u);
  EXPECT_FALSE(out.write());
}

// Each case spoils one thing in a request that otherwise connects. PeriodicWithoutRate, for
// example, lacks the dataport.publisher.push_rate that the periodic connects further down supply.
INSTANTIATE_TEST_SUITE_P(
    Codes, LocalRefusals,
    ::testing::Values(
        RefusalCase{
            "UnknownInterfaceType", {kPush, {"dataport.interface_type", "shared_memory"}}, false, RTC::BAD_PARAMETER},
        RefusalCase{"NoDataflowType", {kCdr}, false, RTC::BAD_PARAMETER},
        RefusalCase{"DataTypeMismatch", {kPush, kCdr}, true, RTC::BAD_PARAMETER},
        RefusalCase{
            "UnknownSubscriptionType", {kPush, kCdr, {"dataport.subscription_type", "often"}}, false, RTC::RTC_ERROR},
        RefusalCase{
            "PeriodicWithoutRate", {kPush, kCdr, {"dataport.subscription_type", "periodic"}}, false, RTC::RTC_ERROR},
        RefusalCase{
            "UnknownEndian", {kPush, kCdr, {"dataport.serializer.cdr.endian", "native"}}, false, RTC::UNSUPPORTED}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(LocalPorts, SecondConnectionOfTheSamePortsNeedsAllowDup) {
  Pair<RTC::TimedLong> p;
  ASSERT_EQ(p.connect({kPush, kCdr}), RTC::RTC_OK);
  // The refused and the accepted second connect differ only in allow_dup_connection, so that
  // setting alone decides.
  EXPECT_EQ(p.connect({kPush, kCdr}), RTC::PRECONDITION_NOT_MET);
  EXPECT_EQ(p.connect({kPush, kCdr, {"dataport.allow_dup_connection", "YES"}}), RTC::RTC_OK);
  EXPECT_EQ(p.out.connectorCount(), 2u);
  p.outValue.data = 9;
  // One write goes out over both connections: the status list has an entry for each, and the in
  // port holds the value 9 twice.
  ASSERT_TRUE(p.out.write());
  EXPECT_EQ(p.out.getStatusList().size(), 2u);
  EXPECT_EQ(p.in.unreadCount(), 2u);
}

TEST(LocalPorts, TwoOutPortsAreRefused) {
  RTC::TimedLong a, b;
  RTC::OutPort<RTC::TimedLong> one("one", a);
  RTC::OutPort<RTC::TimedLong> two("two", b);
  one.activate(rootPoa());
  two.activate(rootPoa());
  RTC::ConnectorProfile p = profile({&one, &two}, {kPush, kCdr});
  EXPECT_EQ(one.connect(p), RTC::BAD_PARAMETER);
  // Counts cannot be negative, so a sum of zero means that both are zero.
  EXPECT_EQ(one.connectorCount() + two.connectorCount(), 0u);
}

TEST(LocalPorts, NewSendsTheNewestAndPeriodicResendsIt) {
  {
    Pair<RTC::TimedLong> p;
    ASSERT_EQ(p.connect({kPush, kCdr, {"dataport.subscription_type", "new"}}), RTC::RTC_OK);
    // The results of write() are ignored because values may be overtaken before they are sent.
    // Arrivals such as 1, 7, 20 pass the check below, while 7, 7 or 7, 3 fail it.
    for (int k = 1; k <= 20; ++k) {
      p.outValue.data = k;
      p.out.write();
    }
    // The newest value arrives; nothing after it, and no value twice.
    int last = 0;
    ASSERT_TRUE(eventually([&] {
      while (p.in.isNew()) {
        EXPECT_TRUE(p.in.read());
        EXPECT_GT(p.inValue.data, last);
        last = p.inValue.data;
      }
      return last == 20;
    }));
  }
  {
    Pair<RTC::TimedLong> p;
    ASSERT_EQ(
        p.connect({kPush, kCdr, {"dataport.subscription_type", "periodic"}, {"dataport.publisher.push_rate", "200"}}),
        RTC::RTC_OK);
    p.outValue.data = 42;
    ASSERT_TRUE(p.out.write());
    // Default push policy: the newest value again every period.
    int seen = 0;
    // A single write has to show up at least three times. At a push rate of 200 per second that
    // takes some 15 ms, far inside the 30 s limit.
    ASSERT_TRUE(eventually([&] {
      while (p.in.isNew()) {
        EXPECT_TRUE(p.in.read());
        EXPECT_EQ(p.inValue.data, 42);
        ++seen;
      }
      return seen >= 3;
    }));
  }
  {
    Pair<RTC::TimedLong> p;
    ASSERT_EQ(p.connect({kPush,
                         kCdr,
                         {"dataport.subscription_type", "periodic"},
                         {"dataport.publisher.push_rate", "200"},
                         {"dataport.publisher.push_policy", "all"}}),
              RTC::RTC_OK);
    // The loop can run faster than the 5 ms period, so the values have to wait on the sending side
    // until the publisher gets to them.
    for (int k = 1; k <= 5; ++k) {
      p.outValue.data = k;
      p.out.write();
    }
    std::vector<int> got;
    ASSERT_TRUE(eventually([&] {
      while (p.in.isNew()) {
        EXPECT_TRUE(p.in.read());
        got.push_back(p.inValue.data);
      }
      return got.size() >= 5;
    }));
    // push_policy all: each value once, in order.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The 30 ms pause covers about six periods, enough for a value sent twice to arrive and be
    // collected here, where it would spoil the comparison.
    while (p.in.isNew()) {
      p.in.read();
      got.push_back(p.inValue.data);
    }
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3, 4, 5}));
  }
}

// With pull the roles turn round: the out port publishes a reference to its own object, and a
// read() at the in port fetches the value from it.
TEST(LocalPorts, PullAnswersEmptyThenTheNewestValue) {
  Pair<RTC::TimedDouble> p;
  RTC::ConnectorProfile prof;
  ASSERT_EQ(p.connect({kPull, kCdr}, &prof), RTC::RTC_OK);
  EXPECT_EQ(find(prof.properties, "dataport.corba_cdr.outport_ior").compare(0, 4, "IOR:"), 0);
  EXPECT_EQ(find(prof.properties, "dataport.corba_cdr.inport_ior"), "<absent>");
  // A marker value: a read that finds nothing must leave the component's variable as it was.
  p.inValue.data = -1;
  EXPECT_FALSE(p.in.read());
  EXPECT_EQ(p.in.getStatus(), RTC::DataPortStatus::RECV_EMPTY);
  EXPECT_EQ(p.inValue.data, -1);
  p.outValue.data = 2.5;
  ASSERT_TRUE(p.out.write());
  EXPECT_FALSE(p.in.isNew());  // pulled values are read, not pushed
  ASSERT_TRUE(p.in.read());
  EXPECT_EQ(p.inValue.data, 2.5);
  // Cleared so that the second read has to fill it again. Pulling does not use the value up, and
  // 2.5 comes back without another write.
  p.inValue.data = 0;
  ASSERT_TRUE(p.in.read());
  EXPECT_EQ(p.inValue.data, 2.5);
}

// A third party plugs its own objects in: it takes the in port's InPortCdr
// from a one-port connect and puts bytes into it.
TEST(LocalPorts, InPortCdrStoresBytesAndAnswersPerBufferPolicy) {
  RTC::TimedDoubleSeq v;
  RTC::InPort<RTC::TimedDoubleSeq> in("in", v);
  in.activate(rootPoa());
  // A buffer of two values that refuses when full makes the third good put answer BUFFER_FULL. No
  // out port takes part; the test calls the in port's object itself.
  RTC::ConnectorProfile p = profile({&in}, {kPush,
                                            kCdr,
                                            {"dataport.inport.buffer.length", "2"},
                                            {"dataport.inport.buffer.write.full_policy", "do_nothing"}});
  ASSERT_EQ(in.connect(p), RTC::RTC_OK);
  int argc = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
  // connect() wrote the in port's reference into p. Turning it back into an object gives the test
  // the same access another process would have.
  CORBA::Object_var obj = orb->string_to_object(find(p.properties, "dataport.corba_cdr.inport_ior").c_str());
  OpenRTM::InPortCdr_var cdr = OpenRTM::InPortCdr::_narrow(obj.in());
  ASSERT_FALSE(CORBA::is_nil(cdr.in()));

  // Bytes a real in port accepted: [1.5, 2.5, 3.5] stamped 1000 s 500 ns.
  const unsigned char good[] = {0xe8, 3, 0,    0,    0xf4, 1, 0, 0, 3, 0, 0, 0,    0, 0, 0, 0, 0, 0, 0,    0,
                                0,    0, 0xf8, 0x3f, 0,    0, 0, 0, 0, 0, 4, 0x40, 0, 0, 0, 0, 0, 0, 0x0c, 0x40};
  // The sequence is laid over the array without copying it, and the final false keeps it from
  // freeing that memory. The array must therefore outlive data.
  OpenRTM::CdrData data(sizeof good, sizeof good, const_cast<CORBA::Octet*>(good), false);
  OpenRTM::CdrData garbage;
  // Three bytes are too few even for the 4-byte seconds field that a timed value starts with.
  garbage.length(3);
  EXPECT_EQ(cdr->put(data), OpenRTM::PORT_OK);
  // Bytes that cannot hold a TimedDoubleSeq are refused and take no room.
  EXPECT_EQ(cdr->put(garbage), OpenRTM::PORT_ERROR);
  // This put succeeds because the refused one took no slot: the buffer goes from one value to two,
  // and the next put finds it full.
  EXPECT_EQ(cdr->put(data), OpenRTM::PORT_OK);
  EXPECT_EQ(cdr->put(data), OpenRTM::BUFFER_FULL);
  EXPECT_EQ(in.unreadCount(), 2u);
  ASSERT_TRUE(in.read());
  EXPECT_EQ(v.tm.sec, 1000u);
  EXPECT_EQ(v.tm.nsec, 500u);
  ASSERT_EQ(v.data.length(), 3u);
  EXPECT_EQ(v.data[1], 2.5);
  ASSERT_TRUE(in.read());
  EXPECT_EQ(v.data[2], 3.5);
  EXPECT_FALSE(in.isNew());

  ASSERT_EQ(in.disconnect(p.connector_id), RTC::RTC_OK);
  // The test still holds its reference, but disconnecting has withdrawn the object behind it, so
  // the call must raise an exception instead of storing bytes for a connection that is gone.
  EXPECT_THROW(cdr->put(data), CORBA::OBJECT_NOT_EXIST);
}

TEST(LocalPorts, OnSendStampsAndSkipPolicyThinsOut) {
  {
    Pair<RTC::TimedLong> p;
    ASSERT_EQ(p.connect({kPush, kCdr, {"dataport.outport.timestamp_policy", "on_send"}}), RTC::RTC_OK);
    // Zeroed so that any later stamp at the receiver must have been put on while sending.
    p.outValue.tm.sec = 0;
    p.outValue.tm.nsec = 0;
    p.outValue.data = 5;
    ASSERT_TRUE(p.out.write());
    ASSERT_TRUE(p.in.read());
    EXPECT_GT(p.inValue.tm.sec, 1600000000u);
    EXPECT_EQ(p.inValue.data, 5);
    EXPECT_EQ(p.outValue.tm.sec, 0u);  // the component's variable stays as written
  }
  {
    Pair<RTC::TimedLong> p;
    // Nine values are written and the buffer has room for 16, so a full buffer cannot be what
    // drops a value; the thinning has to come from skip_count.
    ASSERT_EQ(p.connect({kPush,
                         kCdr,
                         {"dataport.subscription_type", "new"},
                         {"dataport.publisher.push_policy", "skip"},
                         {"dataport.publisher.skip_count", "2"},
                         {"dataport.outport.buffer.length", "16"}}),
              RTC::RTC_OK);
    std::vector<int> got;
    for (int k = 1; k <= 9; ++k) {
      p.outValue.data = k;
      p.out.write();
      // One at a time, so the sender sees each value.
      ASSERT_TRUE(eventually([&] {
        while (p.in.isNew()) {
          p.in.read();
          got.push_back(p.inValue.data);
        }
        // && binds tighter than ||. For k = 1, 4 and 7 the remainder is 1, and the loop waits
        // until that value has arrived; for the other k it goes on at once, since no arrival is
        // expected.
        return k % 3 != 1 || !got.empty() && got.back() == k;
      }));
    }
    // Leaves time for 8 or 9 to arrive if they were sent by mistake.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (p.in.isNew()) {
      p.in.read();
      got.push_back(p.inValue.data);
    }
    // Every third value: one sent, two skipped.
    EXPECT_EQ(got, (std::vector<int>{1, 4, 7}));
  }
}

namespace {
// What one listener call reported. The fields are copies, so an entry stays valid after the
// ConnectorInfo it came from is gone.
struct Heard {
  RTC::ConnectorListenerType type;
  std::string id;
  std::string dataflow;
  std::size_t ports;
  std::size_t connections;  // of the port, when called
};

// Records each call, with the port's connection count at that moment.
class Recorder : public RTC::ConnectorListener {
 public:
  // heard is held by reference and must outlive the recorder. deleted is optional: given, it
  // counts destructions, which is how the test sees who frees a listener.
  Recorder(RTC::ConnectorListenerType type, std::vector<Heard>& heard, const std::function<std::size_t()>& count,
           int* deleted = nullptr)
      : type_(type), heard_(heard), count_(count), deleted_(deleted) {}
  ~Recorder() override {
    if (deleted_ != nullptr) {
      ++*deleted_;
    }
  }
  ReturnCode operator()(RTC::ConnectorInfo& info) override {
    // The key has no "dataport." prefix here, unlike in the connector profile. count_() calls back
    // into the port during the notification, so connectorCount() must be usable from inside a
    // listener.
    heard_.push_back(Heard{type_, info.id, info.properties.getProperty("dataflow_type"), info.ports.size(), count_()});
    return NO_CHANGE;
  }

 private:
  RTC::ConnectorListenerType type_;
  std::vector<Heard>& heard_;
  std::function<std::size_t()> count_;
  int* deleted_;
};
}  // namespace

// ON_CONNECT once a connection takes values, ON_DISCONNECT once a connection
// made is gone; nothing for a refused connect.
TEST(LocalPorts, ConnectorListenersAreToldOfConnectionsMadeAndGone) {
  using Type = RTC::ConnectorListenerType;
  // Declared outside the block because the ports destroy their recorders at its end, and those
  // still write to deleted then.
  std::vector<Heard> out, in;
  int deleted = 0;
  {
    Pair<RTC::TimedLong> p;
    auto outCount = [&p] { return p.out.connectorCount(); };
    auto inCount = [&p] { return p.in.connectorCount(); };
    // Without a third argument the port takes ownership of the listener, hence the new without a
    // matching delete.
    p.out.addConnectorListener(Type::ON_CONNECT, new Recorder(Type::ON_CONNECT, out, outCount, &deleted));
    auto* gone = new Recorder(Type::ON_DISCONNECT, out, outCount, &deleted);
    p.out.addConnectorListener(Type::ON_DISCONNECT, gone);
    p.in.addConnectorListener(Type::ON_CONNECT, new Recorder(Type::ON_CONNECT, in, inCount, &deleted));
    // Lives on the stack, so it is registered with false: the port must not delete it. If it were
    // called, its entry would land in out and upset the sizes checked below.
    Recorder kept(Type::ON_CONNECT, out, outCount);
    p.out.addConnectorListener(Type::ON_BUFFER_EMPTY, &kept, false);

    RTC::ConnectorProfile push, pull, refused;
    ASSERT_EQ(p.connect({kPush, kCdr}, &push), RTC::RTC_OK);
    ASSERT_EQ(p.connect({kPull, kCdr, {"dataport.allow_dup_connection", "YES"}}, &pull), RTC::RTC_OK);
    EXPECT_NE(
        p.connect({kPush, kCdr, {"dataport.allow_dup_connection", "YES"}, {"dataport.subscription_type", "often"}},
                  &refused),
        RTC::RTC_OK);
    // Three connects were tried and two succeeded, so exactly two entries show that the refused
    // one was not announced.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].type, Type::ON_CONNECT);
    EXPECT_EQ(out[0].id, std::string(push.connector_id));
    EXPECT_EQ(out[0].dataflow, "push");
    EXPECT_EQ(out[0].ports, 2u);
    EXPECT_EQ(out[0].connections, 1u) << "the connection is there when the listener runs";
    EXPECT_EQ(out[1].id, std::string(pull.connector_id));
    EXPECT_EQ(out[1].dataflow, "pull");
    EXPECT_EQ(out[1].connections, 2u);
    ASSERT_EQ(in.size(), 2u);
    EXPECT_EQ(in[0].id, std::string(push.connector_id));
    EXPECT_EQ(in[1].id, std::string(pull.connector_id));

    ASSERT_EQ(p.out.disconnect(push.connector_id), RTC::RTC_OK);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2].type, Type::ON_DISCONNECT);
    EXPECT_EQ(out[2].id, std::string(push.connector_id));
    // Two connections less the one just closed leaves 1, so the listener runs after the connection
    // has been taken off the port.
    EXPECT_EQ(out[2].connections, 1u);
    EXPECT_EQ(in.size(), 2u) << "the in port listens for connections only";

    // Removed, an auto-cleaned listener is deleted and hears nothing more.
    EXPECT_EQ(deleted, 0);
    p.out.removeConnectorListener(Type::ON_DISCONNECT, gone);
    EXPECT_EQ(deleted, 1);
    ASSERT_EQ(p.out.disconnect(pull.connector_id), RTC::RTC_OK);
    EXPECT_EQ(out.size(), 3u);
  }
  // One was deleted on removal and the two ON_CONNECT recorders went with the ports at the end of
  // the block. kept was given no counter and does not add to the sum.
  EXPECT_EQ(deleted, 3) << "the port deletes the listeners it owns";
}
