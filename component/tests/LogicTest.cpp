// Pure logic of the components: matrix and pose conversions, what each
// operation encodes per model, texts, state words and alarm lists.
#include <gtest/gtest.h>
#include <link/CommandCodes.h>

#include <cmath>

#include "ModelList.h"
#include "ModelLogic.h"
#include "PoseConversion.h"
#include "Texts.h"

using namespace corvena;
using namespace corvena::component;

namespace {

// Takes the matrix row by row: value r * 4 + c goes to m[r][c], so the fourth value of each row is
// its translation. In rows({0, 1, 0, 10, ...}) the 10 lands in m[0][3] and becomes x.
Matrix34 rows(std::array<double, 12> v) {
  Matrix34 m;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      m[r][c] = v[r * 4 + c];
    }
  }
  return m;
}

// Looks at the values alone and not at the kind, so describe() calls it just for commands that are
// to be sent.
std::string text(const Encoded& e) { return encodeCommand(e.values); }

}  // namespace

TEST(PoseConversion, IdentityInBothForms) {
  const Pose plain = matrixToPose(identityMatrix(10, 20, 30), PoseForm::plain);
  EXPECT_EQ(plain.x, 10);
  EXPECT_EQ(plain.y, 20);
  EXPECT_EQ(plain.z, 30);
  EXPECT_EQ(plain.a, 0);
  EXPECT_EQ(plain.b, 0);
  EXPECT_EQ(plain.c, 0);
  // The same matrix differs in b alone: 0 in the plain form, 180 in the absolute one. The six-axis
  // encodings below show this as 18000 in their absolute moves.
  const Pose abs = matrixToPose(identityMatrix(10, 20, 30), PoseForm::absolute);
  EXPECT_EQ(abs.b, 180);
  EXPECT_EQ(abs.a, 0);
  EXPECT_EQ(abs.c, 0);
}

// In the orientations tested here the absolute b equals 180 minus the plain b: 0 becomes 180, 90
// stays 90 and -90 becomes 270. That is why the first matrix is special in both forms and the
// second in the plain form only.
TEST(PoseConversion, VerticalApproachTakesTheSpecialCase) {
  // M[0][2] = -1: B = 90 in both forms; A = 0, C = atan2(M[1][1], M[0][1]).
  const Matrix34 down = rows({0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0});
  for (PoseForm f : {PoseForm::plain, PoseForm::absolute}) {
    const Pose p = matrixToPose(down, f);
    EXPECT_EQ(p.b, 90);
    EXPECT_EQ(p.a, 0);
    EXPECT_DOUBLE_EQ(p.c, 90);  // atan2(1, 0)
  }
  // M[0][2] = 1: B = -90 (special) plain; 270 absolute, which is not special.
  const Matrix34 up = rows({0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0});
  const Pose plain = matrixToPose(up, PoseForm::plain);
  EXPECT_EQ(plain.b, -90);
  EXPECT_EQ(plain.a, 0);
  EXPECT_DOUBLE_EQ(plain.c, 90);
  const Pose abs = matrixToPose(up, PoseForm::absolute);
  EXPECT_EQ(abs.b, 270);
  EXPECT_EQ(abs.a, 0);  // atan2(M[1][2], M[2][2]) = atan2(0, 0)
  EXPECT_EQ(abs.c, 0);
}

// A c of 90 puts +1 in m[0][1] and -1 in m[1][0]; the transposed matrix would swap these signs and
// turn the arm the other way. The tolerance is needed because the cosine of 90 degrees is not
// exactly 0 in floating point.
TEST(PoseConversion, PoseToMatrixRows) {
  Matrix34 m = poseToMatrix({100, 200, 300, 0, 0, 0});
  EXPECT_EQ(m, identityMatrix(100, 200, 300));
  m = poseToMatrix({0, 0, 0, 0, 0, 90});
  EXPECT_NEAR(m[0][0], 0, 1e-12);
  EXPECT_NEAR(m[0][1], 1, 1e-12);
  EXPECT_NEAR(m[0][2], 0, 1e-12);
  EXPECT_NEAR(m[1][0], -1, 1e-12);
  EXPECT_NEAR(m[1][1], 0, 1e-12);
  EXPECT_NEAR(m[2][2], 1, 1e-12);
}

