// connectManipulator against a manager process holding a manipulator
// component and a component of another kind, in a private naming service.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "corvena/Manipulator.h"
#include "corvena/ResultCodes.h"
#include "corvena/ShiftJis.h"
#include "corvena/testsupport/Rtc.h"

namespace {

namespace client = corvena::client;
using namespace corvena::testsupport;

// One rtcd process serves the whole suite and hosts two components: the arm that the tests connect
// to, and a GreeterProvider that stands for a component without the manipulator ports. The statics
// own the processes and the directory, and the tests share them without restarting anything.
class ConnectManipulator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The naming service comes first because its address goes into the manager's arguments, and
    // the directory must exist before it can serve as working directory, log place and
    // CORVENA_RUNTIME_DIR.
    names_ = new NameService();
    dir_ = new TempDir("corvena-client");
    manager_ = new Process(programPath("rtcd"),
                           {"-o", "corba.nameservers:" + names_->address(), "-o", "corba.endpoints:127.0.0.1", "-o",
                            "logger.enable:NO", "-o", "manager.modules.load_path:" + binDir(), "-o",
                            "manager.modules.preload:CorvenaRTC_6Axes.so,GreeterProvider.so", "-o",
                            "manager.components.precreate:CorvenaRTC_6Axes,GreeterProvider"},
                           dir_->path(), Logs::merged(dir_->file("rtcd.log")),
                           Process::Env{{"CORVENA_RUNTIME_DIR", dir_->path()}});
    // Components register some time after the process starts. Waiting for both means that a later
    // failure on GreeterProvider0 is about its ports and not about a name that is not bound yet.
    for (const char* name : {"CorvenaRTC_6Axes0", "GreeterProvider0"}) {
      RTC::RTObject_var rtc = waitForComponent(*names_, hostName() + ".host_cxt/" + name + ".rtc");
      ASSERT_FALSE(CORBA::is_nil(rtc.in())) << name << " did not come up:\n" << manager_->out();
    }
  }
  static void TearDownTestSuite() {
    // Reverse order of creation: the manager goes while its directory and naming service still
    // exist.
    delete manager_;
    delete dir_;
    delete names_;
  }

  static NameService* names_;
  static TempDir* dir_;
  static Process* manager_;
};

NameService* ConnectManipulator::names_ = nullptr;
TempDir* ConnectManipulator::dir_ = nullptr;
Process* ConnectManipulator::manager_ = nullptr;

// An empty host becomes localhost and a missing port 2809, while text that already has a corbaloc,
// corbaname or IOR scheme passes unchanged. No fixture is needed, as nothing is contacted.
TEST(NameServiceUri, HostPortOrUri) {
  const struct {
    const char* given;
    const char* uri;
  } cases[] = {
      {"localhost", "corbaloc:iiop:localhost:2809/NameService"},
      {"", "corbaloc:iiop:localhost:2809/NameService"},
      {"10.0.0.2:3000", "corbaloc:iiop:10.0.0.2:3000/NameService"},
      {"corbaloc:iiop:h:1/NameService", "corbaloc:iiop:h:1/NameService"},
      {"corbaname::h:1", "corbaname::h:1"},
      {"IOR:0123", "IOR:0123"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(client::nameServiceUri(c.given), c.uri) << c.given;
  }
}

// Sums the connector profiles over the component's ports, so a connection left behind on either
// provider port shows up as a count above 0.
int connectorCount(RTC::RTObject_ptr rtc) {
  int n = 0;
  RTC::PortServiceList_var ports = rtc->get_ports();
  for (CORBA::ULong i = 0; i < ports->length(); ++i) {
    RTC::ConnectorProfileList_var list = ports[i]->get_connector_profiles();
    n += static_cast<int>(list->length());
  }
  return n;
}

TEST_F(ConnectManipulator, ReachesBothProvidersByInstanceNameOrFullPathAndLeavesNoConnector) {
  const std::string full = hostName() + ".host_cxt/CorvenaRTC_6Axes0.rtc";
  // Bare instance name, name with its .rtc suffix and full path must resolve to the same
  // component, which is why each round expects the full path in arm.path.
  for (const std::string& name : {std::string("CorvenaRTC_6Axes0"), std::string("CorvenaRTC_6Axes0.rtc"), full}) {
    const client::Manipulator arm = client::connectManipulator(orb(), names_->address(), name, "client_test");
    EXPECT_EQ(arm.path, full) << name;
    // Answered by the component itself: no simulator is needed.
    ManipInfo_var info;
    RETURN_ID_var r = arm.common->getManipInfo(info.out());
    EXPECT_EQ(r->id, client::result::OK) << name;
    // The comment arrives in code page 932, so it is converted before it is compared with this
    // UTF-8 literal.
    EXPECT_EQ(client::toUtf8(r->comment.in()), "オペレーションを正常に受け付け.");
    EXPECT_EQ(info->axisNum, 6u);
    double time = 0;
    // A call through the second interface shows that middle was narrowed to a working provider;
    // the time itself is not checked.
    r = arm.middle->getMinAccelTimeJoint(time);
    EXPECT_EQ(r->id, client::result::OK) << name;
    // Without a simulator a command is not ready.
    r = arm.common->servoON();
    EXPECT_EQ(r->id, client::result::STATUS_ERR) << name;
    // Counted while arm still holds both references: the connections were local to
    // connectManipulator and ended with it, yet the calls above worked without them.
    EXPECT_EQ(connectorCount(arm.component.in()), 0) << name;
  }
}

TEST_F(ConnectManipulator, SaysWhyItCannotReachAComponent) {
  // message is a fragment to be found inside what(). The flag separates a name that is not bound
  // from a component or naming service that was found wanting in another way.
  const struct {
    std::string nameserver, name, message;
    bool unknownName;
  } cases[] = {
      {names_->address(), "CorvenaRTC_4Axes0", "no component named CorvenaRTC_4Axes0", true},
      {names_->address(), "nowhere.host_cxt/CorvenaRTC_6Axes0.rtc", "no component bound as nowhere.host_cxt", true},
      {names_->address(), "GreeterProvider0", "has no port that provides ManipulatorCommonInterface_Common", false},
      {"127.0.0.1:" + std::to_string(freePort()), "CorvenaRTC_6Axes0", "is not reachable", false},
  };
  for (const auto& c : cases) {
    try {
      client::connectManipulator(orb(), c.nameserver, c.name);
      // Without this line a call that succeeds would let the case pass unnoticed.
      ADD_FAILURE() << c.name << " was reached";
    } catch (const client::NotFound& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      EXPECT_EQ(e.unknownName, c.unknownName) << e.what();
      if (c.unknownName) {
        // The names that are bound, for a "did you mean".
        EXPECT_NE(std::find_if(e.knownNames.begin(), e.knownNames.end(),
                               [](const std::string& k) { return k.find("CorvenaRTC_6Axes0") != std::string::npos; }),
                  e.knownNames.end())
            << e.what();
      }
    }
  }
}

}  // namespace
