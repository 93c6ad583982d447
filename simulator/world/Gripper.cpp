/*
 * Models two parallel fingers as an opening in mm that moves at constant speed toward a target.
 * startFingers records the target, nextOpening computes the opening one frame later without
 * storing it, and fingerBoxes turns an opening into the geometry that fingerAttachments converts
 * to meshes for collision checking.
 */
#include "world/Gripper.h"

#include <algorithm>
#include <cmath>

namespace corvena::world {

GripperState initialGripper(const Gripper& gripper) {
  GripperState s;
  s.opening = gripper.stroke;
  s.motion.target = gripper.stroke;
  return s;
}

std::optional<double> ratioOpening(const Gripper& gripper, double ratioPercent) {
  // NaN fails both range comparisons, so only the finite test rejects it.
  if (!std::isfinite(ratioPercent) || ratioPercent < 0 || ratioPercent > 100) return std::nullopt;
  return gripper.stroke * ratioPercent / 100;
}

void startFingers(const Gripper& gripper, GripperState& state, double target) {
  state.motion.active = true;
  state.motion.paused = false;
  state.motion.target = std::clamp(target, 0.0, gripper.stroke);
}

double nextOpening(const Gripper& gripper, const GripperState& state, double seconds) {
  const FingerMotion& m = state.motion;
  if (!m.active || m.paused) return state.opening;
  const double travel = gripper.speed * std::max(seconds, 0.0);
  // The min and max stop the fingers on the target: from 60 toward 15 at 100 mm/s, 0.5 s allows 50
  // mm of travel but ends at 15, not 10.
  if (state.opening < m.target) return std::min(m.target, state.opening + travel);
  return std::max(m.target, state.opening - travel);
}

std::array<FingerBox, 2> fingerBoxes(const Gripper& g, double opening) {
  const double fy = g.finger[1], fz = g.finger[2];
  // Opening 40 with finger y 20 puts the centres at y = +-30 and the inner faces at +-20.
  const double y = opening / 2 + fy / 2;
  return {FingerBox{{0, y, -fz / 2}, g.finger}, FingerBox{{0, -y, -fz / 2}, g.finger}};
}

std::vector<CollisionChecker::Attachment> fingerAttachments(const Gripper& gripper, double opening,
                                                            const Pose& handInLink) {
  std::vector<CollisionChecker::Attachment> out;
  const auto boxes = fingerBoxes(gripper, opening);
  for (int i = 0; i < 2; ++i) {
    CellObject o;
    o.shape = Shape::box;
    o.size = boxes[i].size;
    CollisionChecker::Attachment a;
    a.name = "finger" + std::to_string(i + 1);
    a.mesh = objectTriangles(o);
    const Pose local{1, 0, 0, boxes[i].centre[0], 0, 1, 0, boxes[i].centre[1], 0, 0, 1, boxes[i].centre[2], 0, 0, 0, 1};
    Pose p{};
    // Row-major product handInLink * local; p must start zeroed because the terms are summed into
    // it.
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) p[4 * r + c] += handInLink[4 * r + k] * local[4 * k + c];
    a.offset = p;
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace corvena::world