// The round trip gives back the same angles only while b stays strictly between -90 and 90; at the
// ends a is forced to 0 and its share is lost. The cases with b = 89 and -89.5 come close without
// reaching that branch. An a of 180 has to return as 180, since -180 would fail the comparison
// although it is the same rotation.
TEST(PoseConversion, PlainFormUndoesPoseToMatrix) {
  const Pose cases[] = {{1, 2, 3, 10, 20, 30},
                        {-5, 0, 7, -170, 89, 179},
                        {0, 0, 0, 180, -45, -90},
                        {9, 9, 9, 0.5, -89.5, 0},
                        {4, 5, 6, -90, 0, 120}};
  for (const Pose& p : cases) {
    const Pose back = matrixToPose(poseToMatrix(p), PoseForm::plain);
    EXPECT_NEAR(back.x, p.x, 1e-9);
    EXPECT_NEAR(back.y, p.y, 1e-9);
    EXPECT_NEAR(back.z, p.z, 1e-9);
    EXPECT_NEAR(back.a, p.a, 1e-9) << p.a << "," << p.b << "," << p.c;
    EXPECT_NEAR(back.b, p.b, 1e-9);
    EXPECT_NEAR(back.c, p.c, 1e-9);
  }
}

// One row of a table: the command is already encoded when the table is built, and checkCases()
// only compares its description.
struct EncodingCase {
  const char* what;
  Encoded encoded;
  std::string expected;  // message text, or "refused" / "bad" / "short"
};

// Turns the outcome into one string, so that a table can hold refusals and message texts side by
// side. The values are read for a command to send and ignored for the other kinds.
std::string describe(const Encoded& e) {
  switch (e.kind) {
    case Encoded::Kind::refused:
      return "refused";
    case Encoded::Kind::badArgument:
      return "bad";
    case Encoded::Kind::tooShort:
      return "short";
    case Encoded::Kind::send:
      return text(e);
  }
  // Reached only by a kind that has no case above; the text matches no expected string, so such a
  // row fails.
  return "?";
}

// EXPECT_EQ lets the loop go on after a mismatch, so one run reports each failing row by its name.
void checkCases(const std::vector<EncodingCase>& cases) {
  for (const EncodingCase& c : cases) {
    EXPECT_EQ(describe(c.encoded), c.expected) << c.what;
  }
}

// A message is the command code followed by twelve integers, unused ones being 0. Values are sent
// in hundredths: 10.5 becomes 1050. Joint lists may be longer than the arm needs, and the surplus
// is dropped, as with the seventh value 99; a list that is too short is not padded but reported.
// Ratios above 100 are bad, including 4294967295, the largest 32-bit unsigned value.
TEST(Encoding, SharedOperations) {
  const ModelDescription& six = model6Axes();
  // Scaling cuts towards zero: 0.079 gives 7.9 and is sent as 7, and -0.007 gives 0. Yet 0.29 *
  // 100 is slightly below 29 in floating point and must still give 29, so plain truncation is not
  // enough. NaN and results beyond 32 bits, such as 3e7 * 100, become -2147483648. For offsets the
  // angle about z comes from the first row: m[0][0] = 0 and m[0][1] = 1 give 90 degrees, sent as
  // 9000.
  checkCases({
      {"plain", plainCommand(code::clearAlarms), "101 0 0 0 0 0 0 0 0 0 0 0 0"},
      {"ratio 100", encodeRatio(code::moveGripper, 100), "209 10000 0 0 0 0 0 0 0 0 0 0 0"},
      {"ratio 0", encodeRatio(code::setSpeedJoint, 0), "230 0 0 0 0 0 0 0 0 0 0 0 0"},
      {"ratio 101", encodeRatio(code::moveGripper, 101), "bad"},
      {"ratio huge", encodeRatio(code::setSpeedCartesian, 4294967295u), "bad"},
      {"joints", encodeJoints(six, code::movePTPJointAbs, {10.5, 20, 30, 40, 50, 60.5}),
       "214 1050 2000 3000 4000 5000 6050 0 0 0 0 0 0"},
      {"joints negative", encodeJoints(six, code::movePTPJointRel, {-0.2, 0, 0, 0, 0, 0, 99}),
       "215 -20 0 0 0 0 0 0 0 0 0 0 0"},
      {"joints short", encodeJoints(six, code::setHome, {1, 2, 3}), "short"},
      {"truncation", encodeTime(code::setAccelTimeJoint, 0.079), "221 7 0 0 0 0 0 0 0 0 0 0 0"},
      {"rounding noise", encodeTime(code::setAccelTimeJoint, 0.29), "221 29 0 0 0 0 0 0 0 0 0 0 0"},
      {"truncation negative", encodeTime(code::setAccelTimeCartesian, -0.007), "220 0 0 0 0 0 0 0 0 0 0 0 0"},
      {"unrepresentable", encodeTime(code::setMinAccelTimeJoint, std::nan("")),
       "227 -2147483648 0 0 0 0 0 0 0 0 0 0 0"},
      {"out of range", encodeTime(code::setMinAccelTimeCartesian, 3e7), "226 -2147483648 0 0 0 0 0 0 0 0 0 0 0"},
      {"max speed cartesian", encodeMaxSpeedCartesian(5500, 90), "224 550000 9000 0 0 0 0 0 0 0 0 0 0"},
      {"cartesian limits", encodeSoftLimitCartesian({500, -500}, {400, -400}, {900, 100}),
       "228 50000 -50000 40000 -40000 90000 10000 0 0 0 0 0 0"},
      {"offset", encodeOffset(code::setBaseOffset, rows({0, 1, 0, 10, -1, 0, 0, 20, 0, 0, 1, 30})),
       "222 1000 2000 3000 0 0 9000 0 0 0 0 0 0"},
      // Beyond +-90 degrees the two-argument arctangent keeps the quadrant.
      {"offset rotated", encodeOffset(code::setControlPointOffset, rows({-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0})),
       "223 0 0 0 0 0 18000 0 0 0 0 0 0"},
  });
}

