// rtctl conf against configuration sets served two ways: by this layer's own
// components (the active set stays active while values are set) and by a
// double that behaves as OpenRTM-aist does (new values leave no set active
// until one is activated; values take effect on activation). Both are in
// ConfSample.so, in one manager daemon on a private naming service.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "corvena/testsupport/Rtc.h"

using namespace corvena::testsupport;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Result {
  int code;
  std::string out;
  std::string err;
};

std::ostream& operator<<(std::ostream& os, const Result& r) {
  return os << "exit " << r.code << "\n--- out\n" << r.out << "--- err\n" << r.err;
}

// One manager daemon with ConfSample0 and OpenRtmConfSample0, both active.
class ConfSets : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string work = tmp_.dir("m/d");
    daemon_ = std::make_unique<Process>(
        programPath("rtcd"),
        std::vector<std::string>{"-o", "corba.nameservers:" + names_.address(), "-o", "corba.endpoints:127.0.0.1", "-o",
                                 "manager.modules.load_path:" + binDir(), "-o", "manager.modules.preload:ConfSample.so",
                                 "-o", "manager.components.precreate:ConfSample,OpenRtmConfSample", "-o",
                                 "exec_cxt.periodic.rate:200"},
        work, tmp_.file("rtcd"));
    for (const char* name : {"ConfSample0", "OpenRtmConfSample0"}) {
      RTC::RTObject_var rtc = waitForComponent(names_, hostName() + ".host_cxt/" + name + ".rtc");
      ASSERT_FALSE(CORBA::is_nil(rtc.in())) << daemon_->err();
      ASSERT_EQ(activate(rtc.in()), RTC::RTC_OK);
      if (name == std::string(GetParam())) {
        component_ = rtc._retn();
      }
    }
    ASSERT_TRUE(inEffect("int_param0=0 int_param1=1 str_param0=hello")) << daemon_->out();
  }

  Result rtctl(const std::vector<std::string>& args) {
    Process p(programPath("rtctl"), args, tmp_.path(), tmp_.file("rtctl" + std::to_string(++runs_)),
              {{"RTCTL_NAMESERVER", names_.address()}});
    const int code = p.wait(120);
    return {code, p.out(), p.err()};
  }

  std::string name() const { return GetParam(); }
  std::string path() const { return hostName() + ".host_cxt/" + name() + ".rtc"; }

  // The component printed that it took these values.
  bool inEffect(const std::string& values) {
    return waitFor([&] { return contains(daemon_->out(), name() + ": in effect: " + values + "\n"); }, 20);
  }

  TempDir tmp_{"corvena-rtctl-conf"};
  NameService names_;
  std::unique_ptr<Process> daemon_;
  RTC::RTObject_var component_;
  int runs_ = 0;
};

TEST_P(ConfSets, ASetValueIsActivatedAndTakenAndLaterCallsKeepWorking) {
  Result r = rtctl({"conf", name(), "set", "int_param1", "777"});
  ASSERT_EQ(r.code, 0) << r;
  EXPECT_EQ(r.out, path() + ": default.int_param1 = 777\n");
  EXPECT_TRUE(inEffect("int_param0=0 int_param1=777 str_param0=hello")) << daemon_->out();

  // The set is active again: get and set without a set name work.
  r = rtctl({"conf", name()});
  EXPECT_EQ(r.code, 0) << r;
  EXPECT_EQ(r.out, "int_param0 = 0\nint_param1 = 777\nstr_param0 = hello\n");
  r = rtctl({"conf", name(), "sets"});
  EXPECT_EQ(r.out, "* default\n  mode1\n") << r;
  EXPECT_EQ(r.err, "");
  r = rtctl({"conf", name(), "set", "str_param0", "world"});
  ASSERT_EQ(r.code, 0) << r;
  EXPECT_TRUE(inEffect("int_param0=0 int_param1=777 str_param0=world")) << daemon_->out();
}

