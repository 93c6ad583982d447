// Configuration of a component in an rtcd process, changed by a plain
// CORBA client through the SDO Configuration interface as RT tools do it,
// and by a peer that floods it.
#include "ManagerFixture.h"
#include "PeerFaults.h"

#include "Greeter.hh"
#include "RTC.hh"
#include "SDOPackage.hh"

#include <rtm/ConfigAdmin.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace mwtest;

namespace {
// Starts a component with bound parameters in its own rtcd process, changes it through its SDO
// Configuration object and compares each change with what the component itself reports. Each test
// calls startProbe first, which fills the fixture's references. Changes then go through conf_,
// while ask() reads back over the component's Greeter port the variables as they are, the
// variables after an update, or the snapshot of the last onExecute. That split lets a test tell a
// value stored in a set from one that has reached a variable. Refusals are checked as exceptions
// or false results, and the flood tests also watch the process's memory.
SDOPackage::ConfigurationSet makeSet(const char* id,
                                     std::initializer_list<std::pair<const char*, const char*>> values) {
  SDOPackage::ConfigurationSet s;
  // A CORBA string member takes ownership of a char* assigned to it, so it is handed a fresh copy
  // from string_dup.
  s.id = CORBA::string_dup(id);
  s.description = CORBA::string_dup("");
  // The length has to be set before the elements are indexed; access beyond length() is undefined
  // in the C++ mapping.
  s.configuration_data.length(static_cast<CORBA::ULong>(values.size()));
  CORBA::ULong i = 0;
  for (const auto& v : values) {
    s.configuration_data[i].name = CORBA::string_dup(v.first);
    // Inserting a const char* stores a copy as a CORBA string, so numbers travel as text:
    // {"count", "9"} arrives as the string "9".
    s.configuration_data[i].value <<= v.second;
    ++i;
  }
  return s;
}

// Wraps a string in the Any that set_configuration_parameter takes. The insertion copies the
// characters, so s need not outlive the call.
CORBA::Any text(const char* s) {
  CORBA::Any a;
  a <<= s;
  return a;
}
}  // namespace

// Holds one probe process and the references into it: the component, its Greeter provider and its
// Configuration object. They stay nil until startProbe has run, so neither ask() nor conf_ can be
// used before it.
class ConfigEndToEnd : public ManagerTest {
 protected:
  // rtcd with the probe, extra -o settings given as "key:value".
  void startProbe(const std::vector<std::string>& settings) {
    std::vector<std::string> args = managerArgs("ConfigProbe.so", "ConfigProbe");
    // At 200 Hz an active component runs onExecute about every 5 ms, so a change shows up in the
    // "executed" answer soon after it was made.
    args.insert(args.end(), {"-o", "exec_cxt.periodic.rate:200"});
    for (const std::string& s : settings) {
      args.push_back("-o");
      args.push_back(s);
    }
    // Only the address is kept, so the Process that start() returns has to stay in place for the
    // whole test.
    manager_ = &start("rtcd", args, "probe");
    rtc_ = waitForComponent(*names_, rtcName("ConfigProbe0"));
    // ASSERT macros leave the function with a plain return, which is why this helper has to return
    // void.
    ASSERT_FALSE(CORBA::is_nil(rtc_.in())) << manager_->err();
    RTC::PortService_var port = findPort(rtc_.in(), "probe");
    ASSERT_FALSE(CORBA::is_nil(port.in()));
    RTC::ConnectorProfile prof;
    prof.name = CORBA::string_dup("probe");
    prof.connector_id = CORBA::string_dup("");
    // The probe port is the only member of this connection. connect() takes the profile as an
    // inout argument, and the provider's reference comes back in its properties.
    prof.ports.length(1);
    // The sequence element releases the reference it holds, so it needs one of its own besides
    // that of port.
    prof.ports[0] = RTC::PortService::_duplicate(port.in());
    ASSERT_EQ(port->connect(prof), RTC::RTC_OK);
    // The key is made of the type and instance names that ConfigProbe passes to registerProvider,
    // "Greeter" and "probe"; a rename there has to be followed here.
    std::string ior = findString(prof.properties, "port.Greeter.probe");
    ASSERT_FALSE(ior.empty());
    CORBA::Object_var obj = orb()->string_to_object(ior.c_str());
    probe_ = Greeter::_narrow(obj.in());
    conf_ = rtc_->get_configuration();
    ASSERT_FALSE(CORBA::is_nil(conf_.in()));
  }