// Limits go out as upper, lower for each joint and fill all twelve places. The speed list needs
// seven values, and the last is not scaled: 7.9 is sent as 7 while 1 is sent as 100. Single
// absolute moves use the absolute pose form, hence 18000 for b, and relative ones the plain form;
// circular moves use the absolute form for both, so code 232 carries 18000 too.
TEST(Encoding, SixAxes) {
  const ModelDescription& m = model6Axes();
  const Matrix34 id = identityMatrix(10, 20, 30);
  checkCases({
      {"limits", encodeSoftLimitJoint(m, {{170, -170}, {135, -90}, {150, -120}, {200, -200}, {120, -120}, {360, -360}}),
       "109 17000 -17000 13500 -9000 15000 -12000 20000 -20000 12000 -12000 36000 -36000"},
      {"limits short", encodeSoftLimitJoint(m, {{1, 0}, {1, 0}, {1, 0}, {1, 0}, {1, 0}}), "short"},
      {"max speed", encodeMaxSpeedJoint(m, {1, 2, 3, 4, 5, 6, 7.9}), "225 100 200 300 400 500 600 7 0 0 0 0 0"},
      {"max speed short", encodeMaxSpeedJoint(m, {1, 2, 3, 4, 5, 6}), "short"},
      {"linear rel", m.encodeSingleTarget(code::moveLinearCartesianRel, id), "211 1000 2000 3000 0 0 0 0 0 0 0 0 0"},
      {"linear abs", m.encodeSingleTarget(code::moveLinearCartesianAbs, id),
       "210 1000 2000 3000 0 18000 0 0 0 0 0 0 0"},
      {"ptp abs", m.encodeSingleTarget(code::movePTPCartesianAbs, id), "212 1000 2000 3000 0 18000 0 0 0 0 0 0 0"},
      {"ptp rel", m.encodeSingleTarget(code::movePTPCartesianRel, id), "213 1000 2000 3000 0 0 0 0 0 0 0 0 0"},
      {"circle abs",
       m.encodeCircle(code::moveCircularCartesianAbs, identityMatrix(100, 0, 300), identityMatrix(200, 100, 300)),
       "231 10000 0 30000 0 18000 0 20000 10000 30000 0 18000 0"},
      {"circle rel",
       m.encodeCircle(code::moveCircularCartesianRel, identityMatrix(100, 0, 300), identityMatrix(200, 100, 300)),
       "232 10000 0 30000 0 18000 0 20000 10000 30000 0 18000 0"},
  });
}

