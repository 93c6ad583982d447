// Data ports in one process: the serialized bytes of the basic data types,
// the connector properties a connect is refused for, the buffers, and an
// out port connected to an in port through the connect chain.
#include "DataPortConfig.h"

#include <rtm/InPort.h>
#include <rtm/OutPort.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

using RTC::detail::BufferConfig;
using RTC::detail::CdrBuffer;
using RTC::detail::DataConnectorConfig;
using RTC::detail::DataSide;

namespace {
// Two lowercase digits per byte with no separators, so a failed comparison prints as readable
// text.
std::string hex(const std::string& bytes) {
  std::string out;
  char b[3];
  // Taking each char as unsigned keeps bytes from 0x80 up positive. A signed 0xe1 would widen to
  // ffffffe1, and snprintf, limited to three chars, would keep only "ff".
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    out += b;
  }
  return out;
}

// Inverse of hex that also allows spaces between digits, so expected bytes can be grouped by
// field. The digits are first collected without the spaces, so a group may have any width. A
// leftover single digit at the end is dropped, and std::stoi throws if a pair does not start with
// a hex digit.
std::string unhex(const std::string& text) {
  std::string out;
  std::string digits;
  for (char c : text) {
    if (c != ' ') {
      digits += c;
    }
  }
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return out;
}

// Builds a stamped sequence in one expression; an empty list gives a sequence of length 0.
RTC::TimedDoubleSeq doubleSeq(CORBA::ULong sec, CORBA::ULong nsec, std::initializer_list<double> values) {
  RTC::TimedDoubleSeq d;
  d.tm.sec = sec;
  d.tm.nsec = nsec;
  // The length has to be set before the elements are assigned, since indexing a CORBA sequence
  // does not make it grow.
  d.data.length(static_cast<CORBA::ULong>(values.size()));
  CORBA::ULong i = 0;
  for (double v : values) {
    d.data[i++] = v;
  }
  return d;
}
}  // namespace

// Bytes captured from OpenRTM-aist out ports; ours must be the same.
struct CdrCase {
  const char* name;
  // Builds the value and serializes it; the argument is true for big-endian bytes. Holding the
  // work in a function lets one parameter type cover values of different C++ types.
  std::function<std::string(bool)> encode;
  bool bigEndian;
  // Expected bytes as hex text for unhex; the spaces only separate fields.
  const char* bytes;
};

class CdrBytes : public ::testing::TestWithParam<CdrCase> {};

// The expected text goes through unhex and hex again, which strips its spaces so that both sides
// have the same form.
TEST_P(CdrBytes, MatchTheCapturedLayout) {
  const CdrCase& c = GetParam();
  EXPECT_EQ(hex(c.encode(c.bigEndian)), hex(unhex(c.bytes)));
}

// Serializes any of the data types into a fresh string, so the result holds the bytes of this one
// value and nothing from an earlier call.
template <class T>
std::string encoded(const T& value, bool big) {
  std::string b;
  RTC::detail::toCdr(value, big, b);
  return b;
}