  // Sends one of the keywords that ConfigProbe::answer knows. The returned string belongs to the
  // caller, and the String_var frees it once the std::string copy is made.
  std::string ask(const char* what) {
    CORBA::String_var s = probe_->greet(what);
    return s.in();
  }

  // Waits until an onExecute after the change has seen `want`.
  bool executedSees(const std::string& want) {
    // Polls, because the cycle that picks up a change comes in its own time. The whole line is
    // compared, so all four parameters have to match within one snapshot.
    return waitFor([&] { return ask("executed") == want; });
  }

  Process* manager_ = nullptr;
  RTC::RTObject_var rtc_;
  Greeter_var probe_;
  SDOPackage::Configuration_var conf_;
};

TEST_F(ConfigEndToEnd, ValuesFromTheOptionsTheSpecAndTheDefaults) {
  // The line expected below draws on four sources: count=7 from the type-wide option over the
  // profile's 1, gains from the option for instance ConfigProbe0, word=spec from the profile over
  // the bound "none", and enabled from its bound "false".
  startProbe({"Test.ConfigProbe.conf.default.count:7", "Test.ConfigProbe0.conf.default.gains:0.5, 4",
              "Test.ConfigProbe.conf.fast.count:50"});
  // Type and instance settings over the spec's defaults over the bound ones.
  EXPECT_EQ(ask("held"), "word=spec count=7 gains=0.5,4 enabled=no");

  SDOPackage::ConfigurationSetList_var sets = conf_->get_configuration_sets();
  std::vector<std::string> ids;
  for (CORBA::ULong i = 0; i < sets->length(); ++i) {
    ids.push_back(static_cast<const char*>(sets[i].id));
  }
  // The set fast exists only because one option names a parameter in it. The profile's __widget__
  // and __constraints__ groups must not appear in this list.
  EXPECT_EQ(ids, (std::vector<std::string>{"default", "fast"}));
  // Every bound parameter is listed in the default set.
  SDOPackage::ConfigurationSet_var def = conf_->get_configuration_set("default");
  EXPECT_EQ(findString(def->configuration_data, "word"), "spec");
  // A set keeps the configured text, not the converted value: "false" where the component prints
  // no, and "0.5, 4" with its space where it prints 0.5,4.
  EXPECT_EQ(findString(def->configuration_data, "enabled"), "false");
  EXPECT_EQ(findString(def->configuration_data, "gains"), "0.5, 4");
  // Hidden sets stay properties of the component.
  RTC::ComponentProfile_var cp = rtc_->get_component_profile();
  EXPECT_EQ(findString(cp->properties, "conf.__widget__.count"), "spin");
  EXPECT_EQ(findString(cp->properties, "conf.__constraints__.count"), "0<=x<=100");
}

