// The work cell of a simulator program (--cell): the cell file, the arm's
// links built from the model's meshes, the checker between them, the start
// pose checked, and what the engine and the scene take from it.
#pragma once

#include "engine/Engine.h"
#include "view/Scene.h"
#include "world/Cell.h"
#include "world/Collision.h"

#include <memory>
#include <string>

namespace corvena {

struct WorkCell {
  world::Cell cell;
  world::ArmShapes arm;
  std::unique_ptr<world::CollisionChecker> checker;
};

// The arm's links from the scene's mesh files: link k is mesh slot k (slot 0
// the base), its triangles mirrored in y so that they sit in the robot frame
// under world::robotPose of their placement. False with `error` when a mesh
// cannot be read: an unchecked link would let motions through it.
bool loadArmShapes(const SceneConstants& scene, world::ArmShapes& arm, std::string& error);

enum class CellLoad { ready, badCell, noMeshes };

// Reads the cell file and checks it against the arm of `scene` standing in
// `state`: `badCell` for a mistake in the file or a start pose that collides
// ("FILE:LINE: what", naming the link and the object), `noMeshes` when the
// arm's meshes cannot be read.
CellLoad loadWorkCell(const std::string& file, const SceneConstants& scene, const ControllerState& state, WorkCell& out,
                      std::string& error);

// The message of a start pose that meets the cell: "FILE:LINE: ..." at the
// object met (or at self_collision).
std::string startPoseCollision(const world::Cell& cell, const world::Contact& contact);

// The engine with the cell: its objects in the state, every motion checked.
// `cell` must outlive the engine's use of it.
void attachWorkCell(Engine& engine, const WorkCell& cell);

// The cell's objects added to the scene, in the drawing convention.
void addCellObjects(const world::Cell& cell, SceneConstants& scene);

// The gripper's two fingers added to the scene after the cell's objects, each
// in a frame at the middle of its inner face's top edge (hand frame moved by
// half the opening along y), in the drawing convention; blue-grey.
void addFingerObjects(const world::Gripper& gripper, SceneConstants& scene);

}  // namespace corvena
