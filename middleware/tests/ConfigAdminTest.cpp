// Configuration sets and bound parameters in one process: conversions,
// deferred updates, set management and its bounds, hidden sets, listeners
// and threads.
#include <coil/stringutil.h>
#include <rtm/ConfigAdmin.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <locale>
#include <mutex>
#include <sstream>
#include <thread>

namespace {
// Properties as rtc.conf lines would give them.
coil::Properties loaded(const std::string& text) {
  // The text goes through load() so that names such as conf.default.count become nested nodes, the
  // form the admin is built on.
  coil::Properties p;
  std::istringstream in(text);
  p.load(in);
  return p;
}

// The id becomes the name of the root node, and the admin takes that name as the set to act on. So
// setOf("fast", {{"count", "8"}}) means "count=8 for the set fast".
coil::Properties setOf(const char* id, std::initializer_list<std::pair<const char*, const char*>> values) {
  coil::Properties s(id, "");
  for (const auto& v : values) {
    s.setProperty(v.first, v.second);
  }
  return s;
}
}  // namespace

// --- conversions --------------------------------------------------------

struct ConvCase {
  const char* text;
  bool ok;
  // Values of each tested type are compared as double, which holds every number used in these
  // cases exactly, 4294967295 and -2147483649 included.
  double value;  // expected value when ok
};

template <typename T>
void checkConversions(const char* type, std::initializer_list<ConvCase> cases) {
  for (const ConvCase& c : cases) {
    // 77 is not the expected value of any case. A conversion that reports success without writing
    // is therefore caught, and so is one that fails after it has already written.
    T v = static_cast<T>(77);
    bool ok = coil::stringTo(v, c.text);
    EXPECT_EQ(ok, c.ok) << type << " '" << c.text << "'";
    if (c.ok) {
      EXPECT_EQ(static_cast<double>(v), c.value) << type << " '" << c.text << "'";
    } else {
      EXPECT_EQ(v, static_cast<T>(77)) << type << " '" << c.text << "' changed the value";
    }
  }
}

TEST(StringTo, NumbersReadTheWholeTextAndFitTheType) {
  // Blanks around a number are ignored and 0x is read as hexadecimal, but the rest of the text
  // must be used up: "42x" fails instead of giving 42. 99999999999 is refused because it does not
  // fit an int of 32 bits.
  checkConversions<int>("int", {{"42", true, 42},
                                {" -7 ", true, -7},
                                {"0x10", true, 16},
                                {"42x", false, 0},
                                {"", false, 0},
                                {"4.5", false, 0},
                                {"99999999999", false, 0}});
  // -2147483649 is one below the smallest 32-bit int, so this case holds where long is wider than
  // 32 bits. An exponent is accepted for double further down but not for an integer type.
  checkConversions<long>("long", {{"-2147483649", true, -2147483649.0}, {"1e3", false, 0}});
  // 4294967295 is 2^32 - 1, the largest value of a 32-bit unsigned. One more is refused, and "-1"
  // must fail instead of wrapping round to that same maximum.
  checkConversions<unsigned>("unsigned",
                             {{"4294967295", true, 4294967295.0}, {"-1", false, 0}, {"4294967296", false, 0}});
  checkConversions<double>("double", {{"2.5", true, 2.5},
                                      {"1e3", true, 1000},
                                      {" -0.25\t", true, -0.25},
                                      {"3,5", false, 0},
                                      {"abc", false, 0},
                                      {"1.5.2", false, 0}});
}

TEST(StringTo, NumbersIgnoreADecimalCommaLocale) {
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  // The locale object takes ownership of the facet through its reference count, which is why the
  // new Comma has no matching delete.
  std::locale old = std::locale::global(std::locale(std::locale::classic(), new Comma));
  // The new global locale has no name, and what installing such a locale does to the C locale is
  // left to the implementation. Setting LC_NUMERIC here makes the C++ locale the one thing that
  // differs.
  std::setlocale(LC_NUMERIC, "C");
  double d = 0;
  bool dot = coil::stringTo(d, "2.5");
  double c = 0;
  bool comma = coil::stringTo(c, "2,5");
  // A stream takes the global locale when it is constructed, so the probe has to be created before
  // the old locale is put back. It shows that the comma was really in force during the two
  // conversions.
  std::ostringstream probe;
  probe << 2.5;
  // The old locale returns before the first assertion. ASSERT_EQ leaves the test on failure, and
  // leaving earlier would keep the decimal comma for the tests that run afterwards.
  std::locale::global(old);
  ASSERT_EQ(probe.str(), "2,5") << "the global locale did not take";
  EXPECT_TRUE(dot);
  EXPECT_EQ(d, 2.5);
  EXPECT_FALSE(comma);
  EXPECT_EQ(coil::otos(2.5), "2.5");
}

