// In live mode the setting getters answer what the simulator holds: its own
// values on a fresh arm, the new ones once set, its defaults again after a
// restart; classic mode keeps reporting what the component remembers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ComponentSession.h"
#include "ModelList.h"
#include "OrbEnvironment.h"

using namespace corvena;
using namespace corvena::component;
using namespace corvena::testing;

namespace {

const OrbEnvironment& orbs = addOrbEnvironment();

using Values = std::vector<double>;
using Pairs = std::vector<std::pair<double, double>>;  // upper, lower

std::string liveOption(const ModelDescription& m) {
  return std::string("IndustrialRobot.") + m.arm.componentType + ".conf.default.mode:live";
}

struct Settings {
  int id = 0;  // the first id other than 0, else 0
  Values home, maxSpeeds;
  Pairs jointLimits, cartesianLimits;
  Values baseOffset;  // 12 values row by row
};

Settings read(const Target& t) {
  Settings s;
  auto note = [&](const RETURN_ID_var& r) {
    if (s.id == 0) s.id = r->id;
  };
  JointPos_var home;
  note(t.middle->getHome(home.out()));
  for (CORBA::ULong i = 0; i < home->length(); ++i) s.home.push_back(home[i]);
  DoubleSeq_var speeds;
  note(t.middle->getMaxSpeedJoint(speeds.out()));
  for (CORBA::ULong i = 0; i < speeds->length(); ++i) s.maxSpeeds.push_back(speeds[i]);
  LimitSeq_var limits;
  note(t.common->getSoftLimitJoint(limits.out()));
  for (CORBA::ULong i = 0; i < limits->length(); ++i) s.jointLimits.push_back({limits[i].upper, limits[i].lower});
  LimitValue x, y, z;
  note(t.middle->getSoftLimitCartesian(x, y, z));
  s.cartesianLimits = {{x.upper, x.lower}, {y.upper, y.lower}, {z.upper, z.lower}};
  HgMatrix m;
  note(t.middle->getBaseOffset(m));
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) s.baseOffset.push_back(m[r][c]);
  }
  return s;
}

const Values kIdentity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

void expectNear(const Values& got, const Values& want, const char* what, double tolerance = 1e-9) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " " << i;
}
void expectNear(const Pairs& got, const Pairs& want, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].first, want[i].first) << what << " upper " << i;
    EXPECT_EQ(got[i].second, want[i].second) << what << " lower " << i;
  }
}

JointPos jointPos(const Values& v) {
  JointPos p;
  p.length(static_cast<CORBA::ULong>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) p[static_cast<CORBA::ULong>(i)] = v[i];
  return p;
}

}  // namespace