TEST_F(ConfigEndToEnd, ASetParameterReachesTheVariableAtTheNextUpdate) {
  startProbe({});
  ASSERT_EQ(ask("held"), "word=spec count=1 gains=1,2 enabled=no");
  ASSERT_TRUE(conf_->set_configuration_parameter("count", text("12")));
  CORBA::Any_var now = conf_->get_configuration_parameter_value("count");
  const char* s = nullptr;
  // The extracted pointer refers to memory inside the Any, so now has to outlive s.
  ASSERT_TRUE(now.in() >>= s);
  EXPECT_STREQ(s, "12");
  // In the set at once, in the variable only after an update.
  EXPECT_EQ(ask("held"), "word=spec count=1 gains=1,2 enabled=no");
  EXPECT_EQ(ask("update"), "word=spec count=12 gains=1,2 enabled=no");
  // The first two entries come from the update that ran before the first question: word and count
  // are the parameters the profile sets. The second count is the change to 12. gains and enabled
  // still have their bound values and are not reported.
  EXPECT_EQ(ask("updates"), "default.word;default.count;default.count;");

  // A number or boolean in the any is taken as its text.
  CORBA::Any on;
  // A CORBA boolean may share its C++ type with other basic types, so the from_boolean wrapper
  // tells the Any which one is meant.
  on <<= CORBA::Any::from_boolean(true);
  ASSERT_TRUE(conf_->set_configuration_parameter("enabled", on));
  CORBA::Any n;
  // The cast selects the insertion operator for a CORBA long.
  n <<= static_cast<CORBA::Long>(13);
  ASSERT_TRUE(conf_->set_configuration_parameter("count", n));
  EXPECT_EQ(ask("update"), "word=spec count=13 gains=1,2 enabled=yes");

  // While active, the execution context's update before onExecute.
  ASSERT_EQ(activate(rtc_.in()), RTC::RTC_OK);
  // The snapshot is empty until the first onExecute, so this wait also proves that the component
  // is running before word is changed.
  ASSERT_TRUE(executedSees("word=spec count=13 gains=1,2 enabled=yes")) << ask("executed");
  ASSERT_TRUE(conf_->set_configuration_parameter("word", text("running")));
  // Nobody asks for "update" here, so the new word can only have arrived through the execution
  // context.
  EXPECT_TRUE(executedSees("word=running count=13 gains=1,2 enabled=yes")) << ask("executed");
  SDOPackage::NVList_var values = conf_->get_configuration_parameter_values();
  EXPECT_EQ(findString(values.in(), "word"), "running");
}

TEST_F(ConfigEndToEnd, AnAddedSetActivatedAsAToolDoes) {
  startProbe({});
  ASSERT_EQ(activate(rtc_.in()), RTC::RTC_OK);
  ASSERT_TRUE(executedSees("word=spec count=1 gains=1,2 enabled=no")) << ask("executed");

  ASSERT_TRUE(conf_->add_configuration_set(makeSet("tuned", {{"word", "tuned"}, {"gains", "3,4,5"}})));
  // Added, not yet active: the component keeps its values.
  EXPECT_TRUE(conf_->set_configuration_set_values(makeSet("tuned", {{"count", "9"}})));
  SDOPackage::ConfigurationSet_var tuned = conf_->get_configuration_set("tuned");
  EXPECT_EQ(findString(tuned->configuration_data, "count"), "9");
  EXPECT_EQ(findString(tuned->configuration_data, "word"), "tuned");

  ASSERT_TRUE(conf_->activate_configuration_set("tuned"));
  SDOPackage::ConfigurationSet_var active = conf_->get_active_configuration_set();
  EXPECT_STREQ(active->id, "tuned");
  // word, count and gains come from tuned. The set has no enabled, which still reads no.
  EXPECT_TRUE(executedSees("word=tuned count=9 gains=3,4,5 enabled=no")) << ask("executed");

  // New values of the active set, then back to the default set.
  ASSERT_TRUE(conf_->set_configuration_set_values(makeSet("tuned", {{"word", ""}})));
  EXPECT_TRUE(executedSees("word= count=9 gains=3,4,5 enabled=no")) << ask("executed");
  EXPECT_FALSE(conf_->remove_configuration_set("tuned"));  // active
  // The active set cannot be removed, so another one has to take its place first. The edits went
  // to tuned alone, hence default still gives word=spec and count=1.
  ASSERT_TRUE(conf_->activate_configuration_set("default"));
  EXPECT_TRUE(executedSees("word=spec count=1 gains=1,2 enabled=no")) << ask("executed");
  EXPECT_TRUE(conf_->remove_configuration_set("tuned"));
  EXPECT_THROW(conf_->get_configuration_set("tuned"), SDOPackage::InternalError);
}

