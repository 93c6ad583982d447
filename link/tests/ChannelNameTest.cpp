/*
 * Pins down which names may become part of a channel and which socket path results. The first two
 * tests call validSimulatorName directly, once with a table and once with all 256 byte values. The
 * others join a class and a name with channelName, and the last two use a private runtime folder
 * to see what channelAddress, the server and the sender make of the result. A dot is refused in a
 * simulator name but accepted inside a channel, since channelName puts one between class and name.
 */
#include <gtest/gtest.h>

#include <string>

#include "ChannelTestSupport.h"
#include "link/Channel.h"
#include "link/ChannelName.h"

namespace corvena {
namespace {

struct NameCase {
  std::string name;
  bool valid;
};

TEST(ChannelName, SimulatorNamesAreLettersDigitsUnderscoreAndDashOnly) {
  // The two strings of 'n' mark the length limit: 64 characters pass, 65 do not.
  const NameCase cases[] = {
      {"arm2", true},
      {"A", true},
      {"0", true},
      {"left_arm-1", true},
      {"cell-1_A", true},
      {std::string(64, 'n'), true},
      {"", false},
      {std::string(65, 'n'), false},
      {".", false},
      {"..", false},
      {"../x", false},
      {"a/b", false},
      {"a.b", false},
      {"a b", false},
      {"arm;rm", false},
      {"a\tb", false},
      {"\xe3\x81\x82", false},
      {std::string("a\0b", 3), false},
      {"a\n", false},
  };
  for (const NameCase& c : cases) EXPECT_EQ(validSimulatorName(c.name), c.valid) << '"' << c.name << '"';
}

TEST(ChannelName, EverySingleByteOutsideTheRuleIsRefused) {
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool expected =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    EXPECT_EQ(validSimulatorName(std::string(1, c)), expected) << b;
    // Trying the byte between valid ones catches a check that looks only at the first or last
    // character, or that stops at a NUL (b = 0).
    EXPECT_EQ(validSimulatorName("ok" + std::string(1, c) + "ok"), expected) << b;
  }
}

TEST(ChannelName, ComposesClassAndName) {
  EXPECT_EQ(channelName("RV_3SD", ""), "RV_3SD");
  EXPECT_EQ(channelName("RV_3SD", "left"), "RV_3SD.left");
  EXPECT_EQ(channelName("RH_6SDH5520", "cell-1_A"), "RH_6SDH5520.cell-1_A");
}

class ChannelNameAddressTest : public channeltest::RuntimeFolderTest {};

// A named channel's socket sits in the runtime folder beside the unnamed one.
TEST_F(ChannelNameAddressTest, ANamedChannelStaysInTheRuntimeFolder) {
  const std::string plain = channelAddress(channelName("RV_3SD", ""));
  ASSERT_EQ(plain, dir_ + "/RV_3SD.sock");
  for (const char* name : {"a", "left_arm-1", "9"}) {
    ASSERT_TRUE(validSimulatorName(name));
    EXPECT_EQ(channelAddress(channelName("RV_3SD", name)), dir_ + "/RV_3SD." + name + ".sock") << name;
  }
}

// A channel that is not one file name in the folder gets no address, no
// server and no delivery.
TEST_F(ChannelNameAddressTest, AChannelThatIsNotOneFileNameIsRefused) {
  // The explicit length 8 keeps the NUL and the 'x' after it; a plain literal would shrink to the
  // valid "RV_3SD".
  const std::string bads[] = {"", ".", "..", "../RV_3SD", "a/b", std::string("RV_3SD\0x", 8)};
  for (const std::string& bad : bads) {
    EXPECT_EQ(channelAddress(bad), "") << '"' << bad << '"';
    ChannelServer server;
    std::string error;
    EXPECT_FALSE(server.listen(bad, &error)) << '"' << bad << '"';
    EXPECT_NE(error.find("invalid channel name"), std::string::npos) << error;
    EXPECT_EQ(deliver(bad, "103"), Delivery::noSimulator) << '"' << bad << '"';
  }
  // Names with dots inside are file names, and served.
  ChannelServer server;
  std::string error;
  ASSERT_TRUE(server.listen("RV_3SD.x.y", &error)) << error;
  EXPECT_EQ(server.address(), dir_ + "/RV_3SD.x.y.sock");
}

}  // namespace
}  // namespace corvena
