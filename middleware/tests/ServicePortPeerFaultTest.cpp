// A service port's connect naming, for its consumer, a provider that
// accepts and never answers: the question whether it offers the interface
// is bounded and holds up no other caller of the component.
#include "ManagerFixture.h"
#include "PeerFaults.h"

#include <chrono>
#include <string>
#include <thread>

using namespace mwtest;

class ServicePortPeer : public ManagerTest {};

TEST_F(ServicePortPeer, AProviderThatNeverAnswersStallsNoOtherCaller) {
  start("rtcd", managerArgs("GreeterConsumer.so", "GreeterConsumer"), "consumer");
  RTC::RTObject_var cons = waitForComponent(*names_, rtcName("GreeterConsumer0"));
  ASSERT_FALSE(CORBA::is_nil(cons.in()));
  RTC::PortService_var found = findPort(cons.in(), "greeter");
  ASSERT_FALSE(CORBA::is_nil(found.in()));
  RTC::PortService_var port = bounded<RTC::PortService>(found.in(), 20000);
  RTC::RTObject_var rtc = bounded<RTC::RTObject>(cons.in(), 5000);
  SilentEndpoint silent;
  // The reference does not say it is a Greeter: the port has to ask.
  const std::string ior = silent.ior("IDL:omg.org/CORBA/Object:1.0");

  struct Case {
    const char* strictness;
    RTC::ReturnCode_t expected;
  };
  for (const Case& c : {Case{"best_effort", RTC::RTC_OK}, Case{"strict", RTC::RTC_ERROR}}) {
    RTC::ConnectorProfile prof = connectorProfile(
        {port.in()}, "silent", {{"port.Greeter.greeter", ior}, {"port.connection.strictness", c.strictness}});
    Pending connect([&] { return port->connect(prof); });
    while (!connect.done() && connect.running() < 0.3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    double slowest = 0;
    while (!connect.done()) {
      slowest = std::max(slowest, secondsOf([&] {
                           RTC::PortServiceList_var ports = rtc->get_ports();
                           RTC::ComponentProfile_var profile = rtc->get_component_profile();
                         }));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    double took = 0;
    EXPECT_EQ(connect.result(&took), c.expected) << c.strictness;
    EXPECT_LT(took, 5.0) << c.strictness;
    EXPECT_LT(slowest, 1.0) << c.strictness;
  }
}
