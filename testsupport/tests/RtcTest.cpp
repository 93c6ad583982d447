// The private naming service and the naming of bound objects.
#include "corvena/testsupport/Rtc.h"

#include <gtest/gtest.h>

using namespace corvena::testsupport;

namespace {

// One input of toName with the components expected from it, outermost first: "h.host_cxt/c0.rtc"
// must give h with kind host_cxt, then c0 with kind rtc.
struct NameCase {
  const char* text;
  std::vector<std::pair<std::string, std::string>> parts;  // id, kind
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NameCase.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Names : public ::testing::TestWithParam<NameCase> {};

TEST_P(Names, SplitIntoIdAndKind) {
  const CosNaming::Name n = toName(GetParam().text);
  // Has to be an ASSERT: the loop uses i on parts too, and a longer name would read past its end.
  ASSERT_EQ(n.length(), GetParam().parts.size());
  for (CORBA::ULong i = 0; i < n.length(); ++i) {
    EXPECT_EQ(std::string(n[i].id), GetParam().parts[i].first) << i;
    EXPECT_EQ(std::string(n[i].kind), GetParam().parts[i].second) << i;
  }
}

// A slash separates components and the last dot splits off the kind, so "my.host.name.host_cxt"
// keeps its first two dots in the id. Without a dot the kind is empty.
INSTANTIATE_TEST_SUITE_P(Cases, Names,
                         ::testing::Values(NameCase{"a.rtc", {{"a", "rtc"}}},
                                           NameCase{"h.host_cxt/c0.rtc", {{"h", "host_cxt"}, {"c0", "rtc"}}},
                                           NameCase{"plain", {{"plain", ""}}},
                                           NameCase{"my.host.name.host_cxt", {{"my.host.name", "host_cxt"}}},
                                           NameCase{"a.b/c", {{"a", "b"}, {"c", ""}}}));

TEST(NameService, AnswersOnItsPortAndResolvesWhatIsBound) {
  NameService names;
  EXPECT_GT(names.port(), 0);
  EXPECT_EQ(names.address(), "127.0.0.1:" + std::to_string(names.port()));
  CosNaming::NamingContext_var root = names.root();
  ASSERT_FALSE(CORBA::is_nil(root.in()));
  EXPECT_FALSE(names.bound("here.host_cxt"));
  CosNaming::NamingContext_var here = root->bind_new_context(toName("here.host_cxt"));
  EXPECT_TRUE(names.bound("here.host_cxt"));
  EXPECT_FALSE(names.bound("here.host_cxt/c0.rtc"));
  EXPECT_FALSE(names.bound("here"));  // the kind is part of the name
  // Any object reference will do for this binding, so the context is bound inside itself and no
  // servant is needed.
  here->bind(toName("c0.rtc"), here.in());
  EXPECT_TRUE(names.bound("here.host_cxt/c0.rtc"));
}

TEST(NameService, TwoAtOnceAreApart) {
  NameService a;
  NameService b;
  EXPECT_NE(a.port(), b.port());
  CosNaming::NamingContext_var root = a.root();
  CosNaming::NamingContext_var only = root->bind_new_context(toName("only.host_cxt"));
  EXPECT_TRUE(a.bound("only.host_cxt"));
  EXPECT_FALSE(b.bound("only.host_cxt"));
}

TEST(NameService, AnEndedServiceResolvesNothing) {
  int port = 0;
  {
    NameService names;
    port = names.port();
  }
  const std::string uri = "corbaloc:iiop:127.0.0.1:" + std::to_string(port) + "/NameService";
  CORBA::Object_var obj = orb()->string_to_object(uri.c_str());
  // The corbaloc text names an address but no type, so _narrow has to ask the server, and that
  // call fails once the service has ended.
  EXPECT_THROW(
      {
        CosNaming::NamingContext_var ctx = CosNaming::NamingContext::_narrow(obj.in());
        (void)ctx;
      },
      CORBA::SystemException);
}

}  // namespace
