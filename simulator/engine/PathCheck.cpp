/*
 * Steps a copy of a planned motion on a copy of the controller state and reports the first tested
 * step whose pose collides. Short motions are tested at every step; long ones at steps picked by
 * stepReaching, which spaces them by distance along the profile rather than by time.
 */
#include "PathCheck.h"

#include "Profile.h"
#include "Stepping.h"

namespace corvena {

namespace {

// The smallest step i in [from, n] whose profile reaches `fraction`.
int stepReaching(double fraction, int from, int n) {
  // Bisection needs a profile that does not fall as the step grows; when no earlier step reaches
  // the fraction, the result is n.
  int lo = from, hi = n;
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (motionProfile(mid, n) >= fraction)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

}  // namespace

void robotPlacements(const ForwardResult& fk, std::vector<world::Pose>& out) {
  out.resize(static_cast<std::size_t>(fk.placementCount));
  for (int k = 0; k < fk.placementCount; ++k) out[static_cast<std::size_t>(k)] = world::robotPose(fk.placements[k]);
}

std::optional<world::CollisionHit> checkPath(const ArmModel& model, const ControllerState& state, const Motion& motion,
                                             const world::CollisionChecker& checker) {
  if (!motion.active() || motion.count < 1) return std::nullopt;
  ControllerState s = state;
  Motion m = motion;
  m.next = m.drawn = 0;
  m.finished = m.paused = false;
  std::vector<world::Pose> placements;
  auto at = [&](int i) -> std::optional<world::CollisionHit> {
    m.next = i;
    advance(model, s, m);
    robotPlacements(s.fk, placements);
    if (const std::optional<world::Contact> c = checker.check(placements))
      return world::CollisionHit{*c, i, motion.count};
    return std::nullopt;
  };
  const int n = motion.count;
  if (n <= kPathCheckedSteps) {
    for (int i = 1; i <= n; ++i)
      if (auto hit = at(i)) return hit;
    return std::nullopt;
  }
  int last = 0;
  for (int k = 1; k <= kPathCheckedSteps; ++k) {
    // For 200000 steps, k = 25000 asks for half the way, which the symmetric profile reaches at
    // about step 100000.
    const int i = stepReaching(double(k) / kPathCheckedSteps, last + 1, n);
    if (i <= last) continue;
    if (auto hit = at(i)) return hit;
    last = i;
    if (last == n) break;
  }
  // The profile can round to 1 before step n, so the end pose is then tested on its own.
  return last == n ? std::nullopt : at(n);
}

}  // namespace corvena
