// The work cell's gripper fitted to the arm (--cell with a gripper section):
// within the finger length the hand is the fingers, so the last link's mesh
// is checked only above them; the fingers and a held workpiece are checked
// as part of the last link, and the checks follow where workpieces go.
#pragma once

#include "engine/Engine.h"
#include "shell/WorkCell.h"

namespace corvena {

// Fits the gripper before attachWorkCell (the checker is rebuilt). An arm
// that takes no gripper says so on standard error and is left as it is.
// `cell` must outlive the engine's use of it.
void fitGripper(Engine& engine, WorkCell& cell, const char* program);

// The last link's triangles that lie wholly above the finger base:
// `handInLink` is the hand frame in the frame of the link's placement.
world::Triangles handAboveFingers(const world::Triangles& mesh, const world::Pose& handInLink, double fingerLength);

}  // namespace corvena