TEST(Encoding, FourAxes) {
  const ModelDescription& m = model4Axes();
  // A turn of 30 degrees about z: atan2(s30, c30) gives 30, sent as 3000 in the sixth place, after
  // x, y, z and two zeros.
  const double c30 = std::cos(kPi / 6), s30 = std::sin(kPi / 6);
  const Matrix34 turned = rows({c30, s30, 0, 200, -s30, c30, 0, 150, 0, 0, 1, 100});
  const Matrix34 down = rows({0, 0, -1, 1, 0, 1, 0, 2, 1, 0, 0, 3});
  const Matrix34 up = rows({0, 0, 1, 1, 0, 1, 0, 2, -1, 0, 0, 3});
  // Just short of vertical: m[0][2] is -0.9999 and not -1, so the target is accepted. The tilt is
  // not sent; atan2(0, 0.0141418) makes the angle about z 0.
  const Matrix34 almost = rows({0.0141418, 0, -0.9999, 5, 0, 1, 0, 6, 0.9999, 0, 0.0141418, 7});
  // This arm sends x, y, z and the angle about z only, and an absolute identity target gets no 180
  // as it does on six axes. A target with m[0][2] of exactly 1 or -1 is bad, and in a circle one
  // such point, via or end, spoils the whole command. Speeds need five values for four joints.
  checkCases({
      {"limits", encodeSoftLimitJoint(m, {{155, -155}, {145, -145}, {200, 0}, {360, -360}}),
       "109 15500 -15500 14500 -14500 20000 0 36000 -36000 0 0 0 0"},
      {"limits short", encodeSoftLimitJoint(m, {{1, 0}, {1, 0}, {1, 0}}), "short"},
      {"max speed", encodeMaxSpeedJoint(m, {2400, 2400, 2000, 2400, 0}),
       "225 240000 240000 200000 240000 0 0 0 0 0 0 0 0"},
      {"max speed short", encodeMaxSpeedJoint(m, {2400, 2400, 2000, 2400}), "short"},
      {"joints", encodeJoints(m, code::movePTPJointAbs, {10, 20, 30, 40, 50}),
       "214 1000 2000 3000 4000 0 0 0 0 0 0 0 0"},
      {"linear abs turned", m.encodeSingleTarget(code::moveLinearCartesianAbs, turned),
       "210 20000 15000 10000 0 0 3000 0 0 0 0 0 0"},
      {"ptp rel identity", m.encodeSingleTarget(code::movePTPCartesianRel, identityMatrix(1, 2, 3)),
       "213 100 200 300 0 0 0 0 0 0 0 0 0"},
      {"ptp abs identity", m.encodeSingleTarget(code::movePTPCartesianAbs, identityMatrix(1, 2, 3)),
       "212 100 200 300 0 0 0 0 0 0 0 0 0"},
      {"vertical -1", m.encodeSingleTarget(code::moveLinearCartesianRel, down), "bad"},
      {"vertical +1", m.encodeSingleTarget(code::movePTPCartesianAbs, up), "bad"},
      {"almost vertical", m.encodeSingleTarget(code::moveLinearCartesianAbs, almost),
       "210 500 600 700 0 0 0 0 0 0 0 0 0"},
      {"circle", m.encodeCircle(code::moveCircularCartesianAbs, identityMatrix(100, 0, 50), turned),
       "231 10000 0 5000 0 0 0 20000 15000 10000 0 0 3000"},
      {"circle rel", m.encodeCircle(code::moveCircularCartesianRel, identityMatrix(100, 0, 50), turned),
       "232 10000 0 5000 0 0 0 20000 15000 10000 0 0 3000"},
      {"circle vertical end", m.encodeCircle(code::moveCircularCartesianAbs, identityMatrix(), up), "bad"},
      {"circle vertical via", m.encodeCircle(code::moveCircularCartesianRel, down, identityMatrix()), "bad"},
  });
}

// Single Cartesian targets are refused, but a circle is sent, with x and y of both points: the z
// of 900 is dropped and leaves 0. The end point still starts at the seventh place.
TEST(Encoding, TwoAxes) {
  const ModelDescription& m = model2Axes();
  checkCases({
      {"limits", encodeSoftLimitJoint(m, {{200, 0}, {100, 0}}), "109 20000 0 10000 0 0 0 0 0 0 0 0 0"},
      {"limits short", encodeSoftLimitJoint(m, {{200, 0}}), "short"},
      {"max speed", encodeMaxSpeedJoint(m, {400, 360}), "225 40000 36000 0 0 0 0 0 0 0 0 0 0"},
      {"joints", encodeJoints(m, code::movePTPJointAbs, {1, 2, 3}), "214 100 200 0 0 0 0 0 0 0 0 0 0"},
      {"joints short", encodeJoints(m, code::movePTPJointRel, {1}), "short"},
      {"home short", encodeJoints(m, code::setHome, {1}), "short"},
      {"single target", m.encodeSingleTarget(code::movePTPCartesianAbs, identityMatrix()), "refused"},
      {"circle",
       m.encodeCircle(code::moveCircularCartesianAbs, identityMatrix(50, 50, 900), identityMatrix(90, 30, 900)),
       "231 5000 5000 0 0 0 0 9000 3000 0 0 0 0"},
  });
}