INSTANTIATE_TEST_SUITE_P(
    Types, CdrBytes,
    ::testing::Values(
        CdrCase{"TimedLong",
                [](bool big) {
                  RTC::TimedLong v;
                  v.tm.sec = 0;
                  v.tm.nsec = 0;
                  v.data = 1;
                  return encoded(v, big);
                },
                false, "00000000 00000000 01000000"},
        CdrCase{"TimedLongOnSend",
                [](bool big) {
                  RTC::TimedLong v;
                  // The four bytes of this number all differ, so a wrong byte order cannot go
                  // unnoticed: little-endian 0x6b292073 is written 73 20 29 6b.
                  v.tm.sec = 0x6b292073;
                  v.tm.nsec = 0x2934fa00;
                  v.data = 24;
                  return encoded(v, big);
                },
                false, "7320296b 00fa3429 18000000"},
        CdrCase{"TimedLongBig",
                [](bool big) {
                  RTC::TimedLong v;
                  v.tm.sec = 0;
                  v.tm.nsec = 0;
                  // The stamp is zero, so the data alone shows the byte order: 13 becomes
                  // 0000000d, where little-endian would give 0d000000.
                  v.data = 13;
                  return encoded(v, big);
                },
                true, "00000000 00000000 0000000d"},
        CdrCase{"TimedDouble",
                [](bool big) {
                  RTC::TimedDouble v;
                  v.tm.sec = 0;
                  v.tm.nsec = 0;
                  // The stamp takes 8 bytes, so the double already starts on a multiple of 8 and
                  // no padding comes before it.
                  v.data = 7.345;
                  return encoded(v, big);
                },
                false, "00000000 00000000 e17a14ae47611d40"},
        CdrCase{"TimedShort",
                [](bool big) {
                  RTC::TimedShort v;
                  v.tm.sec = 1;
                  v.tm.nsec = 2;
                  // A negative value in two's complement: -2 is 0xfffe, written fe ff. The output
                  // ends after these two bytes, 10 in all, with no padding at the end.
                  v.data = -2;
                  return encoded(v, big);
                },
                false, "01000000 02000000 feff"},
        CdrCase{"TimedLongSeq",
                [](bool big) {
                  RTC::TimedLongSeq v;
                  v.tm.sec = 0;
                  v.tm.nsec = 0;
                  v.data.length(10);
                  for (CORBA::ULong i = 0; i < 10; ++i) {
                    // Values 51 to 60 appear as 0x33 to 0x3c. Elements of 4 bytes follow the
                    // length directly at offset 12, so unlike a sequence of doubles this one has
                    // no padding.
                    v.data[i] = static_cast<CORBA::Long>(51 + i);
                  }
                  return encoded(v, big);
                },
                false,
                "00000000 00000000 0a000000 33000000 34000000 35000000 36000000 37000000 38000000 39000000 3a000000 "
                "3b000000 3c000000"},
        CdrCase{"TimedDoubleSeqThree",
                [](bool big) {
                  // The stamp and the length end at offset 12, but doubles are aligned to 8, so
                  // four zero bytes come before the first element at offset 16. An empty sequence
                  // has no element to align and stops after 12 bytes, as the TimedDoubleSeqEmpty
                  // case shows.
                  return encoded(doubleSeq(0x6b29206b, 0x0f11d02d, {1, 2, 3}), big);
                },
                false, "6b20296b 2dd0110f 03000000 00000000 000000000000f03f 0000000000000040 0000000000000840"},
        CdrCase{"TimedDoubleSeqOne", [](bool big) { return encoded(doubleSeq(0x6b29206b, 0x15315138, {7.5}), big); },
                false, "6b20296b 38513115 01000000 00000000 0000000000001e40"},
        CdrCase{"TimedDoubleSeqEmpty", [](bool big) { return encoded(doubleSeq(0x6b292180, 0x06ef2424, {}), big); },
                false, "8021296b 2424ef06 00000000"}),
    [](const ::testing::TestParamInfo<CdrCase>& info) { return std::string(info.param.name); });

// Decoding must step over the padding by position without looking at its content, and must leave
// the target alone when the bytes run out.
TEST(CdrDecode, SkipsPaddingWhateverItHoldsAndRefusesShortData) {
  // Padding after the length as a real out port left it (not zeroed).
  const std::string bytes = unhex("00000000 00000000 02000000 a77f0000 000000000000f83f 0000000000000440");
  RTC::TimedDoubleSeq v;
  ASSERT_TRUE(RTC::detail::fromCdr(bytes, false, v));
  ASSERT_EQ(v.data.length(), 2u);
  EXPECT_EQ(v.data[0], 1.5);
  EXPECT_EQ(v.data[1], 2.5);

  // Filled beforehand with a recognizable value, to show that a failed decode does not change its
  // target.
  RTC::TimedDoubleSeq kept = doubleSeq(1, 2, {9});
  // 20 bytes hold the stamp, the length 2, the padding and only half of the first double, so the
  // claimed length exceeds what is there.
  EXPECT_FALSE(RTC::detail::fromCdr(bytes.substr(0, 20), false, kept));
  ASSERT_EQ(kept.data.length(), 1u);
  EXPECT_EQ(kept.data[0], 9);

  // The same value as big-endian bytes.
  RTC::TimedDoubleSeq big;
  // Encodes and decodes with the same order flag. The flag has to match, because nothing in the
  // bytes themselves tells which order they are in.
  ASSERT_TRUE(RTC::detail::fromCdr(encoded(doubleSeq(1000, 500, {1.5, 2.5, 3.5}), true), true, big));
  EXPECT_EQ(big.tm.sec, 1000u);
  ASSERT_EQ(big.data.length(), 3u);
  EXPECT_EQ(big.data[2], 3.5);
}

