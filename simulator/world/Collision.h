// Interference of an arm with its cell and with itself, for one pose at a
// time. Everything is in the robot base frame, in millimetres.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "world/Cell.h"

namespace corvena::world {

// Row-major 4 x 4 rigid transform, robot frame, mm.
using Pose = std::array<double, 16>;

// The pose of a drawing-frame transform (y mirrored) in the robot frame.
Pose robotPose(const std::array<double, 16>& drawing);
// A cell object's pose: Trans(position) * Rz(A) * Ry(B) * Rz(C).
Pose objectPose(const std::array<double, 3>& position, const std::array<double, 3>& rotationDeg);

// One rigid link of the arm: triangles in the frame of its placement.
struct LinkShape {
  int placement = -1;  // index into the placements of a pose; -1: fixed at the base
  Triangles mesh;
};

// The arm's links in order, link 0 the base; link k and k + 1 are adjacent.
struct ArmShapes {
  std::vector<LinkShape> links;
};

struct Contact {
  int link = -1;           // the arm's link (the last link for an attachment)
  std::string attachment;  // the carried body that meets it, when it is one
  std::string object;      // the cell object it meets; empty for a self collision
  int objectIndex = -1;    // that object's index among the cell's objects
  int otherLink = -1;      // self collision: the other link
};

// What one pose meets, or nothing.
class CollisionChecker {
 public:
  CollisionChecker(const ArmShapes& arm, const Cell& cell);
  ~CollisionChecker();
  CollisionChecker(const CollisionChecker&) = delete;
  CollisionChecker& operator=(const CollisionChecker&) = delete;

  // `placements`: the robot-frame pose of each placement index.
  std::optional<Contact> check(const std::vector<Pose>& placements) const;

  // Moves a cell object (a workpiece placed or carried); false for an unknown name.
  bool setObjectPose(const std::string& name, const Pose& pose);
  // Leaves an object out of the checks (a held workpiece travels with the
  // hand and is checked as part of it) or puts it back.
  bool setObjectActive(const std::string& name, bool active);

  // Extra bodies carried by the last link (fingers, a held workpiece), in
  // the frame of the last link's placement; `name` is what a contact with
  // the cell reports as the arm's side. Replaces earlier ones.
  struct Attachment {
    std::string name;
    Triangles mesh;
    Pose offset;
  };
  void setAttachments(const std::vector<Attachment>& attachments);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The triangles of a primitive object (box, cylinder, sphere) for drawing,
// in its own frame.
Triangles objectTriangles(const CellObject& object);

}  // namespace corvena::world