// One value is enough and the surplus is ignored, so only an empty list is too short. Both
// Cartesian encoders refuse whatever the target is.
TEST(Encoding, OneAxis) {
  const ModelDescription& m = model1Axis();
  checkCases({
      {"limits", encodeSoftLimitJoint(m, {{200, 0}}), "109 20000 0 0 0 0 0 0 0 0 0 0 0"},
      {"limits empty", encodeSoftLimitJoint(m, {}), "short"},
      {"max speed", encodeMaxSpeedJoint(m, {960, 1, 2, 3, 4}), "225 96000 0 0 0 0 0 0 0 0 0 0 0"},
      {"max speed empty", encodeMaxSpeedJoint(m, {}), "short"},
      {"joints", encodeJoints(m, code::movePTPJointAbs, {12.5}), "214 1250 0 0 0 0 0 0 0 0 0 0 0"},
      {"single target", m.encodeSingleTarget(code::moveLinearCartesianRel, identityMatrix()), "refused"},
      {"circle", m.encodeCircle(code::moveCircularCartesianRel, identityMatrix(), identityMatrix()), "refused"},
  });
}

// Whether a Cartesian or circular move is sent at all is the catalogue's
// word, whatever the model's encoder would make of the target.
TEST(Encoding, MovesTheArmDoesNotOfferAreRefused) {
  const Matrix34 target = identityMatrix(100, 100, 100), end = identityMatrix(200, 100, 100);
  // Comparing the two truth values checks both directions: a move that is not offered must be
  // refused, and one that is offered must not be.
  for (const ModelDescription* m : allModels()) {
    EXPECT_EQ(encodeCartesianMove(*m, code::movePTPCartesianAbs, target).kind == Encoded::Kind::refused,
              !m->arm.cartesianMoves)
        << m->arm.componentType;
    EXPECT_EQ(encodeCircularMove(*m, code::moveCircularCartesianAbs, target, end).kind == Encoded::Kind::refused,
              !m->arm.circularMoves)
        << m->arm.componentType;
  }
  // The six-axis arm's encoders behind an entry that offers neither move.
  const ModelDescription& six = model6Axes();
  // A copy, so that clearing the flags leaves the six-axis description as it is for the checks
  // below.
  arms::ArmEntry arm = six.arm;
  arm.cartesianMoves = false;
  arm.circularMoves = false;
  const ModelDescription none{.arm = arm,
                              .feedbackLength = six.feedbackLength,
                              .axisNum = six.axisNum,
                              .maxSpeedCount = six.maxSpeedCount,
                              .maxSpeedScaled = six.maxSpeedScaled,
                              .encodeSingleTarget = six.encodeSingleTarget,
                              .encodeCircle = six.encodeCircle};
  // The same target and encoders give send with one entry and refused with the other, so the flags
  // alone decide.
  EXPECT_EQ(encodeCartesianMove(six, code::moveLinearCartesianAbs, target).kind, Encoded::Kind::send);
  EXPECT_EQ(encodeCartesianMove(none, code::moveLinearCartesianAbs, target).kind, Encoded::Kind::refused);
  EXPECT_EQ(encodeCircularMove(six, code::moveCircularCartesianRel, target, end).kind, Encoded::Kind::send);
  EXPECT_EQ(encodeCircularMove(none, code::moveCircularCartesianRel, target, end).kind, Encoded::Kind::refused);
}

TEST(Texts, ShiftJisBytes) {
  // "オペレーションを正常に受け付け." in code page 932.
  const std::string accepted = sjisText(Text::accepted);
  // Stops the test here if the text is too short, before the first bytes are read.
  ASSERT_GE(accepted.size(), 4u);
  EXPECT_EQ(static_cast<unsigned char>(accepted[0]), 0x83);
  EXPECT_EQ(static_cast<unsigned char>(accepted[1]), 0x49);
  EXPECT_EQ(accepted.back(), '.');
  // Fifteen characters of two bytes each and the ASCII full stop make 31.
  EXPECT_EQ(accepted.size(), 31u);
  for (Text t : {Text::accepted, Text::refused, Text::notReady, Text::badArgument, Text::alarmJointLimit,
                 Text::alarmCartesianLimit, Text::alarmCollision, Text::alarmHardLimit}) {
    EXPECT_EQ(sjisToUtf8(sjisText(t)), utf8Text(t));
  }
  EXPECT_EQ(sjisToUtf8(utf8ToSjis("三菱電機")), "三菱電機");
  // Ten two-byte characters come first, so the parenthesis is at byte 20. Second bytes in this
  // encoding start at 0x40, so the search for '(' cannot hit half a character.
  EXPECT_EQ(utf8ToSjis("ソフトリミットオーバ(関節座標)").find('('), 20u);  // ASCII parentheses
}

