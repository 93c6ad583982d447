/*
 * Checks coil::Properties through its public calls: defaults from a string table, set values over
 * defaults, dotted keys as nodes of a tree, merging, copying, and the text form that load reads
 * and store writes. The tests share no objects, so their order does not matter. The syntax cases
 * run through one parameterized test that loads a text and looks up a single key in it.
 */
#include <coil/Properties.h>

#include <gtest/gtest.h>

#include <sstream>

TEST(Properties, TableGivesDefaultsUpToTheEmptyKey) {
  // Keys and values alternate until an empty key ends the table: three pairs count, and "ignored"
  // with its "x" must not become a property.
  const char* const text[] = {"implementation_id", "Foo", "type_name", "Foo", "max_instance", "1", "", "ignored", "x"};
  coil::Properties p(text);
  EXPECT_EQ(p.getProperty("type_name"), "Foo");
  EXPECT_EQ(p.getProperty("max_instance"), "1");
  EXPECT_EQ(p.getProperty("ignored"), "");
  EXPECT_EQ(p.propertyNames(), (std::vector<std::string>{"implementation_id", "type_name", "max_instance"}));
  EXPECT_EQ(p.size(), 3);
}

TEST(Properties, ValuesOverrideDefaultsAndDefaultArgumentFillsGaps) {
  const char* const text[] = {"a.b", "default", ""};
  coil::Properties p(text);
  // The call returns an empty string although a default exists: a default does not count as an
  // earlier value.
  EXPECT_EQ(p.setProperty("a.b", "value"), "");
  EXPECT_EQ(p.getProperty("a.b"), "value");
  EXPECT_EQ(p.getDefault("a.b"), "default");
  EXPECT_EQ(p.getProperty("missing", "fallback"), "fallback");
  EXPECT_EQ(p.getProperty("a.b", "fallback"), "value");
  p["x.y"] = "z";
  EXPECT_EQ(p.getProperty("x.y"), "z");
  const coil::Properties& cp = p;
  EXPECT_EQ(cp["x.y"], "z");
  EXPECT_EQ(cp["nothing"], "");
}

TEST(Properties, TreeNodesAndMerge) {
  coil::Properties p;
  p.setProperty("exec_cxt.periodic.rate", "100");
  p.setProperty("exec_cxt.periodic.type", "PeriodicExecutionContext");
  p.setProperty("naming.formats", "%n.rtc");
  coil::Properties* node = p.findNode("exec_cxt.periodic");
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->getProperty("rate"), "100");
  // Names are relative to the node found, without the exec_cxt.periodic prefix.
  EXPECT_EQ(node->propertyNames(), (std::vector<std::string>{"rate", "type"}));
  EXPECT_NE(p.hasKey("naming"), nullptr);
  EXPECT_EQ(p.hasKey("nope"), nullptr);
  EXPECT_EQ(p.findNode("exec_cxt.none"), nullptr);

  coil::Properties other;
  other.setProperty("naming.formats", "%h.host_cxt/%n.rtc");
  other.setProperty("new.key", "v");
  // The merge replaces naming.formats, adds new.key and leaves keys that other lacks as they were.
  p << other;
  EXPECT_EQ(p.getProperty("naming.formats"), "%h.host_cxt/%n.rtc");
  EXPECT_EQ(p.getProperty("new.key"), "v");
  EXPECT_EQ(p.getProperty("exec_cxt.periodic.rate"), "100");

  // Taken before the change, so a copy that shared nodes with p would show "changed" below.
  coil::Properties copy(p);
  p.setProperty("new.key", "changed");
  EXPECT_EQ(copy.getProperty("new.key"), "v");
  // removeNode detaches the node and hands it to the caller, so the unique_ptr frees it.
  std::unique_ptr<coil::Properties> removed(p.removeNode("new"));
  ASSERT_TRUE(removed);
  EXPECT_EQ(p.getProperty("new.key"), "");
}

struct LoadCase {
  const char* text;
  const char* key;
  const char* value;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.key; }

class PropertiesLoad : public ::testing::TestWithParam<LoadCase> {};

TEST_P(PropertiesLoad, ReadsConfigurationSyntax) {
  std::istringstream in(GetParam().text);
  coil::Properties p;
  p.load(in);
  // The text goes into the failure message because PrintTo shows just the key.
  EXPECT_EQ(p.getProperty(GetParam().key), GetParam().value) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Syntax, PropertiesLoad,
    ::testing::Values(LoadCase{"corba.nameservers: localhost:2809\n", "corba.nameservers", "localhost:2809"},
                      LoadCase{"naming.formats = %h.host_cxt/%n.rtc\n", "naming.formats", "%h.host_cxt/%n.rtc"},
                      LoadCase{"  logger.enable   NO  \n", "logger.enable", "NO"},
                      LoadCase{"# comment: x\n! other\nkey: v\n", "key", "v"},
                      LoadCase{"# comment: x\n", "# comment", ""},
                      LoadCase{"list: a,\\\n      b,\\\n      c\n", "list", "a,b,c"},
                      LoadCase{"path\\:with\\=marks: value\n", "path:with=marks", "value"},
                      LoadCase{"crlf: yes\r\n", "crlf", "yes"}, LoadCase{"tab: a\\tb\n", "tab", "a\tb"},
                      LoadCase{"empty:\n", "empty", ""}, LoadCase{"last: no newline", "last", "no newline"}));

TEST(Properties, StoreThenLoadKeepsEveryKey) {
  coil::Properties p;
  // This value holds both separators and the next one a tab, so the round trip depends on store
  // and load agreeing on how to escape them.
  p.setProperty("a.b", "x: y = z");
  p.setProperty("c", "tab\there");
  std::ostringstream out;
  p.store(out);
  std::istringstream in(out.str());
  coil::Properties q;
  q.load(in);
  EXPECT_EQ(q.getProperty("a.b"), "x: y = z");
  EXPECT_EQ(q.getProperty("c"), "tab\there");
}