// The six-axis arm: the simulator's own settings on a fresh arm, the new
// ones once set (the trailing speed value, which the simulator does not
// keep, as remembered), the defaults of a restarted simulator.
TEST(LiveSettings, SixAxisGettersAnswerTheSimulatorsSettings) {
  const ModelDescription& model = model6Axes();
  Session s(orbs.orb(), model, Host::standalone, {}, {liveOption(model)});
  auto sim = s.simulator("CorvenaGUI_6Axes");
  const Target t = s.target();
  const Pairs freshLimits{{170, -170}, {135, -90}, {171, -20}, {160, -160}, {120, -120}, {360, -360}};
  const Pairs freshBox{{1500, -1500}, {1500, -1500}, {1500, -1500}};
  auto expectFresh = [&] {
    const Settings fresh = read(t);
    ASSERT_EQ(fresh.id, 0);
    expectNear(fresh.home, {0, 0, 90, 0, 0, 0}, "home");  // where goHome goes
    expectNear(fresh.jointLimits, freshLimits, "joint limits");
    expectNear(fresh.cartesianLimits, freshBox, "Cartesian limits");
    expectNear(fresh.maxSpeeds, {250, 187, 250, 412, 412, 660, 0}, "speeds");
    expectNear(fresh.baseOffset, kIdentity, "base offset");
  };
  expectFresh();

  LimitSeq limits;
  limits.length(6);
  const Pairs newLimits{{160.5, -150}, {120, -80.25}, {150, -10}, {150, -150}, {110, -110}, {300, -300}};
  for (CORBA::ULong i = 0; i < 6; ++i) limits[i] = {newLimits[i].first, newLimits[i].second};
  EXPECT_EQ(RETURN_ID_var(t.common->setSoftLimitJoint(limits))->id, 0);
  EXPECT_EQ(RETURN_ID_var(t.middle->setSoftLimitCartesian({1000, -900}, {800, -700.5}, {600, -50}))->id, 0);
  DoubleSeq speeds;
  speeds.length(7);
  for (CORBA::ULong i = 0; i < 7; ++i) speeds[i] = 100 - 10.0 * i;
  EXPECT_EQ(RETURN_ID_var(t.middle->setMaxSpeedJoint(speeds))->id, 0);
  EXPECT_EQ(RETURN_ID_var(t.middle->setHome(jointPos({10, 20, 30, 40, 50, 60})))->id, 0);
  // Refused by the simulator (outside the new limits): the home it holds stays.
  EXPECT_EQ(RETURN_ID_var(t.middle->setHome(jointPos({170, 0, 90, 0, 0, 0})))->id, kBadArgument);
  const Settings set = read(t);
  ASSERT_EQ(set.id, 0);
  expectNear(set.home, {10, 20, 30, 40, 50, 60}, "home");
  expectNear(set.jointLimits, newLimits, "joint limits");
  expectNear(set.cartesianLimits, {{1000, -900}, {800, -700.5}, {600, -50}}, "Cartesian limits");
  expectNear(set.maxSpeeds, {100, 90, 80, 70, 60, 50, 40}, "speeds");

  sim.reset();
  EXPECT_EQ(read(t).id, kNotReady);  // nobody holds the settings now
  sim = s.simulator("CorvenaGUI_6Axes");
  SCOPED_TRACE("restarted");
  const Settings again = read(t);
  ASSERT_EQ(again.id, 0);
  expectNear(again.home, {0, 0, 90, 0, 0, 0}, "home");
  expectNear(again.jointLimits, freshLimits, "joint limits");
  expectNear(again.maxSpeeds, {250, 187, 250, 412, 412, 660, 40}, "speeds");
}

// An arm that takes a base offset reports the one it holds: the
// translation, and of the rotation only what the arm applies (about z).
TEST(LiveSettings, TheBaseOffsetIsTheOneTheArmHolds) {
  const ModelDescription& model = model4Axes();
  Session s(orbs.orb(), model, Host::standalone, {}, {liveOption(model)});
  auto sim = s.simulator("CorvenaGUI_4Axes");
  const Target t = s.target();
  expectNear(read(t).baseOffset, kIdentity, "fresh");
  HgMatrix turned = {{0, -1, 0, 100.5}, {1, 0, 0, -200}, {0, 0, 1, 50}};  // Rz(90) and a translation
  EXPECT_EQ(RETURN_ID_var(t.middle->setBaseOffset(turned))->id, 0);
  expectNear(read(t).baseOffset, {0, -1, 0, 100.5, 1, 0, 0, -200, 0, 0, 1, 50}, "turned", 1e-6);
  const Settings fresh = read(t);
  expectNear(fresh.home, {0, 0, 0, 0}, "home");
  expectNear(fresh.maxSpeeds, {2400, 2400, 2000, 2400, 0}, "speeds");
  expectNear(fresh.jointLimits, {{155, -155}, {145, -145}, {200, 0}, {360, -360}}, "joint limits");
}

// Classic mode: what the component was given, as before.
TEST(LiveSettings, ClassicGettersKeepTheRememberedValues) {
  const ModelDescription& model = model6Axes();
  Session s(orbs.orb(), model);
  auto sim = s.simulator("CorvenaGUI_6Axes");
  const Target t = s.target();
  const Settings fresh = read(t);
  ASSERT_EQ(fresh.id, 0);
  expectNear(fresh.home, {0, 0, 0, 0, 0, 0}, "home");
  expectNear(fresh.maxSpeeds, {0, 0, 0, 0, 0, 0, 0}, "speeds");
  expectNear(fresh.baseOffset, Values(12, 0.0), "base offset");
  EXPECT_EQ(RETURN_ID_var(t.middle->setHome(jointPos({1, 2, 3, 4, 5, 6})))->id, 0);
  expectNear(read(t).home, {1, 2, 3, 4, 5, 6}, "home");
}
