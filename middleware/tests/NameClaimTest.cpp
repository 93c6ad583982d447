// Two manager processes with a component of the same type (hence the same
// instance name) on one naming service.
#include "ManagerFixture.h"

#include "RTC.hh"

#include <gtest/gtest.h>

#include <signal.h>

#include <memory>
#include <string>
#include <vector>

using namespace mwtest;

class NameClaim : public ManagerTest
{
protected:
  Process& start(const std::string& log) { return ManagerTest::start("GreeterProviderComp", namingArgs(), log); }

  // The object bound under the name once it is one that answers and is not
  // `other`.
  CORBA::Object_ptr waitForHolder(CORBA::Object_ptr other)
  {
    CORBA::Object_var found;
    waitFor([&] {
      found = names_->resolve(name_);
      if (CORBA::is_nil(found.in()) || (!CORBA::is_nil(other) && found->_is_equivalent(other))) {
        return false;
      }
      try {
        return !found->_non_existent();
      } catch (const CORBA::SystemException&) {
        return false;
      }
    });
    return found._retn();
  }

  static int warnings(const Process& p) { return countLinesWith(p.err(), "still answers"); }

  const std::string name_ = rtcName("GreeterProvider0");
};

TEST_F(NameClaim, ASecondHolderWarnsAndNeitherExitTakesTheOthersName)
{
  Process& first = start("first");
  CORBA::Object_var a = waitForHolder(CORBA::Object::_nil());
  ASSERT_FALSE(CORBA::is_nil(a.in()));
  EXPECT_EQ(warnings(first), 0) << first.err();

  Process& second = start("second");
  CORBA::Object_var b = waitForHolder(a.in());
  ASSERT_FALSE(CORBA::is_nil(b.in()));
  EXPECT_TRUE(waitFor([&] { return warnings(second) == 1; })) << second.err();
  EXPECT_EQ(countLinesWith(second.err(), name_), 1) << second.err();

  // The earlier holder ends: the name stays with the later one.
  EXPECT_EQ(first.stop(SIGTERM), 0) << first.err();
  CORBA::Object_var now = names_->resolve(name_);
  ASSERT_FALSE(CORBA::is_nil(now.in()));
  EXPECT_TRUE(now->_is_equivalent(b.in()));
  RTC::RTObject_var rtc = RTC::RTObject::_narrow(now.in());
  RTC::ComponentProfile_var cp = rtc->get_component_profile();
  EXPECT_EQ(std::string(cp->instance_name), "GreeterProvider0");

  // The holder ends: its own name goes.
  EXPECT_EQ(second.stop(SIGTERM), 0) << second.err();
  EXPECT_FALSE(names_->bound(name_));
}

TEST_F(NameClaim, AStaleEntryOfAKilledProcessIsTakenWithoutAWarning)
{
  Process& first = start("first");
  CORBA::Object_var a = waitForHolder(CORBA::Object::_nil());
  ASSERT_FALSE(CORBA::is_nil(a.in()));
  first.signal(SIGKILL);
  first.wait();
  ASSERT_TRUE(names_->bound(name_));

  Process& second = start("second");
  CORBA::Object_var b = waitForHolder(a.in());
  ASSERT_FALSE(CORBA::is_nil(b.in()));
  EXPECT_EQ(warnings(second), 0) << second.err();
  EXPECT_EQ(second.stop(SIGTERM), 0) << second.err();
  EXPECT_FALSE(names_->bound(name_));
}