// Refusals take different forms that a client has to tell apart. Bad names and values throw
// InvalidParameter, adding or removing the default set returns false, and reading an unknown set
// throws InternalError.
TEST_F(ConfigEndToEnd, RefusalsOnTheWire) {
  startProbe({});
  struct ParamCase {
    const char* name;
    const char* value;
  };
  // nosuch fails as a name, the cases after it as values, which have to convert to the bound
  // variable's type: many is no int, 1,,2 has a gap in a list of doubles, and perhaps is no
  // boolean.
  for (const ParamCase& c : {ParamCase{"", "1"}, ParamCase{"nosuch", "1"}, ParamCase{"count", "many"},
                             ParamCase{"gains", "1,,2"}, ParamCase{"enabled", "perhaps"}}) {
    EXPECT_THROW(conf_->set_configuration_parameter(c.name, text(c.value)), SDOPackage::InvalidParameter)
        << c.name << "=" << c.value;
  }
  CORBA::Any fraction;
  // A number is taken as its text, and 1.5 does not convert to the int behind count.
  fraction <<= static_cast<CORBA::Double>(1.5);
  EXPECT_THROW(conf_->set_configuration_parameter("count", fraction), SDOPackage::InvalidParameter);
  CORBA::Any list;
  // A sequence is refused even for word, the parameter bound to a string.
  list <<= SDOPackage::StringList();
  EXPECT_THROW(conf_->set_configuration_parameter("word", list), SDOPackage::InvalidParameter);
  EXPECT_THROW(conf_->get_configuration_parameter_value("nosuch"), SDOPackage::InvalidParameter);

  // __widget__ does exist among the component's properties, yet these two calls treat it like an
  // unknown set.
  for (const char* id : {"", "nosuch", "__widget__"}) {
    EXPECT_THROW(conf_->activate_configuration_set(id), SDOPackage::InvalidParameter) << id;
    EXPECT_THROW(conf_->set_configuration_set_values(makeSet(id, {{"count", "2"}})), SDOPackage::InvalidParameter)
        << id;
  }
  // A dot separates the levels of a property key such as conf.default.count, so a.b cannot be one
  // set name; __mine__ has the form of the hidden sets.
  for (const char* id : {"", "a.b", "__mine__"}) {
    EXPECT_THROW(conf_->add_configuration_set(makeSet(id, {})), SDOPackage::InvalidParameter) << id;
  }
  // The values are checked before the set is stored, so bad must not be left behind; the count of
  // sets below stays at 1.
  EXPECT_THROW(conf_->add_configuration_set(makeSet("bad", {{"count", "x"}})), SDOPackage::InvalidParameter);
  EXPECT_FALSE(conf_->add_configuration_set(makeSet("default", {})));
  EXPECT_FALSE(conf_->remove_configuration_set("default"));
  EXPECT_THROW(conf_->remove_configuration_set("nosuch"), SDOPackage::InvalidParameter);
  EXPECT_THROW(conf_->get_configuration_set("nosuch"), SDOPackage::InternalError);
  // Nothing of that reached the component or its sets.
  EXPECT_EQ(ask("update"), "word=spec count=1 gains=1,2 enabled=no");
  SDOPackage::ConfigurationSetList_var sets = conf_->get_configuration_sets();
  EXPECT_EQ(sets->length(), 1u);
  SDOPackage::ParameterList_var params = conf_->get_configuration_parameters();
  // This list stays empty although four parameters are bound; their values are read through the
  // other calls.
  EXPECT_EQ(params->length(), 0u);
}

