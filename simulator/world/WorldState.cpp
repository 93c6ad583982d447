/*
 * Builds the starting state of the cell's objects and words collision contacts as text,
 * collisionText wrapping what contactText returns.
 */
#include "world/WorldState.h"

namespace corvena::world {

WorldState initialWorld(const Cell& cell) {
  WorldState w;
  w.objects.reserve(cell.objects.size());
  for (const CellObject& o : cell.objects) {
    const Pose p = objectPose(o.position, o.rotationDeg);
    // Pushed in the cell's order, so an index means the same object in both lists; pose and placed
    // start out equal.
    w.objects.push_back({o.name, o.workpiece, p, p});
  }
  return w;
}

std::string contactText(const Contact& c) {
  std::string arm = "link " + std::to_string(c.link);
  if (!c.attachment.empty()) arm = c.attachment + " on " + arm;
  const std::string other = c.object.empty() ? "link " + std::to_string(c.otherLink) : c.object;
  return arm + " with " + other;
}

std::string collisionText(const CollisionHit& hit) {
  return "collision: " + contactText(hit.contact) + " at step " + std::to_string(hit.step) + " of " +
         std::to_string(hit.steps);
}

}  // namespace corvena::world