TEST_P(ConfSets, ChangingAnotherSetKeepsTheActiveOneActiveUntilThatSetIsActivated) {
  Result r = rtctl({"conf", name(), "set", "-s", "mode1", "int_param0", "5"});
  ASSERT_EQ(r.code, 0) << r;
  EXPECT_EQ(r.out, path() + ": mode1.int_param0 = 5\n");
  r = rtctl({"conf", name(), "sets"});
  EXPECT_EQ(r.out, "* default\n  mode1\n") << r;
  r = rtctl({"conf", name(), "get", "mode1"});
  EXPECT_EQ(r.out, "int_param0 = 5\nint_param1 = 11\nstr_param0 = mode1\n") << r;

  // The default set is still the one in effect: a change of it is taken
  // with its own int_param0, not mode1's.
  ASSERT_EQ(rtctl({"conf", name(), "set", "int_param1", "2"}).code, 0);
  EXPECT_TRUE(inEffect("int_param0=0 int_param1=2 str_param0=hello")) << daemon_->out();

  r = rtctl({"conf", name(), "activate", "mode1"});
  ASSERT_EQ(r.code, 0) << r;
  EXPECT_EQ(r.out, path() + ": configuration set mode1 active\n");
  EXPECT_TRUE(inEffect("int_param0=5 int_param1=11 str_param0=mode1")) << daemon_->out();
  r = rtctl({"conf", name(), "sets"});
  EXPECT_EQ(r.out, "  default\n* mode1\n") << r;
}

INSTANTIATE_TEST_SUITE_P(LayerAndOpenRtm, ConfSets, ::testing::Values("ConfSample0", "OpenRtmConfSample0"));

// Only the OpenRTM-aist double can be left with no set active: values set
// by another tool that did not activate a set afterwards.
class NoActiveSet : public ConfSets {
 protected:
  void SetUp() override {
    ConfSets::SetUp();
    if (HasFatalFailure()) {
      return;
    }
    SDOPackage::Configuration_var conf = component_->get_configuration();
    SDOPackage::ConfigurationSet set;
    set.id = CORBA::string_dup("default");
    set.description = CORBA::string_dup("");
    set.configuration_data.length(1);
    set.configuration_data[0].name = CORBA::string_dup("int_param1");
    set.configuration_data[0].value <<= "42";
    ASSERT_TRUE(conf->set_configuration_set_values(set));
    ASSERT_THROW(SDOPackage::ConfigurationSet_var(conf->get_active_configuration_set()), SDOPackage::NotAvailable);
  }
};

TEST_P(NoActiveSet, CommandsNameTheSetsAndHowToPickOne) {
  const std::string how = "'rtctl conf " + path() + " activate SET' makes one active, or name one: conf " + path() +
                          " get SET, conf " + path() + " set -s SET PARAM VALUE";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"conf", name()}, std::vector<std::string>{"conf", name(), "set", "int_param0", "1"}}) {
    const Result r = rtctl(args);
    EXPECT_EQ(r.code, 3) << r;
    EXPECT_EQ(r.out, "") << r;
    EXPECT_TRUE(contains(r.err, path() + " has no active configuration set; its sets: default, mode1; " + how)) << r;
  }
  Result r = rtctl({"conf", name(), "sets"});
  EXPECT_EQ(r.code, 0) << r;
  EXPECT_EQ(r.out, "  default\n  mode1\n");
  EXPECT_TRUE(contains(r.err, path() + ": no configuration set is active; " + how)) << r;
  r = rtctl({"cat", name()});
  EXPECT_EQ(r.code, 0) << r;
  EXPECT_TRUE(contains(r.out, "    no set is active: 'rtctl conf " + path() + " activate SET' makes one active\n"))
      << r;
  // A named set still reads.
  r = rtctl({"conf", name(), "get", "default"});
  EXPECT_EQ(r.code, 0) << r;
  EXPECT_TRUE(contains(r.out, "int_param1 = 42\n")) << r;
}

TEST_P(NoActiveSet, ASetNamedWithItsChangeBecomesActiveAndTakesEffect) {
  Result r = rtctl({"conf", name(), "set", "-s", "mode1", "int_param0", "6"});
  ASSERT_EQ(r.code, 0) << r;
  EXPECT_EQ(r.out, path() + ": mode1.int_param0 = 6\n");
  EXPECT_TRUE(inEffect("int_param0=6 int_param1=11 str_param0=mode1")) << daemon_->out();
  r = rtctl({"conf", name(), "sets"});
  EXPECT_EQ(r.out, "  default\n* mode1\n") << r;
  EXPECT_EQ(r.err, "") << r;
  // The value set without activation took no effect before.
  EXPECT_FALSE(contains(daemon_->out(), "int_param1=42")) << daemon_->out();
}

INSTANTIATE_TEST_SUITE_P(OpenRtm, NoActiveSet, ::testing::Values("OpenRtmConfSample0"));

}  // namespace