// Profiles are written through the Configuration object and read back from the component, so both
// interfaces have to work on the same data.
TEST_F(ConfigEndToEnd, ProfilesAndOrganizations) {
  startProbe({});
  SDOPackage::DeviceProfile dev;
  dev.device_type = CORBA::string_dup("arm");
  dev.manufacturer = CORBA::string_dup("Corvena");
  dev.model = CORBA::string_dup("probe");
  dev.version = CORBA::string_dup("2");
  dev.properties.length(1);
  dev.properties[0].name = CORBA::string_dup("axes");
  dev.properties[0].value <<= "6";
  ASSERT_TRUE(conf_->set_device_profile(dev));
  SDOPackage::DeviceProfile_var got = rtc_->get_device_profile();
  EXPECT_STREQ(got->model, "probe");
  EXPECT_EQ(findString(got->properties, "axes"), "6");

  SDOPackage::ServiceProfile sp;
  sp.id = CORBA::string_dup("svc1");
  sp.interface_type = CORBA::string_dup("IDL:Example:1.0");
  // An object reference may be nil on the wire, unlike a string, and the service itself plays no
  // part in this test.
  sp.service = SDOPackage::SDOService::_nil();
  EXPECT_THROW(
      {
        SDOPackage::ServiceProfile empty;
        empty.id = CORBA::string_dup("");
        empty.interface_type = CORBA::string_dup("");
        empty.service = SDOPackage::SDOService::_nil();
        conf_->add_service_profile(empty);
      },
      SDOPackage::InvalidParameter);
  ASSERT_TRUE(conf_->add_service_profile(sp));
  SDOPackage::ServiceProfileList_var list = rtc_->get_service_profiles();
  ASSERT_EQ(list->length(), 1u);
  SDOPackage::ServiceProfile_var one = rtc_->get_service_profile("svc1");
  EXPECT_STREQ(one->interface_type, "IDL:Example:1.0");
  EXPECT_TRUE(conf_->remove_service_profile("svc1"));
  // The id is gone after the first removal, so a repeated one is an error and not a silent
  // success.
  EXPECT_THROW(conf_->remove_service_profile("svc1"), SDOPackage::InvalidParameter);
  EXPECT_THROW(rtc_->get_service_profile("svc1"), SDOPackage::InvalidParameter);

  EXPECT_THROW(conf_->add_organization(SDOPackage::Organization::_nil()), SDOPackage::InvalidParameter);
  EXPECT_THROW(conf_->remove_organization("none"), SDOPackage::InvalidParameter);
  SDOPackage::OrganizationList_var orgs = rtc_->get_organizations();
  EXPECT_EQ(orgs->length(), 0u);
}

namespace {
// True when the call was refused with InvalidParameter.
template <class F>
bool refused(F f) {
  // Only InvalidParameter counts as a refusal. Another exception, such as a timeout or a lost
  // connection, passes through and fails the test.
  try {
    f();
  } catch (const SDOPackage::InvalidParameter&) {
    return true;
  }
  return false;
}
}  // namespace

