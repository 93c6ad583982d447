#include "shell/CellGripper.h"

#include "engine/Fingers.h"
#include "engine/Kinematics.h"
#include "engine/PathCheck.h"
#include "world/Grasp.h"

#include <cmath>
#include <cstdio>

namespace corvena {

namespace {

world::Pose multiply(const world::Pose& a, const world::Pose& b) {
  world::Pose out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      for (int k = 0; k < 4; ++k) out[4 * r + c] += a[4 * r + k] * b[4 * k + c];
  return out;
}

world::Pose inverse(const world::Pose& p) {
  world::Pose out{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) out[4 * r + c] = p[4 * c + r];
    out[4 * r + 3] = -(p[r] * p[3] + p[4 + r] * p[7] + p[8 + r] * p[11]);
  }
  out[15] = 1;
  return out;
}

world::Triangles bodyTriangles(const world::CellObject& o) {
  return o.shape == world::Shape::mesh ? o.mesh : world::objectTriangles(o);
}

// The checker as the fingers leave it: workpieces where they stand, the held
// one carried by the last link and out of the cell's objects.
void followFingers(const world::Cell& cell, world::CollisionChecker& checker, const world::Pose& handInLink,
                   const ControllerState& s) {
  if (!s.gripper) return;
  const int held = s.gripper->held;
  std::vector<world::CollisionChecker::Attachment> carried =
      world::fingerAttachments(*cell.gripper, s.gripper->opening, handInLink);
  for (std::size_t i = 0; i < s.world.objects.size() && i < cell.objects.size(); ++i) {
    const world::ObjectState& o = s.world.objects[i];
    if (!o.workpiece) continue;
    checker.setObjectPose(o.name, o.pose);
    checker.setObjectActive(o.name, int(i) != held);
    if (int(i) == held)
      carried.push_back({o.name, bodyTriangles(cell.objects[i]), multiply(handInLink, s.gripper->heldOffset)});
  }
  checker.setAttachments(carried);
}

// The hand frame in the frame of a placement (-1: the base).
world::Pose handInPlacement(const ArmModel& model, const ControllerState& s, int placement) {
  std::vector<world::Pose> placements;
  robotPlacements(s.fk, placements);
  world::Pose linkPose{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  if (placement >= 0 && placement < int(placements.size())) linkPose = placements[placement];
  return multiply(inverse(linkPose), handPose(model, s));
}

}  // namespace

world::Triangles handAboveFingers(const world::Triangles& mesh, const world::Pose& handInLink, double fingerLength) {
  const world::Pose toHand = inverse(handInLink);
  world::Triangles out;
  for (std::size_t i = 0; i + 2 < mesh.vertices.size(); i += 3) {
    bool above = true;
    for (std::size_t k = 0; k < 3 && above; ++k) {
      const auto& v = mesh.vertices[i + k];
      const double z = toHand[8] * v[0] + toHand[9] * v[1] + toHand[10] * v[2] + toHand[11];
      above = z <= -fingerLength;
    }
    if (above)
      out.vertices.insert(out.vertices.end(), mesh.vertices.begin() + long(i), mesh.vertices.begin() + long(i) + 3);
  }
  return out;
}

void fitGripper(Engine& engine, WorkCell& cell, const char* program) {
  if (!cell.cell.gripper) return;
  const ArmModel& model = engine.model();
  if (!takesGripper(model)) {
    std::fprintf(stderr, "%s: this arm has no gripper; the gripper of %s is left out\n", program,
                 cell.cell.file.c_str());
    engine.setGripper(&cell.cell);
    return;
  }
  const ControllerState& s = engine.state();
  if (cell.arm.links.size() < 2) return;
  const double fingerLength = cell.cell.gripper->finger[2];
  const world::Pose handInLink = handInPlacement(model, s, cell.arm.links.back().placement);
  cell.arm.links.back().mesh = handAboveFingers(cell.arm.links.back().mesh, handInLink, fingerLength);
  // The link before (a wrist whose last joint turns the hand about its own
  // axis) reaches into the fingers too when the hand is short: it is cut the
  // same way where the hand's axis stands still in its frame.
  ControllerState turned = s;
  const int lastJoint = model.arm.jointCount - 1;
  turned.jointAngle[lastJoint] += 1;
  forwardKinematics(model, turned);
  world::LinkShape& wrist = cell.arm.links[cell.arm.links.size() - 2];
  if (wrist.placement >= 0) {
    const world::Pose a = inverse(handInPlacement(model, s, wrist.placement));
    const world::Pose b = inverse(handInPlacement(model, turned, wrist.placement));
    bool still = true;
    for (int k = 8; k < 12; ++k) still = still && std::abs(a[k] - b[k]) < 1e-6;
    if (still) wrist.mesh = handAboveFingers(wrist.mesh, handInPlacement(model, s, wrist.placement), fingerLength);
  }
  cell.checker = std::make_unique<world::CollisionChecker>(cell.arm, cell.cell);
  engine.setGripper(&cell.cell);
  world::CollisionChecker& checker = *cell.checker;
  const world::Cell& c = cell.cell;
  // The hand frame in the last link's frame as the fingers leave it (a SCARA
  // hand turns in its quill's frame).
  const int placement = cell.arm.links.back().placement;
  engine.setGripperChange([&model, &c, &checker, placement](const ControllerState& state) {
    followFingers(c, checker, handInPlacement(model, state, placement), state);
  });
  ControllerState start = engine.state();
  start.world = world::initialWorld(c);
  followFingers(c, checker, handInLink, start);
}

}  // namespace corvena
