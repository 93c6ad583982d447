// The controller state of one arm: what the commands set and the motions
// move. Plain data; the functions of the engine work on it.
#pragma once

#include "Model.h"
#include "link/Live.h"
#include "world/Gripper.h"
#include "world/WorldState.h"

#include <array>
#include <optional>
#include <vector>

namespace corvena {

enum AlarmState { alarmNone = 0, alarmServoOff = 1, alarmJointLimit = 2, alarmCartesianLimit = 3 };
// The code of the active alarm raised by a refusal for a full motion queue.
constexpr int alarmQueueFull = 4;
// A motion refused because its path meets the work cell or the arm itself:
// the alarm state and the active alarm's code.
constexpr int alarmCollision = static_cast<int>(Outcome::collision);

// Joint values are internal (radians for rotary joints, joint offsets
// removed); limits are in the outside convention (radians, mm); speeds per second.
struct ControllerState {
  bool servoOn = false;
  int alarmState = alarmNone;
  JointVector jointAngle{}, startJointAngle{}, goalJointAngle{};
  Vec3f targetPoint, startPoint, viaPoint;  // robot frame, mm
  Orientation orientation;                  // commanded hand orientation
  JointVector jointUpperLimit{}, jointLowerLimit{};
  std::array<double, 3> cartesianUpperLimit{}, cartesianLowerLimit{};
  JointVector jointMaxSpeed{};
  double linearMaxSpeed = 0;
  double jointSpeedRatio = 0, linearSpeedRatio = 0;
  JointVector homeJointAngle{};
  std::array<int, 4> alarmCount{};  // joint soft limit, Cartesian soft limit, collision, hard limit
  int statusFlag = 0;
  Mat4 baseTransform = identityTransform();  // robot frame
  // The forward kinematics of jointAngle as last evaluated (a base offset
  // takes effect at the next evaluation).
  ForwardResult fk;
  // Raised by live refusals, oldest first; they stay until code 101.
  std::vector<LiveAlarm> activeAlarms;
  // The work cell's objects and the collision refused last (empty without a cell).
  world::WorldState world;
  // The fingers of the cell's gripper; empty without one.
  std::optional<world::GripperState> gripper;
};

// The state at start-up: the model's initial joints, limits, speeds and
// orientation, with the forward kinematics evaluated.
ControllerState initialState(const ArmModel& model);

}  // namespace corvena