// A peer adding sets without end: the sets stop at their bounds (count,
// bytes per value, bytes in all), the component's memory stays where it
// was, and it still answers; a tool's copy of the active set under a new
// id fits once room is made.
TEST_F(ConfigEndToEnd, AFloodOfSetsStopsAtTheBoundsAndTheComponentStillAnswers) {
  startProbe({});
  // Limits calls through this reference to 10000 ms, so a component that no longer answers fails
  // the test instead of hanging it.
  omniORB::setClientCallTimeout(conf_.in(), 10000);
  const long before = rssKiB(manager_->pid());
  // Without a real first reading the growth computed further down would mean nothing.
  ASSERT_GT(before, 0);

  // One value of 4000 bytes is small enough to be accepted, but 300 of them would come to about
  // 1.2 MB.
  const std::string kilobytes(4000, 'k');
  int added = 0;
  int refusedAdds = 0;
  for (int i = 0; i < 300; ++i) {
    const std::string id = "flood" + std::to_string(i);
    if (refused([&] {
          // The ids are all new, so false is no valid outcome here: an add either returns true or
          // throws.
          EXPECT_TRUE(conf_->add_configuration_set(makeSet(id.c_str(), {{"word", kilobytes.c_str()}})));
        })) {
      ++refusedAdds;
    } else {
      ++added;
    }
  }
  EXPECT_GT(added, 0);
  // The default set takes one of the places, hence the + 1. The check is "at most" because the
  // bound on bytes in all may be reached before the bound on the count.
  EXPECT_LE(added + 1, static_cast<int>(RTC::ConfigAdmin::maxConfigurationSets));
  EXPECT_EQ(added + refusedAdds, 300);

  // 300 KB values are refused whatever room is left.
  const std::string large(300 * 1024, 'L');
  for (int i = 0; i < 300; ++i) {
    const std::string id = "large" + std::to_string(i);
    EXPECT_TRUE(refused([&] { conf_->add_configuration_set(makeSet(id.c_str(), {{"word", large.c_str()}})); })) << i;
  }
  // The same value is also tried as an edit of an existing set and as a single parameter, so the
  // size limit is checked on all three ways in.
  EXPECT_TRUE(refused([&] { conf_->set_configuration_set_values(makeSet("default", {{"word", large.c_str()}})); }));
  EXPECT_TRUE(refused([&] { conf_->set_configuration_parameter("word", text(large.c_str())); }));
  // The loop alone sent 300 values of 300 KiB, about 88 MiB. Growth below 32 * 1024 KiB, or 32
  // MiB, shows that they were not kept.
  EXPECT_LT(rssKiB(manager_->pid()) - before, 32 * 1024);

  SDOPackage::ConfigurationSetList_var sets = conf_->get_configuration_sets();
  EXPECT_EQ(sets->length(), static_cast<CORBA::ULong>(added + 1));
  EXPECT_EQ(ask("update"), "word=spec count=1 gains=1,2 enabled=no");

  // Room again: a tool copies the active set under an id of its own and activates it.
  for (int i = 0; i < added; ++i) {
    // Relies on the accepted ids being an unbroken run from flood0: with added = 3 it removes
    // flood0, flood1 and flood2. An id missing from that run would end the test here.
    ASSERT_TRUE(conf_->remove_configuration_set(("flood" + std::to_string(i)).c_str()));
  }
  SDOPackage::ConfigurationSet_var copy = conf_->get_active_configuration_set();
  copy->id = CORBA::string_dup("Tool_copy-2");
  for (CORBA::ULong i = 0; i < copy->configuration_data.length(); ++i) {
    if (std::string(copy->configuration_data[i].name) == "count") {
      // Only count is changed; the other parameters go back as they were read, so a set taken from
      // the component has to be acceptable to it again.
      copy->configuration_data[i].value <<= "5";
    }
  }
  ASSERT_TRUE(conf_->add_configuration_set(copy.in()));
  ASSERT_TRUE(conf_->activate_configuration_set("Tool_copy-2"));
  // The component is never activated in this test, so no execution context applies the new set and
  // the update has to be asked for.
  EXPECT_EQ(ask("update"), "word=spec count=5 gains=1,2 enabled=no");
}

