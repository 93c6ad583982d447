// Pure logic of the layer: connector keys, naming formats, options and the
// small text formats of the configuration.
#include "ConnectorKeys.h"
#include "ManagerConfig.h"
#include "NamingFormat.h"

#include <gtest/gtest.h>

using namespace RTC::detail;

TEST(ConnectorKeys, KeysOfTheTwoPublishedForms) {
  // The parts are the component instance, the port, the interface type and the interface instance.
  // Three of them are equal here, so this line alone would not notice swapped arguments; the
  // requiredKey check below, with four different ones, fixes the order.
  EXPECT_EQ(providedKey("CorvenaRTC_6Axes0", "ManipulatorCommonInterface_Common", "ManipulatorCommonInterface_Common",
                        "ManipulatorCommonInterface_Common"),
            "CorvenaRTC_6Axes0.port.ManipulatorCommonInterface_Common.provided.ManipulatorCommonInterface_Common."
            "ManipulatorCommonInterface_Common");
  // The old form names neither component nor port, so a consumer matches a provider by interface
  // type and instance alone.
  EXPECT_EQ(oldFormKey("Greeter", "greeter"), "port.Greeter.greeter");
  EXPECT_EQ(requiredKey("C0", "p", "T", "i"), "C0.port.p.required.T.i");
}

// One lookup: the connector properties given and the result expected. A value is expected only for
// the kind Reference.
struct LookupCase {
  const char* name;
  std::map<std::string, std::string> props;
  ProviderLookup::Kind kind;
  const char* value;
};

// GoogleTest finds this overload by argument type and uses it to print the parameter; otherwise it
// would fall back on a dump of the object's bytes.
void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.name; }

class ConnectorLookup : public ::testing::TestWithParam<LookupCase> {};

TEST_P(ConnectorLookup, ConsumerFindsItsProvider) {
  // The consumer is the same in each case, so its mapping key is
  // Cons0.port.greeter.required.Greeter.greeter. With the mapping case, that key leads to
  // Prov0.port.p.provided.Greeter.other, and the value stored there, IOR:02, is the result,
  // although the old form key offers IOR:01.
  ProviderLookup r = findProvider(GetParam().props, "Cons0", "greeter", "Greeter", "greeter");
  EXPECT_EQ(r.kind, GetParam().kind) << GetParam().name;
  EXPECT_EQ(r.value, GetParam().value) << GetParam().name;
}

// A mapping that leads nowhere is Dangling, distinct from NotFound, where no key applies at all.
// Test names may hold only letters, digits and underscores, so the generator uses the index
// instead of the descriptive name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectorLookup,
    ::testing::Values(
        LookupCase{"old form", {{"port.Greeter.greeter", "IOR:01"}}, ProviderLookup::Reference, "IOR:01"},
        LookupCase{"explicit mapping wins over the old form",
                   {{"Cons0.port.greeter.required.Greeter.greeter", "Prov0.port.p.provided.Greeter.other"},
                    {"Prov0.port.p.provided.Greeter.other", "IOR:02"},
                    {"port.Greeter.greeter", "IOR:01"}},
                   ProviderLookup::Reference,
                   "IOR:02"},
        LookupCase{"nil accepted", {{"port.Greeter.greeter", "nil"}}, ProviderLookup::Nil, ""},
        LookupCase{"null accepted in a mapping",
                   {{"Cons0.port.greeter.required.Greeter.greeter", "null"}},
                   ProviderLookup::Nil,
                   ""},
        LookupCase{"mapping to a missing key",
                   {{"Cons0.port.greeter.required.Greeter.greeter", "nowhere"}},
                   ProviderLookup::Dangling,
                   ""},
        LookupCase{"other type does not match", {{"port.Other.greeter", "IOR:03"}}, ProviderLookup::NotFound, ""},
        LookupCase{"nothing", {}, ProviderLookup::NotFound, ""}),
    [](const ::testing::TestParamInfo<LookupCase>& i) { return "case" + std::to_string(i.index); });

TEST(ConnectorKeys, StrictnessAndYes) {
  EXPECT_TRUE(isStrict("strict"));
  // Surrounding blanks and letter case do not count.
  EXPECT_TRUE(isStrict(" STRICT "));
  EXPECT_FALSE(isStrict("best_effort"));
  EXPECT_FALSE(isStrict(""));
  EXPECT_TRUE(isYes("YES"));
  EXPECT_TRUE(isYes("yes"));
  EXPECT_FALSE(isYes("NO"));
}