TEST(StringTo, BooleansStringsAndLists) {
  struct BoolCase {
    const char* text;
    bool ok;
    bool value;
  };
  for (const BoolCase& c : {BoolCase{"true", true, true}, BoolCase{"YES", true, true}, BoolCase{" on ", true, true},
                            BoolCase{"1", true, true}, BoolCase{"False", true, false}, BoolCase{"off", true, false},
                            BoolCase{"0", true, false}, BoolCase{"maybe", false, false}, BoolCase{"", false, false}}) {
    // Starting from the opposite of the expected value means that a conversion which returns true
    // without writing cannot pass by chance.
    bool v = !c.value;
    EXPECT_EQ(coil::stringTo(v, c.text), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }

  std::string s = "old";
  // Strings are taken as they stand. The blanks that are skipped around numbers and booleans are
  // part of the value here.
  EXPECT_TRUE(coil::stringTo(s, " two words "));
  EXPECT_EQ(s, " two words ");

  struct ListCase {
    const char* text;
    bool ok;
    std::vector<double> value;
  };
  // Empty text is a valid list with no elements, yet an empty element between two commas refuses
  // the whole list. "1,x" fails as well, although its first element converts.
  for (const ListCase& c : {ListCase{"1, 2.5,3", true, {1, 2.5, 3}}, ListCase{"-4", true, {-4}}, ListCase{"", true, {}},
                            ListCase{"1,,2", false, {}}, ListCase{"1,x", false, {}}}) {
    // The 9 must survive a refused list. If elements were appended to the target one at a time,
    // "1,x" would leave a 1 behind.
    std::vector<double> v = {9};
    EXPECT_EQ(coil::stringTo(v, c.text), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.value : std::vector<double>{9}) << c.text;
  }
}

// --- binding and updates --------------------------------------------------

class Admin : public ::testing::Test {
 protected:
  // The two sets differ on purpose: "default" has no gains and "fast" has no name, so the tests
  // can see what happens to a bound parameter that a set leaves out. The names starting with two
  // underscores are hidden sets.
  Admin()
      : props(loaded("conf.default.count: 3\n"
                     "conf.default.name: spec\n"
                     "conf.fast.count: 9\n"
                     "conf.fast.gains: 0.5,1.5\n"
                     "conf.__widget__.count: spin\n"
                     "conf.__constraints__.count: 0<=x<=10\n")),
        admin(props.getNode("conf")) {}

  // The defaults given here differ from the values in conf.default (count 1 against 3, name "none"
  // against "spec"), so a test can tell which source a variable was filled from. A failing
  // ASSERT_TRUE leaves this helper but not the test that called it.
  void bindAll() {
    ASSERT_TRUE(admin.bindParameter("count", count, "1"));
    ASSERT_TRUE(admin.bindParameter("name", name, "none"));
    ASSERT_TRUE(admin.bindParameter("gains", gains, "1,2"));
    ASSERT_TRUE(admin.bindParameter("enabled", enabled, "true"));
    ASSERT_TRUE(admin.bindParameter("limit", limit, "100"));
    ASSERT_TRUE(admin.bindParameter("scale", scale, "1.5"));
    ASSERT_TRUE(admin.bindParameter("ticks", ticks, "5"));
  }

  // Members are constructed in the order of declaration, and admin is built from a node of props,
  // so props has to stay first. The tests also read props to see what the admin stored, which
  // works because both use the same tree.
  coil::Properties props;
  RTC::ConfigAdmin admin;
  int count = 0;
  std::string name;
  std::vector<double> gains;
  bool enabled = false;
  unsigned limit = 0;
  double scale = 0;
  long ticks = 0;
};

TEST_F(Admin, BindGivesTheDefaultNowAndTheActiveSetAtTheFirstUpdate) {
  bindAll();
  EXPECT_EQ(count, 1);
  EXPECT_EQ(name, "none");
  EXPECT_EQ(gains, (std::vector<double>{1, 2}));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(limit, 100u);
  EXPECT_EQ(scale, 1.5);
  EXPECT_EQ(ticks, 5);
  // Parameters the default set lacked are listed there with their default.
  EXPECT_EQ(props.getProperty("conf.default.enabled"), "true");
  // A value that the set already has wins over the bound default: count stays 3 and is not
  // overwritten with 1.
  EXPECT_EQ(props.getProperty("conf.default.count"), "3");

  ASSERT_TRUE(admin.activateConfigurationSet("default"));
  // Activation alone marks a change as pending. The variables move in update(), which also clears
  // the mark.
  EXPECT_TRUE(admin.isChanged());
  admin.update();
  EXPECT_FALSE(admin.isChanged());
  EXPECT_EQ(count, 3);
  EXPECT_EQ(name, "spec");
  EXPECT_EQ(gains, (std::vector<double>{1, 2}));
  // Just the parameters whose value moved are reported: count went from 1 to 3 and name from
  // "none" to "spec", while the other five already matched. The list is sorted so that the check
  // does not depend on its order.
  std::vector<std::string> changed = admin.changedParameters();
  std::sort(changed.begin(), changed.end());
  EXPECT_EQ(changed, (std::vector<std::string>{"count", "name"}));
}

TEST_F(Admin, RefusedBindings) {
  // An empty name, a null default and a default that does not convert are each refused. A refusal
  // leaves neither an entry nor a changed variable, so the same name can still be bound
  // afterwards.
  EXPECT_FALSE(admin.bindParameter("", count, "1"));
  EXPECT_FALSE(admin.bindParameter("count", count, nullptr));
  EXPECT_FALSE(admin.bindParameter("count", count, "one"));
  EXPECT_FALSE(admin.isExist("count"));
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(admin.bindParameter("count", count, "2"));
  int other = 0;
  // A name is bound to one variable at a time. The second attempt fails although its default is
  // valid, and the first binding stays.
  EXPECT_FALSE(admin.bindParameter("count", other, "4"));
  EXPECT_TRUE(admin.isExist("count"));
  EXPECT_TRUE(admin.unbindParameter("count"));
  EXPECT_FALSE(admin.isExist("count"));
}

TEST_F(Admin, ValuesReachTheVariableOnlyInUpdate) {
  bindAll();
  admin.activateConfigurationSet("default");
  admin.update();
  ASSERT_TRUE(admin.setConfigurationSetValues(setOf("default", {{"count", "5"}, {"gains", "3, 4"}})));
  EXPECT_EQ(props.getProperty("conf.default.count"), "5");  // in the set at once
  EXPECT_EQ(count, 3);                                      // not in the variable
  EXPECT_TRUE(admin.isChanged());
  admin.update();
  EXPECT_EQ(count, 5);
  EXPECT_EQ(gains, (std::vector<double>{3, 4}));
  // Nothing changed: update() leaves a variable the component wrote alone.
  count = 42;
  admin.update();
  EXPECT_EQ(count, 42);
}

TEST_F(Admin, AnotherSetTakesEffectWhenActivatedAndUpdated) {
  bindAll();
  admin.activateConfigurationSet("default");
  admin.update();
  // Values of a set that is not active change nothing.
  ASSERT_TRUE(admin.setConfigurationSetValues(setOf("fast", {{"count", "8"}})));
  // The 8 is already stored in "fast" at this point, but nothing is pending because "default" is
  // the active set. It shows up in count after the activation below.
  EXPECT_FALSE(admin.isChanged());
  admin.update();
  EXPECT_EQ(count, 3);

  ASSERT_TRUE(admin.activateConfigurationSet("fast"));
  // The active id changes at once while the variables lag behind until update(). Between the two
  // calls, count still holds the value of the previous set.
  EXPECT_STREQ(admin.getActiveId(), "fast");
  EXPECT_EQ(count, 3);
  admin.update();
  EXPECT_EQ(count, 8);
  EXPECT_EQ(gains, (std::vector<double>{0.5, 1.5}));
  EXPECT_EQ(name, "spec");  // not in "fast": kept

  admin.activateConfigurationSet("default");
  admin.update();
  EXPECT_EQ(count, 3);
  // This works because binding wrote the default "1,2" into the default set. Without that entry,
  // gains would keep the values from "fast", just as name was kept above.
  EXPECT_EQ(gains, (std::vector<double>{1, 2}));

  // update(set) applies a set at once, active or not; one parameter alone too.
  admin.update("fast", "gains");
  EXPECT_EQ(gains, (std::vector<double>{0.5, 1.5}));
  // "fast" holds count 8 by now, so a 3 here shows that the call for one parameter left the others
  // alone.
  EXPECT_EQ(count, 3);
  admin.update("fast");
  EXPECT_EQ(count, 8);
}

TEST_F(Admin, InvalidValuesAreRefusedAndChangeNothing) {
  bindAll();
  admin.activateConfigurationSet("default");
  admin.update();
  struct Case {
    const char* param;
    const char* value;
  };
  for (const Case& c : {Case{"count", "many"}, Case{"gains", "1,x"}, Case{"enabled", "perhaps"}, Case{"limit", "-3"},
                        Case{"scale", "1,5"}}) {
    // Each bad value travels with a good one. The name "changed" would be valid alone, so finding
    // "spec" afterwards shows that a call is taken as a whole or not at all.
    EXPECT_FALSE(admin.setConfigurationSetValues(setOf("default", {{"name", "changed"}, {c.param, c.value}})))
        << c.param << "=" << c.value;
    EXPECT_EQ(props.getProperty("conf.default.name"), "spec") << c.param;
    // The same holds for a new set: one bad value keeps the whole set out, and no empty set with
    // that id is left behind.
    EXPECT_FALSE(admin.addConfigurationSet(setOf("bad", {{c.param, c.value}}))) << c.param;
    EXPECT_FALSE(admin.haveConfig("bad"));
  }
  // A value that does not convert given in the properties themselves (as
  // rtc.conf might): the variable keeps its value.
  props.setProperty("conf.default.count", "lots");
  admin.activateConfigurationSet("default");
  admin.update();
  // The 3 dates from the first update. Neither the unreadable text nor the bound default of 1
  // replaces it.
  EXPECT_EQ(count, 3);
}

TEST_F(Admin, AnEmptyValueIsAValue) {
  bindAll();
  admin.activateConfigurationSet("default");
  admin.update();
  ASSERT_EQ(name, "spec");
  ASSERT_TRUE(admin.setConfigurationSetValues(setOf("default", {{"name", ""}})));
  admin.update();
  // If empty text were treated as a missing entry, name would still be "spec" here, as it is when
  // a set leaves the parameter out.
  EXPECT_EQ(name, "");
}

TEST_F(Admin, SetManagement) {
  bindAll();
  struct AddCase {
    const char* id;
    bool ok;
  };
  // Adding does not overwrite: "default" and "fast" are refused because they exist, and the count
  // of "fast" is still 9 below.
  for (const AddCase& c : {AddCase{"", false}, AddCase{"a.b", false}, AddCase{"__mine__", false},
                           AddCase{"default", false}, AddCase{"fast", false}, AddCase{"slow", true}}) {
    coil::Properties s = setOf(c.id, {{"count", "2"}});
    EXPECT_EQ(admin.addConfigurationSet(s), c.ok) << "'" << c.id << "'";
  }
  EXPECT_EQ(props.getProperty("conf.slow.count"), "2");
  EXPECT_EQ(props.getProperty("conf.fast.count"), "9");

  // Setting values does not create a set, so an unknown id is refused. A hidden set cannot be
  // altered this way either, even though it exists.
  EXPECT_FALSE(admin.setConfigurationSetValues(setOf("nosuch", {{"count", "2"}})));
  EXPECT_FALSE(admin.setConfigurationSetValues(setOf("__widget__", {{"count", "text"}})));
  EXPECT_EQ(props.getProperty("conf.__widget__.count"), "spin");

  struct ActivateCase {
    const char* id;
    bool ok;
  };
  // "slow" comes last because the check that follows and the removal cases further down need it to
  // be the active set.
  for (const ActivateCase& c : {ActivateCase{"", false}, ActivateCase{"nosuch", false},
                                ActivateCase{"__widget__", false}, ActivateCase{"slow", true}}) {
    EXPECT_EQ(admin.activateConfigurationSet(c.id), c.ok) << "'" << c.id << "'";
  }
  EXPECT_EQ(admin.activeId(), "slow");

  struct RemoveCase {
    const char* id;
    bool ok;
  };
  // The order matters here: "fast" can be removed once and is unknown the second time. "default"
  // is refused although it is not active at this point, and "slow" is refused because it is.
  for (const RemoveCase& c :
       {RemoveCase{"default", false}, RemoveCase{"slow", false} /* active */, RemoveCase{"nosuch", false},
        RemoveCase{"__constraints__", false}, RemoveCase{"fast", true}, RemoveCase{"fast", false}}) {
    EXPECT_EQ(admin.removeConfigurationSet(c.id), c.ok) << "'" << c.id << "'";
  }
  EXPECT_EQ(props.findNode("conf.fast"), nullptr);
  EXPECT_NE(props.findNode("conf.__constraints__"), nullptr);
}

TEST_F(Admin, HiddenSetsAreKeptButNotListed) {
  std::vector<std::string> listed;
  for (const coil::Properties& s : admin.configurationSets()) {
    listed.push_back(s.getName());
  }
  EXPECT_EQ(listed, (std::vector<std::string>{"default", "fast"}));
  EXPECT_EQ(admin.configurationSets(true).size(), 4u);
  EXPECT_EQ(admin.getConfigurationSets().size(), 4u);
  EXPECT_EQ(admin.getConfigurationSet("fast").getProperty("count"), "9");
  // An unknown id gives a set without values, so a caller who has to tell it from an existing
  // empty set should ask haveConfig() first.
  EXPECT_EQ(admin.getConfigurationSet("nosuch").getLeaf().size(), 0u);
  // "default" counts as active before any set has been activated.
  EXPECT_EQ(admin.getActiveConfigurationSet().getName(), "default");
}

// --- listeners ------------------------------------------------------------

namespace {
// All listeners of a test write into one list, so the order of events of different kinds can be
// compared as well as their number.
struct Recorder {
  std::vector<std::string> events;
  void param(const char* set, const char* name) { events.push_back(std::string("param ") + set + "." + name); }
  // The count is part of the text so that a test can see which values the event carried, as in
  // "set default 7".
  void set(const coil::Properties& s) { events.push_back("set " + s.getName() + " " + s.getProperty("count")); }
  void name(const char* n) { events.push_back(std::string("name ") + n); }
};

// The listener keeps a reference, so the Recorder has to be alive whenever the admin raises an
// event.
struct ParamL : RTC::ConfigurationParamListener {
  Recorder& r;
  explicit ParamL(Recorder& rec) : r(rec) {}
  void operator()(const char* s, const char* p) override { r.param(s, p); }
};
// The tag tells apart two listeners of this one type that are registered for different events,
// such as "set" and "add".
struct SetL : RTC::ConfigurationSetListener {
  Recorder& r;
  const char* tag;
  SetL(Recorder& rec, const char* t) : r(rec), tag(t) {}
  void operator()(const coil::Properties& s) override { r.events.push_back(std::string(tag) + " " + s.getName()); }
};
struct NameL : RTC::ConfigurationSetNameListener {
  Recorder& r;
  const char* tag;
  NameL(Recorder& rec, const char* t) : r(rec), tag(t) {}
  void operator()(const char* n) override { r.events.push_back(std::string(tag) + " " + n); }
};
}  // namespace

TEST_F(Admin, ListenersHearEachKindOfChange) {
  bindAll();
  Recorder rec;
  admin.addConfigurationParamListener(RTC::ON_UPDATE_CONFIG_PARAM, new ParamL(rec));
  admin.addConfigurationSetListener(RTC::ON_SET_CONFIG_SET, new SetL(rec, "set"));
  admin.addConfigurationSetListener(RTC::ON_ADD_CONFIG_SET, new SetL(rec, "add"));
  admin.addConfigurationSetNameListener(RTC::ON_ACTIVATE_CONFIG_SET, new NameL(rec, "activate"));
  admin.addConfigurationSetNameListener(RTC::ON_REMOVE_CONFIG_SET, new NameL(rec, "remove"));

  admin.activateConfigurationSet("default");
  admin.update();
  admin.setConfigurationSetValues(setOf("default", {{"count", "4"}}));
  admin.update();
  admin.update();  // nothing new
  admin.addConfigurationSet(setOf("extra", {{"count", "6"}}));
  admin.setConfigurationSetValues(setOf("default", {{"count", "bad"}}));  // refused: no event
  admin.removeConfigurationSet("extra");
  // The first update reports count and name, the two that differ from their bound defaults. "set
  // default" is raised when the values are stored, and its "param default.count" follows with the
  // next update. The third update and the refused value add nothing.
  std::vector<std::string> want = {"activate default",    "param default.count", "param default.name", "set default",
                                   "param default.count", "add extra",           "remove extra"};
  EXPECT_EQ(rec.events, want);
}

TEST_F(Admin, MemberFunctionListenersAndRemoval) {
  bindAll();
  Recorder rec;
  RTC::ConfigurationParamListener* l = new RTC::ConfigurationParamListenerFunc<Recorder>(rec, &Recorder::param);
  // With true as the last argument the admin takes over the listener and deletes it on removal, so
  // l must not be used after that call.
  admin.addConfigurationParamListener(RTC::ON_UPDATE_CONFIG_PARAM, l, true);
  admin.addConfigurationSetListener(RTC::ON_SET_CONFIG_SET,
                                    new RTC::ConfigurationSetListenerFunc<Recorder>(rec, &Recorder::set));
  admin.setConfigurationSetValues(setOf("default", {{"count", "7"}}));
  admin.update();
  admin.removeConfigurationParamListener(RTC::ON_UPDATE_CONFIG_PARAM, l);  // deletes it
  admin.setConfigurationSetValues(setOf("default", {{"count", "8"}}));
  admin.update();
  EXPECT_EQ(count, 8);
  // No set was activated here, yet the first update applies "default", which is why name is
  // reported beside count. After the removal the set listener still hears the 8, and count still
  // receives it, but no param event follows.
  EXPECT_EQ(rec.events,
            (std::vector<std::string>{"set default 7", "param default.count", "param default.name", "set default 8"}));
}

// A listener may wait for another thread that uses the admin: listeners run
// after the admin's lock is released.
TEST_F(Admin, ListenersRunOutsideTheLock) {
  bindAll();
  struct Waiting : RTC::ConfigurationParamListener {
    RTC::ConfigAdmin& admin;
    std::string seen;
    explicit Waiting(RTC::ConfigAdmin& a) : admin(a) {}
    void operator()(const char*, const char*) override {
      // A second thread is needed because a recursive mutex would let the listener's own thread in
      // again even while held. If update() kept the lock during the call and activeId() had to
      // wait for it, join() would not return and the test would hang.
      std::thread t([this] { seen = admin.activeId(); });
      t.join();
    }
  };
  Waiting* w = new Waiting(admin);
  admin.addConfigurationParamListener(RTC::ON_UPDATE_CONFIG_PARAM, w);
  admin.activateConfigurationSet("fast");
  admin.update();
  EXPECT_EQ(w->seen, "fast");
}

// --- threads ----------------------------------------------------------------

TEST_F(Admin, SetIdsAreLettersDigitsUnderscoresAndDashes) {
  bindAll();
  struct IdCase {
    std::string id;
    bool ok;
  };
  // One leading underscore is allowed and two are not, since those mark hidden sets. The length
  // limit is inclusive: maxNameLength letters pass and one more fails.
  for (const IdCase& c :
       {IdCase{"slow", true}, IdCase{"A-1_b", true}, IdCase{"_one", true},
        IdCase{std::string(RTC::ConfigAdmin::maxNameLength, 'n'), true}, IdCase{"", false}, IdCase{"__two", false},
        IdCase{"a b", false}, IdCase{"a.b", false}, IdCase{"semi;", false}, IdCase{"new\nline", false},
        IdCase{"caf\xc3\xa9", false}, IdCase{std::string(RTC::ConfigAdmin::maxNameLength + 1, 'n'), false}}) {
    EXPECT_EQ(RTC::ConfigAdmin::isValidSetId(c.id), c.ok) << "'" << c.id << "'";
    coil::Properties s(c.id.c_str(), "");
    s.setProperty("count", "2");
    // The valid ids differ from each other and from the sets of the fixture, so a refusal here
    // comes from the id and not from a duplicate.
    EXPECT_EQ(admin.addConfigurationSet(s), c.ok) << "'" << c.id << "'";
  }
}

// Each bound is reached exactly: one more set, value, byte of a value or
// byte in all is refused and changes nothing.
TEST_F(Admin, SetsStopAtTheirBounds) {
  bindAll();
  const std::size_t haveSets = admin.getConfigurationSets().size();  // default, fast and the hidden two
  // With four sets to start from, the new ids begin at s4. The steps below use s10 and s11, so
  // they need a maximum of at least 12 sets.
  for (std::size_t i = haveSets; i < RTC::ConfigAdmin::maxConfigurationSets; ++i) {
    ASSERT_TRUE(admin.addConfigurationSet(setOf(("s" + std::to_string(i)).c_str(), {{"count", "1"}}))) << i;
  }
  coil::Properties oneMore = setOf("oneMore", {{"count", "1"}});
  // The second argument tells whether the values are meant as a new set: true here before adding,
  // false further down for values going into an existing one. The result is the reason for the
  // refusal.
  EXPECT_NE(admin.whyOverBounds(oneMore, true), "");
  EXPECT_FALSE(admin.addConfigurationSet(oneMore));
  EXPECT_FALSE(admin.haveConfig("oneMore"));
  // Values into existing sets are still taken.
  EXPECT_TRUE(admin.setConfigurationSetValues(setOf("s10", {{"count", "4"}})));
  ASSERT_TRUE(admin.removeConfigurationSet("s10"));
  // The very set refused above fits once another is removed, so it was the number of sets that
  // kept it out.
  EXPECT_TRUE(admin.addConfigurationSet(oneMore));

  const std::string longest(RTC::ConfigAdmin::maxValueLength, 'v');
  EXPECT_TRUE(admin.setConfigurationSetValues(setOf("default", {{"name", longest.c_str()}})));
  EXPECT_FALSE(admin.setConfigurationSetValues(setOf("default", {{"name", (longest + "v").c_str()}})));
  EXPECT_EQ(props.getProperty("conf.default.name"), longest);

  coil::Properties many("s11", "");
  for (std::size_t i = 0; i < RTC::ConfigAdmin::maxSetValues; ++i) {
    many.setProperty("p" + std::to_string(i), "1");
  }
  // The bound applies to the set after merging, not to the values passed in. s11 already has
  // count, so maxSetValues new names would make maxSetValues + 1.
  EXPECT_FALSE(admin.setConfigurationSetValues(many));  // with its count: one value too many
  EXPECT_EQ(props.findNode("conf.s11.p0"), nullptr);

  // Bytes in all: long values into the sets until the next one is refused.
  std::size_t filled = 0;
  auto fill = [&] {
    for (std::size_t i = 11; i < RTC::ConfigAdmin::maxConfigurationSets; ++i) {
      const std::string id = "s" + std::to_string(i);
      for (const char* param : {"name", "word", "text"}) {
        if (!admin.setConfigurationSetValues(setOf(id.c_str(), {{param, longest.c_str()}}))) {
          // Looking for "in all" makes sure that the total stopped the filling, and not the bound
          // on one value or on the number of values in a set.
          EXPECT_NE(admin.whyOverBounds(setOf(id.c_str(), {{param, longest.c_str()}}), false).find("in all"),
                    std::string::npos);
          return;
        }
        filled += longest.size();
      }
    }
    // Reaching this point means that no call was refused, so the total bound was not met and the
    // checks after fill() would prove nothing.
    ADD_FAILURE() << "the sets took " << filled << " bytes";
  };
  fill();
  // The default set still holds one longest value that filled does not count, and the refused one
  // would have been another, hence twice maxValueLength. The 1024 leaves room for the short
  // entries also stored.
  EXPECT_GT(filled, RTC::ConfigAdmin::maxConfigurationBytes - 2 * RTC::ConfigAdmin::maxValueLength - 1024);
  EXPECT_LE(filled, RTC::ConfigAdmin::maxConfigurationBytes);
  // A shorter value in place of a long one still fits.
  EXPECT_TRUE(admin.setConfigurationSetValues(setOf("default", {{"name", "short"}})));
}

TEST_F(Admin, UndeclaredParametersAreThoseNeitherBoundNorInTheDefaultNorInTheSet) {
  // Binding nothing, the component reads its sets itself: anything goes.
  EXPECT_TRUE(admin.undeclaredParameters(setOf("default", {{"zzz", "1"}})).empty());
  bindAll();
  props.setProperty("conf.default.extra", "spec only");
  // count passes because it is bound and extra because the default set lists it, which leaves zzz.
  EXPECT_EQ(admin.undeclaredParameters(setOf("fast", {{"count", "1"}, {"zzz", "1"}, {"extra", "2"}})),
            std::vector<std::string>{"zzz"});
  // A set that does not exist yet is judged by the bound parameters and the default set alone, so
  // gains passes and fast_only does not.
  EXPECT_EQ(admin.undeclaredParameters(setOf("nosuch", {{"gains", "1"}, {"fast_only", "1"}})),
            std::vector<std::string>{"fast_only"});
  props.setProperty("conf.fast.fast_only", "from a file");
  // The name is accepted once the set itself contains it, although it is neither bound nor in the
  // default set.
  EXPECT_TRUE(admin.undeclaredParameters(setOf("fast", {{"fast_only", "1"}})).empty());
}

// One thread sets values as a remote tool would while another applies them
// as the execution context does: the variable only ever holds values that
// were set, in order, and ends with the last one.
TEST_F(Admin, ConcurrentSettersAndUpdates) {
  std::recursive_mutex lock;
  coil::Properties p = loaded("conf.default.count: 0\n");
  RTC::ConfigAdmin a(p.getNode("conf"), lock);
  int value = -1;
  ASSERT_TRUE(a.bindParameter("count", value, "0"));
  a.activateConfigurationSet("default");
  // Applying the 0 before the setter starts gives the order check a known starting point in place
  // of -1.
  a.update();
  const int last = 2000;
  std::atomic<bool> done(false);
  std::thread setter([&] {
    for (int i = 1; i <= last; ++i) {
      a.setConfigurationSetValues(setOf("default", {{"count", std::to_string(i).c_str()}}));
      // Adding s100, s200 and so on makes the collection of sets grow while the other thread is
      // listing it.
      if (i % 100 == 0) {
        a.addConfigurationSet(setOf(("s" + std::to_string(i)).c_str(), {{"count", "1"}}));
      }
    }
    done = true;
  });
  int previous = 0;
  bool ordered = true;
  while (!done) {
    a.update();
    a.configurationSets();
    // Updates may skip values, for instance going from 3 straight to 17, but must not go back. The
    // variable is read without the lock because update() runs on this same thread.
    if (value < previous) {
      ordered = false;
    }
    previous = value;
  }
  setter.join();
  // The setter may store its last value after the loop's final update() and before done is tested,
  // so one more update is needed to reach 2000.
  a.update();
  EXPECT_TRUE(ordered);
  EXPECT_EQ(value, last);
  // The default set plus 2000 / 100 = 20 added ones makes 21.
  EXPECT_EQ(a.configurationSets().size(), 1u + last / 100);
}

// update() writes bound variables holding mutex(): a reader on another
// thread that holds it never sees a variable half written.
namespace {
// These are globals because the conversion function receives just the variable and the text, with
// no way to hand it the admin or a result list.
RTC::ConfigAdmin* g_admin = nullptr;
std::vector<bool> g_heldDuringConversion;

// Stands in for the normal conversion to look at the lock at the very moment a value is written.
// The probe runs on another thread, since a recursive mutex would admit its owner again, and uses
// try_lock() because a blocking lock() would deadlock with the join().
bool recordingConversion(int& v, const char* text) {
  bool held = false;
  if (g_admin != nullptr) {
    std::thread other([&] {
      if (g_admin->mutex().try_lock()) {
        g_admin->mutex().unlock();
      } else {
        held = true;
      }
    });
    other.join();
    // The join() above has ended the probing thread, so held can be read here without further
    // protection.
    g_heldDuringConversion.push_back(held);
  }
  return coil::stringTo(v, text);
}
}  // namespace

TEST_F(Admin, UpdateWritesUnderTheAdminsLock) {
  std::recursive_mutex lock;
  coil::Properties p = loaded("conf.default.count: 4\n");
  RTC::ConfigAdmin a(p.getNode("conf"), lock);
  // The admin uses the mutex it was given, so a component can guard its own reads of bound
  // variables with the same one.
  EXPECT_EQ(&a.mutex(), &lock);
  int value = 0;
  ASSERT_TRUE(a.bindParameter("count", value, "0", recordingConversion));
  // Set after binding, so that a conversion of the default "0" during the bind is not recorded.
  g_admin = &a;
  g_heldDuringConversion.clear();
  a.activateConfigurationSet("default");
  a.update();
  g_admin = nullptr;
  EXPECT_EQ(value, 4);
  // One entry, and true: from the activation to the end of update() the value was converted once,
  // with the lock held.
  EXPECT_EQ(g_heldDuringConversion, std::vector<bool>{true});
}
