/*
 * Runs one arm's controller: command sorts a message by its origin, startMotion plans and checks
 * it against the state, and start installs the result as the running motion. The caller repeats
 * step until it returns true, then calls finishMotion, which frees the slot and starts the next
 * queued command. Live motions wait while the arm is busy; classic ones start at once and replace
 * the running motion. The queue holds raw command values, because a motion is planned from the
 * state its predecessors leave.
 */
#include "Engine.h"

#include "Alarms.h"
#include "Fingers.h"
#include "Kinematics.h"
#include "Stepping.h"
#include "link/CommandCodes.h"
#include "world/Grasp.h"

#include <algorithm>
#include <cmath>

namespace corvena {

// Only a reference to the model is kept, so the model must outlive the engine.
Engine::Engine(const ArmModel& model) : model_(model) { reset(); }

double Engine::toInternal(int joint, double outside) const { return corvena::toInternal(model_, joint, outside); }
double Engine::toOutside(int joint, double internal) const { return corvena::toOutside(model_, joint, internal); }

// Callbacks, path check and gripper cell survive a reset, and started_ keeps counting, so motion
// ids do not repeat. The gripper state has to be built again because the whole controller state is
// replaced.
void Engine::reset() {
  s_ = initialState(model_);
  info_ = MotionInfo{};
  motion_ = Motion{};
  queue_.clear();
  if (gripperCell_) s_.gripper = world::initialGripper(*gripperCell_->gripper);
}

// Three cases follow from the two members: a usable gripper sets gripperCell_, one the arm cannot
// take sets gripperLeftOut_, and no cell or no gripper clears both. The gripper state starts
// afresh each time.
void Engine::setGripper(const world::Cell* cell) {
  gripperCell_ = cell && cell->gripper && takesGripper(model_) ? cell : nullptr;
  gripperLeftOut_ = cell && cell->gripper && !takesGripper(model_);
  s_.gripper.reset();
  if (gripperCell_) s_.gripper = world::initialGripper(*gripperCell_->gripper);
}

Outcome Engine::command(const CommandValues& v, Origin origin) {
  const double c = v[0];
  // The negated range test also catches NaN, and it runs before the cast so that the conversion to
  // int is defined. 214 passes; 214.5 and -1 do not.
  if (!(c >= 0 && c <= 1000) || c != std::trunc(c)) return Outcome::ignored;  // matches no code
  const int code = static_cast<int>(c);
  if (origin == Origin::classic) return classicCommand(code, v);
  const Outcome o = liveCommand(code, v);
  // Only live refusals join the active alarms here; a classic one shows in the alarm state alone.
  if (isRefusal(o)) raiseAlarm(s_, o);
  return o;
}

Outcome Engine::classicCommand(int code, const CommandValues& v) {
  if (isQuery(code)) {
    if (onStatus_) {
      // The callback gets a local copy by reference, so it may change the record without touching
      // the controller.
      StatusRecord r = statusRecord();
      onStatus_(r, model_.arm.statusLine2Count);
    }
    return Outcome::done;
  }
  // No busy test on this path: an accepted motion takes the place of a running one. Gripper codes
  // without a usable gripper fall through to the plain servo test in applySetting.
  if (motionClass(code) != MotionClass::none || (gripperCell_ && isGripperCode(code))) return startMotion(code, v);
  return applySetting(model_, s_, code, v);
}

Outcome Engine::liveCommand(int code, const CommandValues& v) {
  switch (code) {
    case code::getActiveAlarm:
    case code::getFeedbackPosJoint:
    case code::getState:
    case code::getFeedbackPosCartesian:
      return Outcome::done;  // answered with the live status record, no file
    case code::clearAlarms:
      clearAlarms(s_);
      // The status reports an alarm while either the alarm state or the active list is set, so
      // both are cleared here.
      s_.alarmState = alarmNone;
      return Outcome::done;
    case code::pause:
      // A paused motion still counts as busy, so motions sent meanwhile are queued behind it.
      if (!motion_.active() || motion_.paused) return Outcome::ignored;
      motion_.paused = true;
      return Outcome::done;
    case code::resume:
      if (!motion_.active() || !motion_.paused) return Outcome::ignored;
      motion_.paused = false;
      return Outcome::done;
    case code::stop:
      if (!busy()) return Outcome::ignored;
      stopMotion();
      return Outcome::done;
    case code::servoOFF:
      // Ends the motion and drops the queue before the servo goes off; the classic command only
      // changes the servo flag.
      stopMotion();
      s_.servoOn = false;
      return Outcome::done;
    default:
      break;
  }
  const MotionClass kind = motionClass(code);
  if (isGripperCode(code) && gripperLeftOut_) return Outcome::notOffered;
  if (isGripperCode(code) && gripperCell_) {
    if (!s_.servoOn) {
      s_.alarmState = alarmServoOff;
      return Outcome::servoOff;
    }
  } else if (kind == MotionClass::none) {
    // Settings take effect immediately, even while a motion runs, and so overtake the motions
    // waiting in the queue.
    return classicCommand(code, v);
  } else if (!offers(model_, kind)) {
    return Outcome::notOffered;
  }
  // A queued arm motion is answered done without its limits being tested; that happens when it
  // starts, and a refusal then goes through the queued-refusal callback.
  if (!busy()) return startMotion(code, v);
  if (int(queue_.size()) >= kMotionQueueCapacity) return Outcome::queueFull;
  queue_.push_back(v);
  return Outcome::done;
}

Outcome Engine::startMotion(int code, const CommandValues& v) {
  Motion m;
  // Finger motions are planned separately and return before the path check, which sees arm motions
  // only.
  if (gripperCell_ && isGripperCode(code)) {
    const Outcome o = planFingerCommand(*gripperCell_->gripper, s_, code, v, m);
    if (o == Outcome::done) start(m);
    return o;
  }
  std::optional<ControllerState> before;
  // Planning writes goals and alarms into the state, so the copy must be taken before it. Without
  // a path check it is not needed.
  if (pathCheck_) before = s_;
  const Outcome o = planMotionCommand(model_, s_, code, v, m);
  if (o == Outcome::done && pathCheck_) {
    if (std::optional<world::CollisionHit> hit = pathCheck_(s_, m)) {
      s_ = std::move(*before);  // a refused motion moves and commands nothing
      // Alarm and hit are written after the restore, which would otherwise overwrite them.
      s_.alarmState = alarmCollision;
      s_.world.hit = std::move(hit);
      return Outcome::collision;
    }
  }
  if (o == Outcome::done) start(m);
  return o;
}

void Engine::start(const Motion& m) {
  motion_ = m;
  motion_.id = ++started_;
  motion_.next = motion_.drawn = 0;
  motion_.finished = motion_.paused = false;
  info_ = m.info;
}

bool Engine::step() {
  if (!stepping()) return false;
  if (motion_.kind == Motion::Kind::fingers) {
    advanceFingers(model_, *gripperCell_, s_, motion_);
    // Fires within the last step, before finishMotion, so the listener sees the fingers' final
    // state before a queued motion can start.
    if (motion_.finished && onGripperChange_) onGripperChange_(s_);
  } else {
    advance(model_, s_, motion_);
    // Runs after advance so that a held object follows the pose just reached.
    carryHeld(model_, s_);
  }
  return motion_.finished;
}

void Engine::finishMotion() {
  if (!motion_.active() || !motion_.finished) return;
  // The slot is freed before the queue is read; if the next motion is refused, the arm is left
  // idle.
  motion_ = Motion{};
  startQueued();
}

void Engine::startQueued() {
  if (queue_.empty()) return;
  // Copied because pop_front destroys the element, and the values are still needed for the
  // callback.
  const CommandValues v = queue_.front();
  queue_.pop_front();
  const Outcome o = startMotion(static_cast<int>(v[0]), v);
  if (o == Outcome::done) return;
  if (isRefusal(o)) raiseAlarm(s_, o);
  // Counted before the queue is cleared: with three motions waiting and the first refused, two are
  // reported as dropped.
  const int dropped = int(queue_.size());
  queue_.clear();  // a refused program step ends the program
  if (onQueuedRefusal_) onQueuedRefusal_(v, o, dropped);
}

void Engine::stopMotion() {
  queue_.clear();
  if (!motion_.active()) return;
  // Remembered now because the reset below erases the kind, which decides whether the gripper
  // listener is called.
  const bool fingers = motion_.kind == Motion::Kind::fingers;
  if (s_.gripper) s_.gripper->motion.active = false;  // the fingers stay where they are
  motion_ = Motion{};
  if (fingers && onGripperChange_) onGripperChange_(s_);
  // The goal and target of the abandoned motion are replaced by the pose reached, so the state no
  // longer points to a place the arm will not go.
  s_.goalJointAngle = s_.jointAngle;
  s_.targetPoint = handRobot();
}

LiveStatus Engine::liveStatus() const {
  LiveStatus st;
  st.record = statusRecord();
  st.line2Count = model_.arm.statusLine2Count;
  if (s_.servoOn) st.state |= state::servoOn;
  if (busy()) st.state |= state::moving;
  if (s_.alarmState != alarmNone || !s_.activeAlarms.empty()) st.state |= state::alarm;
  if (int(queue_.size()) >= kMotionQueueCapacity) st.state |= state::queueFull;
  if (s_.gripper && s_.gripper->held >= 0) st.state |= state::holding;
  if (motion_.active()) {
    st.step = motion_.drawn;
    st.stepCount = motion_.count;
  }
  st.queueLength = int(queue_.size());
  const int n = std::min(model_.arm.jointCount, int(st.joints.size()));
  st.jointCount = n;
  for (int i = 0; i < n; ++i) st.joints[i] = toOutside(i, s_.jointAngle[i]);
  const Vec3f h = handRobot();
  std::array<double, 3> abc = s_.orientation.angles;
  // The commanded angles stand unless the model can derive the hand's orientation from the forward
  // result.
  if (model_.handOrientation) model_.handOrientation(s_.fk, s_.orientation.angles, abc);
  st.hand = {h.x, h.y, h.z, radToDeg(abc[0]), radToDeg(abc[1]), radToDeg(abc[2])};
  st.alarms = s_.activeAlarms;
  if (s_.gripper) {
    st.hasGripper = true;
    st.gripperOpening = s_.gripper->opening;
    const int held = s_.gripper->held;
    if (held >= 0 && held < int(s_.world.objects.size())) st.held = s_.world.objects[held].name;
  }
  // Runs over all objects by index, since the gripper's held value is an index into this
  // unfiltered list.
  for (std::size_t i = 0; i < s_.world.objects.size(); ++i) {
    const world::ObjectState& o = s_.world.objects[i];
    if (!o.workpiece) continue;
    const auto abc = world::poseAnglesDeg(o.pose);
    const bool held = s_.gripper && s_.gripper->held == int(i);
    st.workpieces.push_back(
        {o.name, {o.pose[3], o.pose[7], o.pose[11], abc[0], abc[1], abc[2]}, held ? "gripper" : "none"});
  }
  // The settings, as the commands that set them take them.
  LiveSettings& set = st.settings;
  st.hasSettings = true;
  set.jointCount = n;
  for (int i = 0; i < n; ++i) {
    // Limits and speeds are kept without the joint's offset (degrees or mm outside).
    const auto outside = [&](double kept) { return model_.joints[i].rotary ? radToDeg(kept) : kept; };
    // Home is a position and is converted with the joint's offset; the limits and speeds below are
    // not.
    set.home[i] = toOutside(i, s_.homeJointAngle[i]);
    set.jointUpper[i] = outside(s_.jointUpperLimit[i]);
    set.jointLower[i] = outside(s_.jointLowerLimit[i]);
    set.maxSpeedJoint[i] = outside(s_.jointMaxSpeed[i]);
  }
  for (int k = 0; k < 3; ++k) {
    // Upper before lower, in the order code setSoftLimitCartesian reads them: k = 1 fills entries
    // 2 and 3.
    set.cartesianLimits[2 * k] = s_.cartesianUpperLimit[k];
    set.cartesianLimits[2 * k + 1] = s_.cartesianLowerLimit[k];
  }
  for (int k = 0; k < 12; ++k) set.baseOffset[k] = s_.baseTransform[k];  // rows 0-2, row-major
  return st;
}

StatusRecord Engine::statusRecord() const {
  StatusRecord r;
  const ForwardResult& fk = s_.fk;
  const Vec3f p = mirrorY(model_.statusReportsWrist ? fk.wristPoint : fk.handTip);
  r.line1 = {p.x, p.y, p.z, 0.0, 0.0, radToDeg(fk.statusAngleC)};
  // Line 2: the joint values and the scale divisor after them.
  const int n = std::min(model_.arm.jointCount, int(r.line2.size()) - 1);
  for (int i = 0; i < n; ++i) {
    const double outside = toOutside(i, s_.jointAngle[i]);
    r.line2[i] = model_.joints[i].statusNegated ? -outside : outside;
  }
  r.line2[n] = kWireScale;
  const auto& c = s_.alarmCount;
  r.line3 = {
      double(c[0] + c[1] + c[2] + c[3]), double(s_.statusFlag), double(c[0]), double(c[1]), double(c[2]), double(c[3])};
  return r;
}

}  // namespace corvena
