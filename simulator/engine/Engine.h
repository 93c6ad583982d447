// The simulated controller of one arm: its state, the running motion, the
// motion queue and the active alarms. Pure logic: the frame loop advances the
// running motion one step per frame and draws each step (view/FrameComposer.h);
// status queries leave through a callback, so the engine runs the same with a
// window, headless or inside a test.
#pragma once

#include "Dispatch.h"
#include "Model.h"
#include "Motion.h"
#include "State.h"
#include "link/CommandMessage.h"
#include "link/Live.h"
#include "link/StatusFile.h"
#include "world/Cell.h"

#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace corvena {

// Who sent a command: classic connections keep the classic behaviour;
// live ones get outcomes, the motion queue, pause, resume and stop.
enum class Origin { classic, live };

class Engine {
 public:
  using StatusCallback = std::function<void(StatusRecord& record, int line2Count)>;
  // Called when a queued motion is refused at its start: its values, why,
  // and how many queued motions were dropped behind it.
  using RefusalCallback = std::function<void(const CommandValues& values, Outcome outcome, int dropped)>;

  explicit Engine(const ArmModel& model);

  // Start-up: the initial state, no motion, nothing queued.
  void reset();

  void setQueuedRefusalCallback(RefusalCallback cb) { onQueuedRefusal_ = std::move(cb); }
  // The work cell's check of a motion planned from `state`, before it starts
  // (engine/PathCheck.h): the collision that refuses it, or nothing. A refused
  // motion leaves the state as it was, with the collision alarm and the hit.
  // Without a check (no cell), motions are not checked.
  using PathCheck =
      std::function<std::optional<world::CollisionHit>(const ControllerState& state, const Motion& motion)>;
  void setPathCheck(PathCheck check) { pathCheck_ = std::move(check); }
  void setStatusCallback(StatusCallback cb) { onStatus_ = std::move(cb); }
  // The work cell whose gripper the arm carries (engine/Fingers.h): with one,
  // the gripper commands move the fingers. An arm that takes no gripper keeps
  // the classic servo test and answers live gripper commands notOffered; a
  // cell without a gripper changes nothing. `cell` must outlive the engine's use of it.
  void setGripper(const world::Cell* cell);
  bool hasGripper() const { return gripperCell_ != nullptr; }
  // Called when a finger motion ends (finished, at a grasp or stopped), with
  // the state it leaves: the work cell's checks follow the fingers and what they hold.
  using GripperChange = std::function<void(const ControllerState& state)>;
  void setGripperChange(GripperChange cb) { onGripperChange_ = std::move(cb); }

  // One parsed message, taking effect at once; a motion it accepts becomes
  // the running motion (or, from a live connection while the arm is busy,
  // waits in the queue) and advances with step(). Returns its outcome.
  Outcome command(const CommandValues& values, Origin origin = Origin::classic);

  // Takes the running motion's next step; true for its last step. The caller
  // shows the step, and after the last one calls finishMotion().
  bool step();
  // After the frame of a motion's last step: the motion ends, and the next
  // queued motion, if any, is checked and becomes the running one.
  void finishMotion();
  // A motion that takes steps: running, not paused, its last step still to come.
  bool stepping() const { return motion_.active() && !motion_.paused && !motion_.finished; }
  // Running, paused or queued.
  bool busy() const { return motion_.active() || !queue_.empty(); }
  const Motion& running() const { return motion_; }
  int queued() const { return int(queue_.size()); }
  // Ends the running motion where it stands and drops the queue; the pose
  // reached becomes the commanded target.
  void stopMotion();

  // Active alarms raised by live refusals, oldest first; they stay until code 101.
  const std::vector<LiveAlarm>& activeAlarms() const { return s_.activeAlarms; }
  // The live status record of the current state (frame number and time stamp
  // left to the caller).
  LiveStatus liveStatus() const;
  StatusRecord statusRecord() const;

  // Conversions between outside values (degrees, mm) and internal joint values.
  double toInternal(int joint, double outside) const;
  double toOutside(int joint, double internal) const;

  ControllerState& state() { return s_; }
  const ControllerState& state() const { return s_; }
  const ForwardResult& fk() const { return s_.fk; }
  const ArmModel& model() const { return model_; }
  const MotionInfo& lastMotion() const { return info_; }
  Vec3f handRobot() const { return mirrorY(s_.fk.handTip); }

 private:
  Outcome classicCommand(int code, const CommandValues& v);
  Outcome liveCommand(int code, const CommandValues& v);
  // Checks a motion command and, when it is accepted, makes it the running motion.
  Outcome startMotion(int code, const CommandValues& v);
  void start(const Motion& m);
  void startQueued();

  const ArmModel& model_;
  ControllerState s_;
  MotionInfo info_;
  Motion motion_;
  std::deque<CommandValues> queue_;
  long started_ = 0;
  StatusCallback onStatus_;
  RefusalCallback onQueuedRefusal_;
  PathCheck pathCheck_;
  const world::Cell* gripperCell_ = nullptr;
  bool gripperLeftOut_ = false;  // the cell has a gripper the arm cannot take
  GripperChange onGripperChange_;
};

}  // namespace corvena