// The ids are compared in full because connectors name their data type by them, as the
// OtherDataType case below does.
TEST(DataTypes, RepositoryIds) {
  EXPECT_EQ(RTC::detail::repositoryId<RTC::TimedDoubleSeq>(), "IDL:RTC/TimedDoubleSeq:1.0");
  EXPECT_EQ(RTC::detail::repositoryId<RTC::TimedULong>(), "IDL:RTC/TimedULong:1.0");
  EXPECT_EQ(RTC::detail::repositoryId<RTC::TimedWStringSeq>(), "IDL:RTC/TimedWStringSeq:1.0");
}

// Connector properties and what each side answers.
struct ProfileCase {
  const char* name;
  std::map<std::string, std::string> props;
  // The same properties can get different answers: an unknown subscription type is an error for
  // the out port, while the in port ignores it.
  DataSide side;
  RTC::ReturnCode_t expected;
};

class ConnectorProfiles : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ConnectorProfiles, AreAcceptedOrRefusedWithTheirCode) {
  const ProfileCase& c = GetParam();
  DataConnectorConfig config;
  std::string why;
  // The port's own data type is fixed to TimedDoubleSeq here, so the cases that name a data type
  // are measured against it.
  EXPECT_EQ(RTC::detail::readConnectorConfig(c.props, c.side, "IDL:RTC/TimedDoubleSeq:1.0", config, why), c.expected)
      << why;
  // A refusal has to come with a reason as well as a code, since the text is what explains it to
  // whoever asked.
  if (c.expected != RTC::RTC_OK) {
    EXPECT_FALSE(why.empty());
  }
}

namespace {
// Starts from the two properties a push connector cannot do without and lays the given ones on
// top.
std::map<std::string, std::string> push(std::map<std::string, std::string> more = {}) {
  std::map<std::string, std::string> p{{"dataport.dataflow_type", "push"}, {"dataport.interface_type", "corba_cdr"}};
  for (auto& kv : more) {
    // Assignment replaces a default where insert would keep it; the UnknownDataflow case relies on
    // this to turn "push" into "duplex".
    p[kv.first] = kv.second;
  }
  return p;
}
const DataSide Out = DataSide::Out;
const DataSide In = DataSide::In;
}  // namespace