TEST(NamingFormat, ExpandsEveryField) {
  coil::Properties p;
  p.setProperty("instance_name", "Foo0");
  p.setProperty("type_name", "Foo");
  p.setProperty("version", "1.0.0");
  p.setProperty("vendor", "V");
  p.setProperty("category", "Cat");
  p.setProperty("implementation_id", "FooImpl");
  // The facts are those a component's properties do not supply: here "vm" replaces %h, "42"
  // replaces %p and "manager" replaces %M.
  NamingFacts f{"vm", "42", "manager"};
  EXPECT_EQ(expandFormat("%h.host_cxt/%n.rtc", p, f), "vm.host_cxt/Foo0.rtc");
  // A doubled percent sign yields a single one.
  EXPECT_EQ(expandFormat("%t|%v|%V|%c|%i|%p|%M|%%", p, f), "Foo|1.0.0|V|Cat|FooImpl|42|manager|%");
  // The list is split at commas and the blank after a comma is dropped, so one component can get
  // several names.
  EXPECT_EQ(expandFormats("%n.rtc, %c.cat_cxt/%n.rtc", p, f),
            (std::vector<std::string>{"Foo0.rtc", "Cat.cat_cxt/Foo0.rtc"}));
}

TEST(NamingFormat, SplitsOnSlashesAndTheLastDot) {
  // Each path step becomes a pair of id and kind, cut at its last dot: "a.b.c" gives "a.b" and
  // "c", and "plain" has no kind.
  auto n = splitName("vm.host_cxt/CorvenaRTC_6Axes0.rtc");
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0], (std::pair<std::string, std::string>{"vm", "host_cxt"}));
  EXPECT_EQ(n[1], (std::pair<std::string, std::string>{"CorvenaRTC_6Axes0", "rtc"}));
  auto m = splitName("a.b.c/plain");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], (std::pair<std::string, std::string>{"a.b", "c"}));
  EXPECT_EQ(m[1], (std::pair<std::string, std::string>{"plain", ""}));
}

TEST(NamingFormat, NameServerAddresses) {
  // A bare host gets port 2809 and a host with a port keeps its own. Something already in corbaloc
  // form passes through unchanged.
  EXPECT_EQ(nameServerURI("localhost"), "corbaloc:iiop:localhost:2809/NameService");
  EXPECT_EQ(nameServerURI(" host:1234 "), "corbaloc:iiop:host:1234/NameService");
  EXPECT_EQ(nameServerURI("corbaloc:iiop:x:1/NameService"), "corbaloc:iiop:x:1/NameService");
  // Blank entries disappear, so a stray or trailing comma adds no name.
  EXPECT_EQ(splitList(" a, ,b ,"), (std::vector<std::string>{"a", "b"}));
}

TEST(ManagerOptions, ParsesKnownOptionsAndWarnsOnceForEachUnknown) {
  const char* argv[] = {"rtcd",
                        "-f",
                        "my.conf",
                        "-o",
                        "corba.nameservers:localhost:1234",
                        "-oexec_cxt.periodic.rate: 10",
                        "-p",
                        "2810",
                        "-x",
                        "-i",
                        "-a",
                        "-d",
                        "--bogus",
                        "stray",
                        nullptr};
  // The count is 14, leaving out the closing nullptr.
  ManagerOptions o = parseArguments(14, argv);
  EXPECT_EQ(o.configFile, "my.conf");
  EXPECT_TRUE(o.ignoreMissingFile);
  EXPECT_TRUE(o.noManagerServant);
  EXPECT_TRUE(o.master);
  ASSERT_EQ(o.overrides.size(), 3u);
  // Only the first colon separates key and value, so the port number stays in the value.
  EXPECT_EQ(o.overrides[0], (std::pair<std::string, std::string>{"corba.nameservers", "localhost:1234"}));
  // The setting may follow -o without a space, and the blank after the colon is removed.
  EXPECT_EQ(o.overrides[1], (std::pair<std::string, std::string>{"exec_cxt.periodic.rate", "10"}));
  // -p is turned into an endpoint setting without a host, placed among the overrides in argument
  // order.
  EXPECT_EQ(o.overrides[2], (std::pair<std::string, std::string>{"corba.endpoints", ":2810"}));
  ASSERT_EQ(o.warnings.size(), 3u);
  // An unknown option takes no value with it: the -i after -x still counts, as ignoreMissingFile
  // shows.
  EXPECT_NE(o.warnings[0].find("-x"), std::string::npos);
  EXPECT_NE(o.warnings[1].find("--bogus"), std::string::npos);
  EXPECT_NE(o.warnings[2].find("stray"), std::string::npos);
}

TEST(ManagerOptions, MissingValueAndBadOverrideAreWarnings) {
  const char* argv[] = {"rtcd", "-o", "novalue", "-f", nullptr};
  // "novalue" has no colon, and -f is the last argument with nothing after it. Each gives one
  // warning and leaves no setting behind.
  ManagerOptions o = parseArguments(4, argv);
  EXPECT_TRUE(o.overrides.empty());
  EXPECT_TRUE(o.configFile.empty());
  EXPECT_EQ(o.warnings.size(), 2u);
}

