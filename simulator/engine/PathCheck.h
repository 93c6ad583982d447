// The work cell's check of a planned motion before it starts: the motion is
// stepped as the frame loop would step it, on a copy of the state, and the
// pose of each step is checked against the cell. Pure: nothing moves.
#pragma once

#include "Model.h"
#include "Motion.h"
#include "State.h"
#include "world/Collision.h"
#include "world/WorldState.h"

#include <optional>

namespace corvena {

// Motions of up to this many steps are checked at every step; a longer one
// at the steps where its profile passes each 1/kPathCheckedSteps of the way,
// and at its last step, so that the check of a motion of hours stays short.
constexpr int kPathCheckedSteps = 50000;

// The first step of `motion` (planned from `state`, not started) whose pose
// meets the cell or, with self collision, the arm itself; nothing when the
// whole path is clear. Steps count 1 ... motion.count, as the live status
// counts the steps drawn; step 0 is the pose the arm stands in.
std::optional<world::CollisionHit> checkPath(const ArmModel& model, const ControllerState& state, const Motion& motion,
                                             const world::CollisionChecker& checker);

// The robot-frame poses of the placements of a forward kinematics result.
void robotPlacements(const ForwardResult& fk, std::vector<world::Pose>& out);

}  // namespace corvena
