/*
 * Prepares a work cell for a simulator program and connects it to the engine and the scene.
 * loadWorkCell fills the cell, then the arm, then the checker built from both, and tests the start
 * pose with it; attachWorkCell then has the engine check motions with the same checker. The scene
 * functions turn cell objects and gripper fingers into coloured triangles, negating y between the
 * robot frame and the drawing.
 */
#include "shell/WorkCell.h"

#include "engine/PathCheck.h"
#include "view/MqoLoader.h"
#include "world/CellFile.h"
#include "world/WorldState.h"

namespace corvena {

bool loadArmShapes(const SceneConstants& scene, world::ArmShapes& arm, std::string& error) {
  // Links are appended in mesh order, so leftovers from an earlier load would shift their numbers.
  // After a failure the links read so far remain.
  arm.links.clear();
  for (const MeshSlot& slot : scene.meshes) {
    MeshData data;
    std::string why;
    if (!loadMqoFile(slot.file, data, &why)) {
      error = "mesh " + slot.file + ": " + why;
      return false;
    }
    world::LinkShape link;
    link.placement = slot.placement;
    link.mesh.vertices.reserve(data.vertices.size());
    for (const MeshVertex& v : data.vertices) link.mesh.vertices.push_back({v.position.x, -v.position.y, v.position.z});
    arm.links.push_back(std::move(link));
  }
  return true;
}

std::string startPoseCollision(const world::Cell& cell, const world::Contact& c) {
  int line = 0;
  // An index outside the objects, such as a negative one, selects the line of the self-collision
  // setting instead.
  if (c.objectIndex >= 0 && c.objectIndex < static_cast<int>(cell.objects.size()))
    line = cell.objects[static_cast<std::size_t>(c.objectIndex)].line;
  else
    line = cell.selfCollisionLine;
  const std::string what = c.object.empty() ? "the arm's start pose collides with itself: "
                                            : "the arm's start pose collides with " + c.object + ": ";
  return cell.file + ":" + std::to_string(line) + ": " + what + world::contactText(c);
}

CellLoad loadWorkCell(const std::string& file, const SceneConstants& scene, const ControllerState& state, WorkCell& out,
                      std::string& error) {
  if (!world::readCellFile(file, out.cell, error)) return CellLoad::badCell;
  if (!loadArmShapes(scene, out.arm, error)) return CellLoad::noMeshes;
  out.checker = std::make_unique<world::CollisionChecker>(out.arm, out.cell);
  std::vector<world::Pose> placements;
  // The poses come from the forward kinematics already in the state, so it must be up to date
  // before the call.
  robotPlacements(state.fk, placements);
  if (const std::optional<world::Contact> c = out.checker->check(placements)) {
    error = startPoseCollision(out.cell, *c);
    return CellLoad::badCell;
  }
  return CellLoad::ready;
}

void attachWorkCell(Engine& engine, const WorkCell& cell) {
  engine.state().world = world::initialWorld(cell.cell);
  const ArmModel& model = engine.model();
  const world::CollisionChecker& checker = *cell.checker;
  // The lambda holds references to the model and the checker, not copies.
  engine.setPathCheck([&model, &checker](const ControllerState& state, const Motion& motion) {
    return checkPath(model, state, motion, checker);
  });
}

void addCellObjects(const world::Cell& cell, SceneConstants& scene) {
  for (const world::CellObject& o : cell.objects) {
    SceneObject object;
    object.color = {o.color[0], o.color[1], o.color[2]};
    const world::Triangles t = world::objectTriangles(o);
    object.triangles.reserve(t.vertices.size());
    for (const auto& v : t.vertices) object.triangles.push_back({v[0], -v[1], v[2]});
    scene.objects.push_back(std::move(object));
  }
}

void addFingerObjects(const world::Gripper& gripper, SceneConstants& scene) {
  const auto& f = gripper.finger;
  // With f[1] = 10, the box's y from -5 to 5 becomes 0 to -10 for side 1 and 0 to 10 for side -1,
  // so both inner faces lie at y = 0 of their own frames.
  for (const double side : {1.0, -1.0}) {
    world::CellObject box;
    box.size = f;
    const world::Triangles t = world::objectTriangles(box);
    SceneObject object;
    object.color = {90, 100, 130};
    object.triangles.reserve(t.vertices.size());
    // From its centre to its inner face's top edge: y outward, z down from the tip.
    for (const auto& v : t.vertices)
      object.triangles.push_back({static_cast<float>(v[0]), static_cast<float>(-(v[1] + side * f[1] / 2)),
                                  static_cast<float>(v[2] - f[2] / 2)});
    scene.objects.push_back(std::move(object));
  }
}

}  // namespace corvena