// "key=value" loses the value into the key: a usage error that shows the
// form key:value; a '=' after the colon belongs to the value.
TEST(ManagerOptions, AnEqualsSignForTheColonIsAnError) {
  struct Case {
    const char* option;
    const char* error;  // "" when none
  };
  // The expected text is searched for within the message, so the second case checks only the
  // suggested form. In the last two the colon comes before the equals sign, which makes them
  // ordinary settings.
  const Case cases[] = {
      {"corba.nameservers=localhost:2931",
       "option -o 'corba.nameservers=localhost:2931': a setting is key:value, not key=value "
       "(-o corba.nameservers:localhost:2931)"},
      {"naming.update.interval=5", "(-o naming.update.interval:5)"},
      {"manager.components.precreate:Foo?instance_name=x", ""},
      {"corba.args:-ORBtraceLevel=10", ""},
  };
  for (const Case& c : cases) {
    const char* argv[] = {"rtcd", "-o", c.option, nullptr};
    ManagerOptions o = parseArguments(3, argv);
    if (*c.error == '\0') {
      EXPECT_TRUE(o.errors.empty()) << c.option;
      EXPECT_EQ(o.overrides.size(), 1u) << c.option;
    } else {
      ASSERT_EQ(o.errors.size(), 1u) << c.option;
      EXPECT_NE(o.errors[0].find(c.error), std::string::npos) << o.errors[0];
      // A setting in error is reported once, as an error, and is neither kept as an override nor
      // repeated as a warning.
      EXPECT_TRUE(o.overrides.empty()) << c.option;
    }
    EXPECT_TRUE(o.warnings.empty()) << c.option;
  }
}

TEST(ManagerConfig, DefaultsAndCandidates) {
  coil::Properties d = defaultConfig();
  EXPECT_EQ(d.getProperty("corba.nameservers"), "localhost");
  EXPECT_EQ(d.getProperty("naming.formats"), "%h.host_cxt/%n.rtc");
  EXPECT_EQ(d.getProperty("exec_cxt.periodic.rate"), "1000");
  EXPECT_EQ(d.getProperty("manager.modules.load_path"), "./");
  // Only the first candidate is checked: a path given by the caller comes before the others, and
  // without one the search begins in the working directory.
  EXPECT_EQ(configCandidates("/x/rtc.conf").front(), "/x/rtc.conf");
  EXPECT_EQ(configCandidates(nullptr).front(), "./rtc.conf");
}

TEST(ManagerConfig, ComponentRequests) {
  ComponentRequest a = parseComponentRequest("Foo");
  EXPECT_EQ(a.typeName, "Foo");
  EXPECT_TRUE(a.error.empty());
  // After the question mark come key=value pairs joined by "&"; a dot in a key is kept.
  ComponentRequest b = parseComponentRequest("Foo?instance_name=bar&exec_cxt.periodic.rate=10");
  EXPECT_EQ(b.typeName, "Foo");
  EXPECT_EQ(b.props.getProperty("instance_name"), "bar");
  EXPECT_EQ(b.props.getProperty("exec_cxt.periodic.rate"), "10");
  // In the long form the fields after RTC are vendor, category, type and version.
  ComponentRequest c = parseComponentRequest("RTC:Vendor:Cat:Foo:1.0");
  EXPECT_EQ(c.typeName, "Foo");
  EXPECT_EQ(c.vendor, "Vendor");
  // Bad input is reported in the error field, so callers have to look there before using the rest.
  EXPECT_FALSE(parseComponentRequest("").error.empty());
  EXPECT_FALSE(parseComponentRequest("Foo?novalue").error.empty());
}

TEST(ManagerConfig, ModuleNamesAndEntryPoints) {
  EXPECT_EQ(entryPointFor("CorvenaRTC_6Axes.so"), "CorvenaRTC_6AxesInit");
  // The directory and everything from ".so" on are dropped before Init is added: /a/b/Foo.so.1
  // becomes Foo, then FooInit.
  EXPECT_EQ(entryPointFor("/a/b/Foo.so.1"), "FooInit");
  ModuleName m = parseModuleName("Foo.so");
  EXPECT_EQ(m.file, "Foo.so");
  EXPECT_EQ(m.initFunc, "FooInit");
  // A name in parentheses replaces the derived entry point. The directory stays in the file name,
  // while the outer blanks go.
  ModuleName n = parseModuleName(" lib/Foo.so(StartFoo) ");
  EXPECT_EQ(n.file, "lib/Foo.so");
  EXPECT_EQ(n.initFunc, "StartFoo");
}

TEST(ManagerConfig, Preconnect) {
  // A port entry adds a target to toPorts; the other pairs become connector properties. Both ends
  // are written component.port, and a name without the dot is an error, as the last two checks
  // show.
  Preconnect p = parsePreconnect("Cons0.greeter?port=Prov0.greeter&port.connection.strictness=strict");
  EXPECT_TRUE(p.error.empty());
  EXPECT_EQ(p.fromComponent, "Cons0");
  EXPECT_EQ(p.fromPort, "greeter");
  ASSERT_EQ(p.toPorts.size(), 1u);
  EXPECT_EQ(p.toPorts[0], (std::pair<std::string, std::string>{"Prov0", "greeter"}));
  EXPECT_EQ(p.props.getProperty("port.connection.strictness"), "strict");
  EXPECT_FALSE(parsePreconnect("noport").error.empty());
  EXPECT_FALSE(parsePreconnect("A.p?port=bad").error.empty());
}