// Two codes separate bad push rates. A missing, zero, negative or unreadable rate gives RTC_ERROR,
// while one that is not finite or lies below the floor of 0.001 gives BAD_PARAMETER. The borders
// matter: "-inf" counts as not finite rather than negative, and "1e-400", too small for a double,
// is answered like a tiny rate and not like "0".
INSTANTIATE_TEST_SUITE_P(
    Codes, ConnectorProfiles,
    ::testing::Values(
        ProfileCase{"PushDefaults", push(), Out, RTC::RTC_OK},
        ProfileCase{
            "Pull", {{"dataport.dataflow_type", "pull"}, {"dataport.interface_type", "corba_cdr"}}, In, RTC::RTC_OK},
        ProfileCase{"NoDataflow", {{"dataport.interface_type", "corba_cdr"}}, Out, RTC::BAD_PARAMETER},
        ProfileCase{"UnknownDataflow", push({{"dataport.dataflow_type", "duplex"}}), In, RTC::BAD_PARAMETER},
        ProfileCase{"NoInterface", {{"dataport.dataflow_type", "push"}}, In, RTC::BAD_PARAMETER},
        ProfileCase{"UnknownInterface", push({{"dataport.interface_type", "shared_memory"}}), Out, RTC::BAD_PARAMETER},
        ProfileCase{"OtherDataType", push({{"dataport.data_type", "IDL:RTC/TimedLong:1.0"}}), In, RTC::BAD_PARAMETER},
        ProfileCase{"SameDataTypeShortName", push({{"dataport.data_type", "TimedDoubleSeq"}}), In, RTC::RTC_OK},
        ProfileCase{"SameDataTypeScoped", push({{"dataport.data_type", "RTC::TimedDoubleSeq"}}), Out, RTC::RTC_OK},
        ProfileCase{"UnknownSubscription", push({{"dataport.subscription_type", "sometimes"}}), Out, RTC::RTC_ERROR},
        ProfileCase{"UnknownSubscriptionIgnoredByInPort", push({{"dataport.subscription_type", "sometimes"}}), In,
                    RTC::RTC_OK},
        ProfileCase{"NewSubscription", push({{"dataport.subscription_type", "new"}}), Out, RTC::RTC_OK},
        ProfileCase{"PeriodicWithoutRate", push({{"dataport.subscription_type", "periodic"}}), Out, RTC::RTC_ERROR},
        ProfileCase{"PeriodicZeroRate",
                    push({{"dataport.subscription_type", "periodic"}, {"dataport.publisher.push_rate", "0"}}), Out,
                    RTC::RTC_ERROR},
        ProfileCase{"PeriodicBadRate",
                    push({{"dataport.subscription_type", "periodic"}, {"dataport.publisher.push_rate", "fast"}}), Out,
                    RTC::RTC_ERROR},
        ProfileCase{"Periodic",
                    push({{"dataport.subscription_type", "periodic"}, {"dataport.publisher.push_rate", "100.0"}}), Out,
                    RTC::RTC_OK},
        ProfileCase{"PeriodicNegativeRate",
                    push({{"dataport.subscription_type", "periodic"}, {"dataport.publisher.push_rate", "-5"}}), Out,
                    RTC::RTC_ERROR},
        // Rates whose period the clock cannot hold, or no finite rate at all.
        ProfileCase{"PeriodicRateBelowTheFloor",
                    push({{"dataport.subscription_type", "periodic"}, {"dataport.publisher.push_rate", "0.0009"}}), Out,
                    RTC::BAD_PARAMETER},
        ProfileCase{"PeriodicTinyRate",
                    push({{"dataport.subscription_type", "periodic"}, {"dataport.publisher.push_rate", "1e-10"}}), Out,
                    RTC::BAD_PARAMETER},
        ProfileCase{"PeriodicRateUnderflowing",
                    push({{"dataport.subscription_type", "periodic"}, {"dataport.publisher.push_rate", "1e-400"}}), Out,
                    RTC::BAD_PARAMETER},
        ProfileCase{"PeriodicNaNRate",
                    push({{"dataport.subscription_type", "periodic"}, {"dataport.publisher.push_rate", "nan"}}), Out,
                    RTC::BAD_PARAMETER},
        ProfileCase{"PeriodicInfiniteRate",
                    push({{"dataport.subscription_type", "periodic"}, {"dataport.publisher.push_rate", "inf"}}), Out,
                    RTC::BAD_PARAMETER},
        ProfileCase{"PeriodicNegativeInfiniteRate",
                    push({{"dataport.subscription_type", "periodic"}, {"dataport.publisher.push_rate", "-inf"}}), Out,
                    RTC::BAD_PARAMETER},
        ProfileCase{"PeriodicOverflowingRate",
                    push({{"dataport.subscription_type", "periodic"}, {"dataport.publisher.push_rate", "1e400"}}), Out,
                    RTC::BAD_PARAMETER},
        ProfileCase{"PeriodicSlowestRate",
                    push({{"dataport.subscription_type", "periodic"}, {"dataport.publisher.push_rate", "0.001"}}), Out,
                    RTC::RTC_OK},
        ProfileCase{"EmptyEndian", push({{"dataport.serializer.cdr.endian", ""}}), In, RTC::UNSUPPORTED},
        ProfileCase{"OtherEndian", push({{"dataport.serializer.cdr.endian", "middle"}}), Out, RTC::UNSUPPORTED},
        ProfileCase{"EndianList", push({{"dataport.serializer.cdr.endian", "big, little"}}), Out, RTC::RTC_OK},
        ProfileCase{"OtherMarshaling", push({{"dataport.marshaling_type", "json"}}), Out, RTC::RTC_ERROR}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

// Reads one set of properties as each side in turn, to show which settings are shared and which
// belong to the in port alone.
TEST(ConnectorConfig, ReadsOrderPolicyAndSideBuffers) {
  DataConnectorConfig c;
  std::string why;
  auto p = push({{"dataport.serializer.cdr.endian", "big,little"},
                 {"dataport.subscription_type", "Periodic"},
                 {"dataport.publisher.push_rate", "20"},
                 {"dataport.publisher.push_policy", "all"},
                 {"dataport.buffer.length", "4"},
                 {"dataport.inport.buffer.length", "2"},
                 {"dataport.inport.buffer.write.full_policy", "do_nothing"}});
  ASSERT_EQ(RTC::detail::readConnectorConfig(p, Out, "IDL:RTC/TimedDoubleSeq:1.0", c, why), RTC::RTC_OK);
  // The first name in the endian list decides, so "big,little" selects big.
  EXPECT_TRUE(c.bigEndian);
  EXPECT_EQ(c.subscription, DataConnectorConfig::Periodic);
  EXPECT_EQ(c.pushRate, 20.0);
  // The period is the inverse of the rate: 1 / 20 s is 50 ms.
  EXPECT_EQ(c.pushPeriod, std::chrono::milliseconds(50));
  EXPECT_EQ(c.pushPolicy, DataConnectorConfig::All);
  EXPECT_EQ(c.buffer.length, 4u);
  // The do_nothing policy is set under dataport.inport, so the out side keeps the default, just as
  // it keeps the common length 4.
  EXPECT_EQ(c.buffer.fullPolicy, BufferConfig::Overwrite);
  // The same config object is filled again, so values from the first read must not survive: the in
  // port's own length 2 now replaces the common 4.
  ASSERT_EQ(RTC::detail::readConnectorConfig(p, In, "IDL:RTC/TimedDoubleSeq:1.0", c, why), RTC::RTC_OK);
  EXPECT_EQ(c.buffer.length, 2u);
  EXPECT_EQ(c.buffer.fullPolicy, BufferConfig::DoNothing);
  // The result is 0 for little first, 1 for big first and -1 for a list that cannot be used, such
  // as one with an empty entry.
  EXPECT_EQ(RTC::detail::parseEndian("little,big"), 0);
  EXPECT_EQ(RTC::detail::parseEndian("big"), 1);
  EXPECT_EQ(RTC::detail::parseEndian("little,,big"), -1);
}

TEST(CdrBufferPolicies, FullEmptyAndReadback) {
  BufferConfig two;
  two.length = 2;
  two.fullPolicy = BufferConfig::DoNothing;
  CdrBuffer b(two);
  std::string out;
  // Before the first write there is no earlier value to repeat, so the read reports Empty.
  EXPECT_EQ(b.read(out), CdrBuffer::Empty);
  EXPECT_EQ(b.write("1"), CdrBuffer::Ok);
  EXPECT_EQ(b.write("2"), CdrBuffer::Ok);
  // With DoNothing the new value is the one that is dropped; the reads below still give "1" and
  // then "2".
  EXPECT_EQ(b.write("3"), CdrBuffer::Full);
  ASSERT_EQ(b.read(out), CdrBuffer::Ok);
  EXPECT_EQ(out, "1");
  ASSERT_EQ(b.read(out), CdrBuffer::Ok);
  EXPECT_EQ(out, "2");
  // Nothing unread: the last value again.
  ASSERT_EQ(b.read(out), CdrBuffer::Ok);
  EXPECT_EQ(out, "2");
  EXPECT_EQ(b.unread(), 0u);

  BufferConfig ring;  // defaults: 8, overwrite
  CdrBuffer r(ring);
  // Ten writes into eight places succeed because each one beyond the eighth pushes out the oldest
  // value. 0 and 1 are lost, so 2 is read first.
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(r.write(std::to_string(i)), CdrBuffer::Ok);
  }
  EXPECT_EQ(r.unread(), 8u);
  ASSERT_EQ(r.read(out), CdrBuffer::Ok);
  EXPECT_EQ(out, "2");

  BufferConfig block;
  block.length = 1;
  block.fullPolicy = BufferConfig::BlockWrite;
  // In seconds, so the blocked write below waits about 50 ms. It has to run out, because no other
  // thread reads.
  block.writeTimeout = 0.05;
  // With this policy a drained buffer reports Empty instead of repeating its last value.
  block.emptyPolicy = BufferConfig::Nothing;
  CdrBuffer k(block);
  EXPECT_EQ(k.write("a"), CdrBuffer::Ok);
  EXPECT_EQ(k.write("b"), CdrBuffer::Timeout);
  ASSERT_EQ(k.read(out), CdrBuffer::Ok);
  EXPECT_EQ(out, "a");
  EXPECT_EQ(k.read(out), CdrBuffer::Empty);
  // The buffer is empty at this point, so the write that follows fails because of the close and
  // not for lack of room.
  k.close();
  EXPECT_EQ(k.write("c"), CdrBuffer::Closed);
}

// The stamp is the first 8 bytes of the serialized value, seconds and then nanoseconds, so it can
// be replaced without decoding the rest. The order flag must be the one the bytes were encoded
// with.
TEST(CdrStamp, OverwritesTheTimeInEitherOrder) {
  std::string little = encoded(doubleSeq(0, 0, {1}), false);
  ASSERT_TRUE(RTC::detail::stampCdr(little, false, 0x01020304, 0x0a0b0c0d));
  EXPECT_EQ(hex(little.substr(0, 8)), "040302010d0c0b0a");
  std::string big = encoded(doubleSeq(0, 0, {1}), true);
  ASSERT_TRUE(RTC::detail::stampCdr(big, true, 0x01020304, 0x0a0b0c0d));
  EXPECT_EQ(hex(big.substr(0, 8)), "010203040a0b0c0d");
  std::string shortData("abc");
  // Three bytes cannot hold the 8-byte stamp, so the call refuses them.
  EXPECT_FALSE(RTC::detail::stampCdr(shortData, false, 1, 2));
}

// Oversized requests are accepted and cut to the limits rather than refused, so the connect still
// succeeds with smaller values.
TEST(ConnectorConfig, ClampsWhatAPeerMayAskFor) {
  DataConnectorConfig c;
  std::string why;
  auto p = push({{"dataport.subscription_type", "periodic"},
                 {"dataport.publisher.push_rate", "1e9"},
                 {"dataport.corba_cdr.call_timeout", "100000"},
                 {"dataport.buffer.length", "1000000000"},
                 {"dataport.buffer.write.timeout", "86400"},
                 {"dataport.buffer.read.timeout", "86400"}});
  ASSERT_EQ(RTC::detail::readConnectorConfig(p, Out, "IDL:RTC/TimedDoubleSeq:1.0", c, why), RTC::RTC_OK);
  EXPECT_EQ(c.pushRate, RTC::detail::kMaxPushRate);
  // The period has to follow from the clamped rate: 1e9 per second as asked would be 1 ns, not 100
  // microseconds.
  EXPECT_EQ(c.pushPeriod, std::chrono::microseconds(100));
  EXPECT_EQ(c.callTimeout, RTC::detail::kMaxWaitSeconds);
  EXPECT_EQ(c.buffer.length, RTC::detail::kMaxBufferLength);
  EXPECT_EQ(c.buffer.writeTimeout, RTC::detail::kMaxWaitSeconds);
  EXPECT_EQ(c.buffer.readTimeout, RTC::detail::kMaxWaitSeconds);
}

// Besides the number of values, the buffer limits their total size, and the full policy decides
// what happens at that limit too.
TEST(CdrBufferPolicies, HoldBoundedBytes) {
  BufferConfig many;
  // The largest length allowed, so that the bytes and not the count are what three values run
  // into.
  many.length = RTC::detail::kMaxBufferLength;
  CdrBuffer b(many);
  // Just over a third of the limit: two values fit and three exceed it by 1 to 3 bytes. With a
  // limit of 100 this would be 34, giving 68 for two and 102 for three.
  const std::size_t big = RTC::detail::kMaxBufferBytes / 3 + 1;
  for (char c : {'a', 'b', 'c'}) {
    EXPECT_EQ(b.write(std::string(big, c)), CdrBuffer::Ok);
  }
  // The oldest went to make room.
  EXPECT_EQ(b.unread(), 2u);
  std::string out;
  ASSERT_EQ(b.read(out), CdrBuffer::Ok);
  EXPECT_EQ(out[0], 'b');

  many.fullPolicy = BufferConfig::DoNothing;
  CdrBuffer refuse(many);
  EXPECT_EQ(refuse.write(std::string(big, 'a')), CdrBuffer::Ok);
  EXPECT_EQ(refuse.write(std::string(big, 'b')), CdrBuffer::Ok);
  // Under DoNothing the byte limit refuses the new value, whereas the overwriting buffer above
  // dropped its oldest.
  EXPECT_EQ(refuse.write(std::string(big, 'c')), CdrBuffer::Full);
}