TEST(StatusResults, StateWord) {
  struct Case {
    double total, flag;
    std::uint32_t word;
  };
  // The word adds 4 for a total that is not 0 and 2 for a flag of 1, both after cutting the
  // fraction: a flag of 1.9 counts as 1, a flag of 2 does not count, a total of 0.5 is 0 and a
  // total of -1 still adds 4.
  const Case cases[] = {{0, 0, 0}, {0, 1, 2}, {1, 0, 4}, {1, 1, 6}, {0, 1.9, 2}, {0, 2, 0}, {-1, 0, 4}, {0.5, 0, 0}};
  for (const Case& c : cases) {
    StatusRecord r;
    r.line3 = {c.total, c.flag, 0, 0, 0, 0};
    EXPECT_EQ(stateWord(r), c.word) << c.total << "," << c.flag;
  }
}

// The first number of line3 is the length of the list, and its third to sixth are the joint,
// Cartesian, collision and hard limit flags. Flags are taken in that order and placed from the
// last slot backwards. A total of 0 gives an empty list, which differs from having no list.
TEST(StatusResults, AlarmListFillsFromTheEnd) {
  StatusRecord r;
  r.line3 = {0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(alarmList(r));
  EXPECT_TRUE(alarmList(r)->empty());

  r.line3 = {2, 0, 0, 0, 1, 0};  // only the collision flag
  auto list = alarmList(r);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 2u);
  // Two alarms are announced but one flag is set, so the front slot stays without an entry.
  EXPECT_FALSE((*list)[0]);
  ASSERT_TRUE((*list)[1]);
  EXPECT_EQ((*list)[1]->code, 4294967295u);
  EXPECT_EQ((*list)[1]->text, Text::alarmCollision);

  // With four flags for four slots, the joint limit, taken first, ends up last in slot 3 and the
  // hard limit in slot 0.
  r.line3 = {4, 0, 1, 1, 1, 1};
  list = alarmList(r);
  ASSERT_TRUE(list);
  EXPECT_EQ((*list)[3]->text, Text::alarmJointLimit);
  EXPECT_EQ((*list)[3]->code, 4u);
  EXPECT_EQ((*list)[2]->text, Text::alarmCartesianLimit);
  EXPECT_EQ((*list)[2]->code, 5u);
  EXPECT_EQ((*list)[1]->text, Text::alarmCollision);
  EXPECT_EQ((*list)[0]->text, Text::alarmHardLimit);

  r.line3 = {1, 0, 1, 1, 0, 0};  // more flags than slots
  // Two flags do not fit into one slot, so there is no list at all rather than a shortened one; a
  // negative total has the same result.
  EXPECT_FALSE(alarmList(r));
  r.line3 = {-3, 0, 0, 0, 0, 0};
  EXPECT_FALSE(alarmList(r));
}

// The second line has five numbers for both models, whatever else the record holds. The four-axis
// arm prints the first five as they are; the two-axis arm keeps its first two and prints 0 for the
// others, so 100 and the 9s vanish. Negative zero keeps its sign, as "-0".
TEST(StatusResults, RecordLines) {
  StatusRecord r;
  r.line1 = {365, -0.0, 730, 0, 0, 12.5};
  r.line2 = {1.5, 2, 100, 9, 9, 9, 9};
  r.line3 = {0, 0, 0, 0, 0, 0};
  r.stamp = {2013, 11, 27, 14, 5, 9, 250};
  EXPECT_EQ(statusRecordText(model4Axes(), r),
            "365 -0 730 0 0 12.5\n1.5 2 100 9 9\n0 0 0 0 0 0\n2013 11 27 14 5 9 250\n");
  EXPECT_EQ(statusRecordText(model2Axes(), r),
            "365 -0 730 0 0 12.5\n1.5 2 0 0 0\n0 0 0 0 0 0\n2013 11 27 14 5 9 250\n");
}
