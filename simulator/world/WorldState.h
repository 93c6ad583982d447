// What the work cell adds to the controller state: where its objects are now,
// and what the motion refused last met. Plain records; the engine keeps one
// in its state, the checks and the drawing read it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "world/Cell.h"
#include "world/Collision.h"

namespace corvena::world {

// One cell object as it stands now.
struct ObjectState {
  std::string name;
  bool workpiece = false;
  Pose pose{};    // robot frame, mm
  Pose placed{};  // where the cell file puts it
};

// A motion refused for a collision: what met, and at which of its steps.
struct CollisionHit {
  Contact contact;
  int step = 0;   // 1 ... steps: the step whose pose meets, as the live status counts the steps drawn
  int steps = 0;  // the motion's step count
};

struct WorldState {
  std::vector<ObjectState> objects;  // the cell's objects, in file order; empty without a cell
  // The collision of the motion refused last; kept until another one
  // replaces it (the picture shows it while its alarm is the one shown).
  std::optional<CollisionHit> hit;
};

// The objects where the cell file puts them; nothing hit.
WorldState initialWorld(const Cell& cell);

// What met: "link 3 with table", "link 5 with link 1", "box1 on link 6 with fixture".
std::string contactText(const Contact& contact);

// The refusal's text: "collision: link 3 with table at step 118 of 300".
std::string collisionText(const CollisionHit& hit);

}  // namespace corvena::world