// Set ids are letters, digits, '_' and '-'; a component that binds its
// parameters takes only those it declares.
TEST_F(ConfigEndToEnd, SetIdsAndUndeclaredParametersAreRefused) {
  startProbe({"Test.ConfigProbe.conf.extra.note:from the file"});
  // The fifth id ends in the two UTF-8 bytes of an accented e: only ASCII letters count as
  // letters.
  for (const char* id : {"a b", "semi;colon", "line\nbreak", "esc\x1b[2J", "caf\xc3\xa9", "slash/ed"}) {
    EXPECT_TRUE(refused([&] { conf_->add_configuration_set(makeSet(id, {{"count", "2"}})); })) << id;
  }
  // Tries both sides of the limit: one character more than maxNameLength is refused, exactly
  // maxNameLength is accepted.
  const std::string longest(RTC::ConfigAdmin::maxNameLength, 'i');
  EXPECT_TRUE(refused([&] { conf_->add_configuration_set(makeSet((longest + "i").c_str(), {})); }));
  EXPECT_TRUE(conf_->add_configuration_set(makeSet(longest.c_str(), {{"count", "2"}})));

  EXPECT_TRUE(refused([&] { conf_->set_configuration_set_values(makeSet("default", {{"zzz", "1"}})); }));
  // One undeclared name refuses the whole set, although count=3 would be valid by itself.
  EXPECT_TRUE(refused([&] { conf_->add_configuration_set(makeSet("fresh", {{"count", "3"}, {"zzz", "1"}})); }));
  EXPECT_TRUE(refused([&] { conf_->set_configuration_parameter("zzz", text("1")); }));
  // A parameter the component's configuration gave a set stays settable there.
  EXPECT_TRUE(conf_->set_configuration_set_values(makeSet("extra", {{"note", "changed"}})));
  // The exception belongs to the set and not to the component: note can be changed in extra, where
  // the option put it, but not added to default.
  EXPECT_TRUE(refused([&] { conf_->set_configuration_set_values(makeSet("default", {{"note", "1"}})); }));
  SDOPackage::ConfigurationSet_var def = conf_->get_configuration_set("default");
  bool found = false;
  findString(def->configuration_data, "zzz", &found);
  EXPECT_FALSE(found);
  EXPECT_FALSE(conf_->add_configuration_set(makeSet("default", {})));
}

// Service profiles and organizations a peer adds are bounded too.
TEST_F(ConfigEndToEnd, ServiceProfilesAndOrganizationsStopAtTheirBounds) {
  startProbe({});
  // Builds a profile whose size is governed by a single property, so the callers can aim at either
  // side of the size limit.
  auto profile = [](const std::string& id, std::size_t propertyBytes) {
    SDOPackage::ServiceProfile sp;
    sp.id = CORBA::string_dup(id.c_str());
    sp.interface_type = CORBA::string_dup("IDL:Example:1.0");
    sp.service = SDOPackage::SDOService::_nil();
    sp.properties.length(1);
    sp.properties[0].name = CORBA::string_dup("note");
    // The Any copies the text within this statement, before the temporary string is destroyed.
    sp.properties[0].value <<= std::string(propertyBytes, 'p').c_str();
    return sp;
  };
  const long before = rssKiB(manager_->pid());
  // Refused while the list is still empty, so this is the limit on one profile and not the one on
  // their number. The 7000 bytes used below are accepted.
  EXPECT_TRUE(refused([&] { conf_->add_service_profile(profile("big", 9000)); }));
  int added = 0;
  for (int i = 0; i < 200; ++i) {
    if (!refused([&] { conf_->add_service_profile(profile("svc" + std::to_string(i), 7000)); })) {
      ++added;
    }
  }
  EXPECT_EQ(added, 64);
  // A profile of an id already there is replaced, full or not.
  EXPECT_TRUE(conf_->add_service_profile(profile("svc3", 10)));
  SDOPackage::ServiceProfileList_var list = rtc_->get_service_profiles();
  EXPECT_EQ(list->length(), 64u);

  // _unchecked_narrow does not ask the object for its type, so the component's reference can serve
  // as an organization where _narrow would give nil.
  SDOPackage::Organization_var org = SDOPackage::Organization::_unchecked_narrow(rtc_.in());
  int organizations = 0;
  for (int i = 0; i < 200; ++i) {
    // The same reference is added each time and repeats are not merged, so the bound counts
    // entries and not distinct organizations.
    if (!refused([&] { conf_->add_organization(org.in()); })) {
      ++organizations;
    }
  }
  EXPECT_EQ(organizations, 64);
  // The 64 profiles kept hold about 64 * 7000 = 448000 bytes of text, far below the 16 MiB of
  // growth allowed.
  EXPECT_LT(rssKiB(manager_->pid()) - before, 16 * 1024);
  SDOPackage::OrganizationList_var orgs = rtc_->get_organizations();
  EXPECT_EQ(orgs->length(), 64u);
}
