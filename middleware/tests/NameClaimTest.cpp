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

class NameClaim : public ManagerTest {
 protected:
  Process& start(const std::string& log) { return ManagerTest::start("GreeterProviderComp", namingArgs(), log); }

  // The object bound under the name once it is one that answers and is not
  // `other`.
  CORBA::Object_ptr waitForHolder(CORBA::Object_ptr other) {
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

TEST_F(NameClaim, ASecondComponentRefusesANameALiveOneHoldsAndTheHolderKeepsIt) {
  Process& first = start("first");
  CORBA::Object_var a = waitForHolder(CORBA::Object::_nil());
  ASSERT_FALSE(CORBA::is_nil(a.in()));

  // The second one is not created: it says who holds the name and how to
  // pick another, and its program ends.
  Process& second = start("second");
  EXPECT_NE(second.wait(), 0) << second.err();
  EXPECT_EQ(countLinesWith(second.err(), "its name " + name_ + " on naming service " + names_->address() +
                                             " is held by GreeterProvider0 (type GreeterProvider), which still "
                                             "answers; give this one another instance name"),
            1)
      << second.err();
  EXPECT_EQ(warnings(first), 0) << first.err();
  CORBA::Object_var now = names_->resolve(name_);
  ASSERT_FALSE(CORBA::is_nil(now.in()));
  EXPECT_TRUE(now->_is_equivalent(a.in()));

  // The holder ends: its own name goes.
  EXPECT_EQ(first.stop(SIGTERM), 0) << first.err();
  EXPECT_FALSE(names_->bound(name_));
}

// omniNames serving `port` with its data in `dir` (kept over restarts).
std::unique_ptr<Process> namingOn(int port, const std::string& dir, bool fresh) {
  std::vector<std::string> args;
  if (fresh) {
    args = {"-start", std::to_string(port)};
  }
  args.insert(args.end(), {"-datadir", dir, "-errlog", dir + "/errlog", "-ORBendPoint",
                           "giop:tcp:127.0.0.1:" + std::to_string(port)});
  return std::make_unique<Process>("/usr/bin/omniNames", args, dir, dir + "/omniNames" + (fresh ? "1" : "2"));
}

CosNaming::NamingContext_ptr rootOn(int port) {
  try {
    const std::string uri = "corbaloc:iiop:127.0.0.1:" + std::to_string(port) + "/NameService";
    CORBA::Object_var obj = orb()->string_to_object(uri.c_str());
    return CosNaming::NamingContext::_narrow(obj.in());
  } catch (const CORBA::Exception&) {
    return CosNaming::NamingContext::_nil();
  }
}

// A manager whose naming service was unreachable at its start finds the
// name held by another live component once it reaches the service: it
// leaves the name to it and takes it once the holder has gone.
TEST_F(NameClaim, ANameHeldWhenTheServiceIsReachedIsBoundOnceItsHolderHasGone) {
  Process& holder = start("holder");
  CORBA::Object_var a = waitForHolder(CORBA::Object::_nil());
  ASSERT_FALSE(CORBA::is_nil(a.in()));

  // A second naming service whose data holds name_ -> the holder, down for now.
  const int port = freePort();
  const std::string data = dir_.dir("names2");
  {
    std::unique_ptr<Process> first = namingOn(port, data, true);
    CosNaming::NamingContext_var root;
    ASSERT_TRUE(waitFor([&] {
      root = rootOn(port);
      return !CORBA::is_nil(root.in());
    }));
    CosNaming::Name host = toName(hostName() + ".host_cxt");
    CosNaming::NamingContext_var cxt = root->bind_new_context(host);
    root->rebind(toName(name_), a.in());
    first->stop(SIGTERM);
  }

  Process& later = ManagerTest::start("GreeterProviderComp",
                                      {"-o", "corba.nameservers:127.0.0.1:" + std::to_string(port), "-o",
                                       "corba.endpoints:127.0.0.1", "-o", "naming.update.interval:0.2"},
                                      "later");
  ASSERT_TRUE(waitFor([&] { return later.err().find("cannot reach the naming service") != std::string::npos; }))
      << later.err();

  std::unique_ptr<Process> again = namingOn(port, data, false);
  EXPECT_TRUE(waitFor([&] {
    return countLinesWith(later.err(),
                          "is held by GreeterProvider0 (type GreeterProvider), "
                          "which still answers; not taken") == 1;
  })) << later.err();
  CosNaming::NamingContext_var root;
  ASSERT_TRUE(waitFor([&] {
    root = rootOn(port);
    return !CORBA::is_nil(root.in());
  }));
  CORBA::Object_var now = root->resolve(toName(name_));
  EXPECT_TRUE(now->_is_equivalent(a.in()));

  // The holder goes: the later component takes the name.
  EXPECT_EQ(holder.stop(SIGTERM), 0) << holder.err();
  EXPECT_TRUE(waitFor([&] {
    return countLinesWith(later.err(), name_ + " on naming service 127.0.0.1:" + std::to_string(port) +
                                           " is free now; registered") == 1;
  })) << later.err();
  now = root->resolve(toName(name_));
  RTC::RTObject_var rtc = RTC::RTObject::_narrow(now.in());
  ASSERT_FALSE(CORBA::is_nil(rtc.in()));
  EXPECT_FALSE(rtc->_non_existent());
  EXPECT_EQ(later.stop(SIGTERM), 0) << later.err();
  again->stop(SIGTERM);
}

TEST_F(NameClaim, AStaleEntryOfAKilledProcessIsTakenWithoutAWarning) {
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
