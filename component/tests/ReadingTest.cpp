// What the servants answer in each mode comes from one reading: a status
// record read as classic mode reads it, a live status as live mode reads it.
#include <gtest/gtest.h>

#include <vector>

#include "ClassicLink.h"
#include "LiveLink.h"
#include "ModelList.h"
#include "ModelLogic.h"

using namespace corvena;
using namespace corvena::component;

namespace {

StatusRecord sampleRecord() {
  StatusRecord r;
  r.line1 = {300, -50, 450, 10, 170, -20};
  r.line2 = {1, 2, 3, 4, 5, 6, 7};
  r.line3 = {0, 1, 0, 0, 0, 0};
  return r;
}

}  // namespace

TEST(ClassicReading, FeedbackIsTheModelsShareOfLineTwo) {
  for (const ModelDescription* m : allModels()) {
    const Reading r = classicReading(*m, Query::joints, sampleRecord());
    ASSERT_EQ(r.kind, Reading::Kind::ready) << m->arm.componentType;
    const std::vector<double> all{1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(r.joints, std::vector<double>(all.begin(), all.begin() + m->feedbackLength)) << m->arm.componentType;
  }
}

TEST(ClassicReading, HandAndStateComeFromLinesOneAndThree) {
  const StatusRecord rec = sampleRecord();
  const Reading hand = classicReading(model6Axes(), Query::hand, rec);
  ASSERT_EQ(hand.kind, Reading::Kind::ready);
  EXPECT_EQ(hand.hand, poseToMatrix(Pose{300, -50, 450, 10, 170, -20}));
  struct Row {
    double total, flag;
    std::uint32_t word;
  };
  // A total above zero adds 4 to the word and a flag of 1 adds 2, so total 1 with flag 1 gives 6.
  // The flag counts by its whole part: 1.9 is taken as 1, while 2 adds nothing.
  for (const Row& row : {Row{0, 0, 0}, Row{0, 1, 2}, Row{2, 0, 4}, Row{1, 1, 6}, Row{0, 1.9, 2}, Row{0, 2, 0}}) {
    StatusRecord r = rec;
    r.line3[0] = row.total;
    r.line3[1] = row.flag;
    const Reading state = classicReading(model4Axes(), Query::state, r);
    ASSERT_EQ(state.kind, Reading::Kind::ready);
    EXPECT_EQ(state.state, row.word) << row.total << " " << row.flag;
  }
}

TEST(ClassicReading, AlarmsFillTheListFromItsEndAndAListThatDoesNotFitIsUnfit) {
  StatusRecord r = sampleRecord();
  r.line3 = {3, 0, 1, 0, 1, 0};  // three slots; joint limit and collision flagged
  Reading a = classicReading(model6Axes(), Query::alarms, r);
  ASSERT_EQ(a.kind, Reading::Kind::ready);
  ASSERT_EQ(a.alarms.size(), 3u);
  EXPECT_EQ(a.alarms[0].code, 0u);
  EXPECT_EQ(a.alarms[0].description, "");
  EXPECT_EQ(a.alarms[1].code, 4294967295u);
  EXPECT_EQ(a.alarms[1].description, sjisText(Text::alarmCollision));
  EXPECT_EQ(a.alarms[2].code, 4u);
  EXPECT_EQ(a.alarms[2].description, sjisText(Text::alarmJointLimit));

  r.line3 = {1, 0, 1, 1, 0, 0};  // two flags, one slot
  EXPECT_EQ(classicReading(model6Axes(), Query::alarms, r).kind, Reading::Kind::unfit);
  // A negative count is unfit as well, while a count of zero with no flags is a ready, empty list.
  r.line3 = {-1, 0, 0, 0, 0, 0};
  EXPECT_EQ(classicReading(model6Axes(), Query::alarms, r).kind, Reading::Kind::unfit);
  r.line3 = {0, 0, 0, 0, 0, 0};
  a = classicReading(model6Axes(), Query::alarms, r);
  EXPECT_EQ(a.kind, Reading::Kind::ready);
  EXPECT_TRUE(a.alarms.empty());
}

TEST(LiveReading, FeedbackStateHandAndAlarmsOfOneStatus) {
  LiveStatus status;
  status.jointCount = 6;
  status.joints = {10, 20, 30, 40, 50, 60};
  status.hand = {250.004, -120.25, 410, 30, 150, -45};
  status.state = 0x05;
  status.alarms = {{1, "全軸サーボがOFFです。"}, {2, "関節角ソフトリミット値の範囲外です。"}};
  for (const ModelDescription* m : allModels()) {
    // Only the count changes from model to model; the array keeps its six values, so the size
    // check shows that any surplus is left out.
    status.jointCount = m->arm.jointCount;
    const Reading joints = liveReading(*m, Query::joints, status);
    ASSERT_EQ(joints.kind, Reading::Kind::ready);
    EXPECT_EQ(joints.joints.size(), m->axisNum) << m->arm.componentType;
    for (std::size_t i = 0; i < joints.joints.size(); ++i) {
      EXPECT_EQ(joints.joints[i], status.joints[i]) << m->arm.componentType;
    }
    EXPECT_EQ(liveReading(*m, Query::hand, status).hand, liveHandMatrix(*m, status)) << m->arm.componentType;
  }
  EXPECT_EQ(liveReading(model6Axes(), Query::state, status).state, 0x05u);
  const Reading alarms = liveReading(model6Axes(), Query::alarms, status);
  ASSERT_EQ(alarms.kind, Reading::Kind::ready);
  ASSERT_EQ(alarms.alarms.size(), 2u);
  EXPECT_EQ(alarms.alarms[0].code, 1u);
  EXPECT_EQ(alarms.alarms[0].description, sjisText(Text::servoOff));  // oldest first, in Shift_JIS
  EXPECT_EQ(alarms.alarms[1].code, 2u);
  EXPECT_EQ(alarms.alarms[1].description, sjisText(Text::jointRange));
  // The count in the status rules: with none reported, the six values still in the array are not
  // returned.
  status.jointCount = 0;
  EXPECT_TRUE(liveReading(model6Axes(), Query::joints, status).joints.empty());
}
