/*
 * Turns the gripper commands into stepped finger motions. planFingerCommand checks the servo and
 * the target and fills a Motion with a step count; advanceFingers then moves the fingers by one
 * frame per call until the last step or an early finish. carryHeld belongs after an arm step and
 * moves a held workpiece along with the hand frame from handPose.
 */
#include "Fingers.h"

#include "link/CommandCodes.h"
#include "world/Grasp.h"

#include <algorithm>
#include <cmath>

namespace corvena {

bool isGripperCode(int code) {
  return code == code::openGripper || code == code::closeGripper || code == code::moveGripper;
}

world::Pose handPose(const ArmModel& model, const ControllerState& s) {
  world::Pose p{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // A model without a hand frame keeps the identity pose.
  if (model.handFrame) model.handFrame(s.jointAngle.data(), s.fk, p);
  return p;
}

Outcome planFingerCommand(const world::Gripper& gripper, ControllerState& s, int code, const CommandValues& v,
                          Motion& m) {
  if (!s.servoOn) {
    s.alarmState = alarmServoOff;
    return Outcome::servoOff;
  }
  double target = 0;
  if (code == code::openGripper) {
    target = gripper.stroke;
  } else if (code == code::moveGripper) {
    const std::optional<double> opening = world::ratioOpening(gripper, v[1] / kWireScale);
    if (!opening) return Outcome::ignored;
    target = *opening;
  }
  if (!s.gripper) s.gripper = world::initialGripper(gripper);
  const double travel = std::abs(target - s.gripper->opening);
  const double perStep = gripper.speed * kFingerFrameSeconds;
  m = Motion{};
  m.kind = Motion::Kind::fingers;
  m.fingerTarget = target;
  // Rounds the travel up to whole frames: 50 mm at 60 mm/s takes 50 steps. The 1e-9 keeps rounding
  // noise from adding a step, and max gives a command with no travel one step in which to finish.
  m.count = perStep > 0 ? std::max(1, static_cast<int>(std::ceil(travel / perStep - 1e-9))) : 1;
  m.info.stepCount = m.count;
  return Outcome::done;
}

void advanceFingers(const ArmModel& model, const world::Cell& cell, ControllerState& s, Motion& m) {
  if (m.finished || !s.gripper || !cell.gripper) return;
  const world::Gripper& g = *cell.gripper;
  world::GripperState& gs = *s.gripper;
  // Starts once per target, so later frames continue the same finger motion.
  if (!gs.motion.active || gs.motion.target != m.fingerTarget) world::startFingers(g, gs, m.fingerTarget);
  const bool last = m.next + 1 >= m.count;
  // The last step lands on the target whatever the rounding of the steps before.
  const double seconds = last ? (std::abs(m.fingerTarget - gs.opening) / g.speed) : kFingerFrameSeconds;
  const world::FingerStep step = world::stepFingers(cell, g, s.world, gs, handPose(model, s), seconds);
  m.drawn = ++m.next;
  if (step.finished || last) {
    gs.motion.active = false;
    m.finished = true;
  }
}

void carryHeld(const ArmModel& model, ControllerState& s) {
  if (!s.gripper || s.gripper->held < 0) return;
  world::carry(s.world, *s.gripper, handPose(model, s));
}

}  // namespace corvena
