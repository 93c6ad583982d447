/*
 * Applies command values to the controller state, or plans a motion from them. planMotionCommand
 * tests the model's offer and the servo first, then passes the command to the planner of its
 * class, which writes start, target and goal into the state; except for the move home, the limit
 * checks come before the motion is planned from that state. applySetting handles the remaining
 * codes directly. The limit checks write the alarm state on success too, so the last check run
 * decides which alarm remains.
 */
#include "Dispatch.h"

#include "Alarms.h"
#include "Kinematics.h"
#include "Planners.h"
#include "link/CommandCodes.h"

#include <algorithm>

namespace corvena {

namespace {

// Parameter k of a message in physical units.
double message(const CommandValues& v, int k) { return v[k] / kWireScale; }

// Per-joint values travel in P1 ... P7.
static_assert(arms::kMaxJoints < kCommandValueCount, "a joint without its parameter");
// Code 109 carries an (upper, lower) pair per joint in P1 ... P12: six pairs
// at most. Joints beyond keep their soft limits.
constexpr int kSoftLimitPairs = (kCommandValueCount - 1) / 2;
// The last pair i = kSoftLimitPairs - 1 reads its lower limit at index 2 + 2 * i = 2 *
// kSoftLimitPairs; with six pairs that is P12, which must still lie inside the message.
static_assert(2 * kSoftLimitPairs < kCommandValueCount, "soft-limit pairs beyond the message");

// Replaces the base transform instead of multiplying onto the old one, so repeated offsets do not
// add up. A model without an offset rule keeps its transform, though applySetting still answers
// done.
void setBaseOffset(const ArmModel& model, ControllerState& s, const CommandValues& v) {
  const double x = message(v, 1), y = message(v, 2), z = message(v, 3);
  switch (model.baseOffset) {
    case BaseOffsetRule::none:
      break;
    // The angle about Z sits in P6 under both rules; P4 and P5 are not read here.
    case BaseOffsetRule::transRz:
      s.baseTransform = translation(x, y, z) * rotationZ(degToRad(message(v, 6)));
      break;
    case BaseOffsetRule::transRxRyRz:
      // The rotations do not commute, so their order is part of what the three angles mean.
      s.baseTransform = translation(x, y, z) * rotationX(degToRad(message(v, 4))) * rotationY(degToRad(message(v, 5))) *
                        rotationZ(degToRad(message(v, 6)));
      break;
  }
}

Outcome planJointCommand(const ArmModel& model, ControllerState& s, int code, const CommandValues& v, Motion& motion) {
  s.startJointAngle = s.jointAngle;
  // Home takes the stored angles without a limit check; setHome tests new ones before it stores
  // them. The target point keeps its earlier value on this path.
  if (code == code::goHome) {
    s.goalJointAngle = s.homeJointAngle;
    motion = planJoint(model, s);
    return Outcome::done;
  }
  // Starting from the current angles keeps the entries beyond jointCount defined. An absolute
  // value is converted with the joint's offset; a relative one is a difference, so it is converted
  // without it and added to the start angle.
  JointVector goal = s.jointAngle;
  for (int i = 0; i < model.arm.jointCount; ++i)
    goal[i] = code == code::movePTPJointAbs ? toInternal(model, i, message(v, 1 + i))
                                            : s.startJointAngle[i] + angleDelta(model, i, message(v, 1 + i));
  // Stored before the checks, so after a refusal goalJointAngle holds the refused goal while
  // jointAngle is unchanged.
  s.goalJointAngle = goal;
  if (!checkJointLimits(model, s, goal)) return Outcome::jointLimit;
  ForwardResult atGoal;
  // The base transform is mirrored in Y on the way in and the hand tip on the way out, which gives
  // the target in the same robot coordinates as handRobot.
  model.forward(goal.data(), mirrorY(s.baseTransform), atGoal);
  s.targetPoint = mirrorY(atGoal.handTip);
  if (!checkCartesianLimits(model, s, s.targetPoint)) return Outcome::cartesianLimit;
  motion = planJoint(model, s);
  return Outcome::done;
}

Outcome planCartesianCommand(const ArmModel& model, ControllerState& s, int code, const CommandValues& v,
                             Motion& motion) {
  const bool absolute = code == code::moveLinearCartesianAbs || code == code::movePTPCartesianAbs;
  const bool linear = code == code::moveLinearCartesianAbs || code == code::moveLinearCartesianRel;
  s.startPoint = handRobot(s);
  s.startJointAngle = s.jointAngle;
  const Vec3f p{float(message(v, 1)), float(message(v, 2)), float(message(v, 3))};
  // A relative move adds the message to the hand's present position: from x = 300, P1 = 10 gives a
  // target of 310, where an absolute move gives 10.
  s.targetPoint = absolute ? p : s.startPoint + p;
  for (int k = 0; k < 3; ++k) {
    // An angle the model does not take from the message keeps its value in the state. Otherwise k
    // = 0 reads P4, and a relative 15 degrees on top of 30 gives 45.
    if (!model.orientationFromMessage[k]) continue;
    const double a = degToRad(message(v, 4 + k));
    s.orientation.angles[k] = absolute ? a : s.orientation.angles[k] + a;
  }
  if (!checkCartesianLimits(model, s, s.targetPoint)) return Outcome::cartesianLimit;
  // Must follow the angle changes above and precede solve, which is handed the orientation.
  updateOrientation(s);
  solve(model, s.targetPoint, s.orientation, s.goalJointAngle);
  // A goal that contains NaN fails this check as well, so it ends as a joint-limit refusal and is
  // never planned.
  if (!checkJointLimits(model, s, s.goalJointAngle)) return Outcome::jointLimit;
  // Linear and point-to-point moves share their target, solution and checks; they differ only in
  // the planner that shapes the path.
  motion = linear ? planLinear(model, s) : planJoint(model, s);
  return Outcome::done;
}

Outcome planCircularCommand(const ArmModel& model, ControllerState& s, int code, const CommandValues& v,
                            Motion& motion) {
  const bool absolute = code == code::moveCircularCartesianAbs;
  // Here the circle lies in the plane of the first two joint values, so it starts at those values
  // instead of at the hand; a one-joint arm gets 0 for the second.
  if (model.circleInJointPlane)
    s.startPoint = {float(s.jointAngle[0]), float(model.arm.jointCount > 1 ? s.jointAngle[1] : 0.0), 0.0f};
  else
    s.startPoint = handRobot(s);
  const Vec3f via{float(message(v, 1)), float(message(v, 2)), float(message(v, 3))};
  const Vec3f end{float(message(v, 7)), float(message(v, 8)), float(message(v, 9))};
  // Both relative points count from the start, not from each other: start x = 100 with offsets 50
  // and 100 gives via 150 and end 200.
  s.viaPoint = absolute ? via : s.startPoint + via;
  s.targetPoint = absolute ? end : s.startPoint + end;
  // The start has z = 0 in this mode, so all three points must share that plane.
  if (model.circleInJointPlane) s.viaPoint.z = s.targetPoint.z = 0;
  if (model.circleSetsHandAngle) {
    const double c = degToRad(message(v, 12));
    s.orientation.angles[2] = absolute ? c : s.orientation.angles[2] + c;
  }
  if (!checkCartesianLimits(model, s, s.targetPoint)) return Outcome::cartesianLimit;
  solve(model, s.targetPoint, s.orientation, s.goalJointAngle);
  if (!checkJointLimits(model, s, s.goalJointAngle)) return Outcome::jointLimit;
  motion = planCircular(model, s);
  return Outcome::done;
}

}  // namespace

MotionClass motionClass(int code) {
  switch (code) {
    case code::movePTPJointAbs:
    case code::movePTPJointRel:
    case code::goHome:
      return MotionClass::joint;
    case code::moveLinearCartesianAbs:
    case code::moveLinearCartesianRel:
    // Point-to-point moves to a Cartesian target belong here although they are planned in the
    // joints: the class follows how the target is given, which decides the parameters read and the
    // checks run.
    case code::movePTPCartesianAbs:
    case code::movePTPCartesianRel:
      return MotionClass::cartesian;
    case code::moveCircularCartesianAbs:
    case code::moveCircularCartesianRel:
      return MotionClass::circular;
    default:
      return MotionClass::none;
  }
}

bool offers(const ArmModel& model, MotionClass motion) {
  switch (motion) {
    case MotionClass::joint:
      return true;
    case MotionClass::cartesian:
      return model.arm.cartesianMoves;
    case MotionClass::circular:
      return model.arm.circularMoves;
    case MotionClass::none:
      break;
  }
  return false;
}

bool isQuery(int code) {
  return code == code::getActiveAlarm || code == code::getFeedbackPosJoint || code == code::getState ||
         code == code::getFeedbackPosCartesian;
}

// notOffered and ignored do not count, so the engine adds no active alarm for them.
bool isRefusal(Outcome o) {
  return o == Outcome::servoOff || o == Outcome::jointLimit || o == Outcome::cartesianLimit ||
         o == Outcome::queueFull || o == Outcome::collision;
}

Outcome applySetting(const ArmModel& model, ControllerState& s, int code, const CommandValues& v) {
  const int n = model.arm.jointCount;
  switch (code) {
    case code::clearAlarms:
      clearAlarms(s);
      return Outcome::done;
    case code::servoOFF:
      s.servoOn = false;
      return Outcome::done;
    case code::servoON:
      s.servoOn = true;
      return Outcome::done;
    case code::setSoftLimitJoint:  // per-axis pairs: upper, lower
      // Pair i is read from P(1 + 2i) and P(2 + 2i), so the second joint takes P3 and P4. The
      // limits are stored without the joint's offset; checkJointLimits accounts for it when it
      // compares.
      for (int i = 0; i < std::min(n, kSoftLimitPairs); ++i) {
        s.jointUpperLimit[i] = angleDelta(model, i, message(v, 1 + 2 * i));
        s.jointLowerLimit[i] = angleDelta(model, i, message(v, 2 + 2 * i));
      }
      return Outcome::done;
    case code::closeGripper:
    case code::moveGripper:
    case code::openGripper:
      // No finger moves on this path, only the servo is tested; with a gripper in the cell the
      // engine plans the finger motion itself.
      if (!s.servoOn) {
        s.alarmState = alarmServoOff;
        return Outcome::servoOff;
      }
      return Outcome::done;
    case code::setBaseOffset:
      setBaseOffset(model, s, v);
      return Outcome::done;
    case code::setMaxSpeedCartesian:
      if (!model.cartesianSpeedSettings) return Outcome::notOffered;
      s.linearMaxSpeed = message(v, 1);
      return Outcome::done;
    case code::setMaxSpeedJoint:
      for (int i = 0; i < n; ++i) s.jointMaxSpeed[i] = angleDelta(model, i, message(v, 1 + i));
      return Outcome::done;
    case code::setSoftLimitCartesian:  // per-axis pairs: upper, lower
      for (int k = 0; k < 3; ++k) {
        s.cartesianUpperLimit[k] = message(v, 1 + 2 * k);
        s.cartesianLowerLimit[k] = message(v, 2 + 2 * k);
      }
      return Outcome::done;
    case code::setSpeedCartesian:
      if (!model.cartesianSpeedSettings) return Outcome::notOffered;
      s.linearSpeedRatio = message(v, 1);
      return Outcome::done;
    case code::setSpeedJoint:
      s.jointSpeedRatio = message(v, 1);
      return Outcome::done;
    case code::setHome: {
      JointVector goal{};
      for (int i = 0; i < n; ++i) goal[i] = toInternal(model, i, message(v, 1 + i));
      s.goalJointAngle = goal;
      // The old home survives a refusal. A goal that passes also resets the alarm state to none.
      if (!checkJointLimits(model, s, goal)) return Outcome::jointLimit;
      s.homeJointAngle = goal;
      return Outcome::done;
    }
    case code::setAccelTimeCartesian:
    case code::setAccelTimeJoint:
    case code::setControlPointOffset:
    case code::setMinAccelTimeCartesian:
    case code::setMinAccelTimeJoint:
      return Outcome::done;  // accepted without effect
    default:
      return Outcome::ignored;  // pause, resume, stop and unknown codes
  }
}

Outcome planMotionCommand(const ArmModel& model, ControllerState& s, int code, const CommandValues& v, Motion& motion) {
  const MotionClass kind = motionClass(code);
  // Asked before the servo, so an unoffered motion leaves the alarm state alone. It also turns
  // away codes without a motion class, which leaves just joint motions for the default branch
  // below.
  if (!offers(model, kind)) return Outcome::notOffered;
  if (!s.servoOn) {
    s.alarmState = alarmServoOff;
    return Outcome::servoOff;
  }
  switch (kind) {
    case MotionClass::cartesian:
      return planCartesianCommand(model, s, code, v, motion);
    case MotionClass::circular:
      return planCircularCommand(model, s, code, v, motion);
    default:
      return planJointCommand(model, s, code, v, motion);
  }
}

// Compares in internal values: the stored limits lack the joint's offset, so it is subtracted
// first. Limits of -90 and 90 degrees with an offset of 30 allow internal values from -120 to 60,
// compared in radians. Non-rotary joints use no offset. The first joint out of range ends the
// check.
bool checkJointLimits(const ArmModel& model, ControllerState& s, const JointVector& goal) {
  for (int i = 0; i < model.arm.jointCount; ++i) {
    const double offset = model.joints[i].rotary ? degToRad(model.joints[i].offsetDeg) : 0.0;
    const double lo = s.jointLowerLimit[i] - offset, hi = s.jointUpperLimit[i] - offset;
    if (!(lo <= goal[i] && goal[i] <= hi)) {  // NaN fails
      s.alarmState = alarmJointLimit;
      return false;
    }
  }
  s.alarmState = alarmNone;
  return true;
}

bool checkCartesianLimits(const ArmModel& model, ControllerState& s, const Vec3f& point) {
  const double p[3] = {point.x, point.y, point.z};
  for (int k = 0; k < 3; ++k) {
    const double lo = s.cartesianLowerLimit[k], hi = s.cartesianUpperLimit[k];
    // A point exactly on a limit, such as 400 with an upper limit of 400, passes only in the
    // inclusive form. NaN fails both.
    const bool inside = model.inclusiveCartesianLimits ? (lo <= p[k] && p[k] <= hi) : (lo < p[k] && p[k] < hi);
    if (!inside) {
      s.alarmState = alarmCartesianLimit;
      return false;
    }
  }
  s.alarmState = alarmNone;
  return true;
}

}  // namespace corvena
