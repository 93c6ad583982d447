// The simulated controller of one arm: its state, the handling of every
// command code, the motion executors and the content of each frame. Pure
// logic: frames and status queries leave through callbacks, so the engine
// runs the same with a window, headless or inside a test.
#pragma once

#include "Model.h"
#include "link/CommandMessage.h"
#include "link/Live.h"
#include "link/StatusFile.h"
#include "view/Scene.h"

#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace corvena {

enum AlarmState { alarmNone = 0, alarmServoOff = 1, alarmJointLimit = 2, alarmCartesianLimit = 3 };
// The code of the active alarm raised by a refusal for a full motion queue.
constexpr int alarmQueueFull = 4;

// Joint values are internal (radians for rotary joints, joint offsets
// removed); limits are in the outside convention (radians, mm); speeds per second.
struct ControllerState {
  bool servoOn = false;
  int alarmState = alarmNone;
  JointVector jointAngle{}, startJointAngle{}, goalJointAngle{};
  Vec3f targetPoint, startPoint, viaPoint;  // robot frame, mm
  Orientation orientation;                  // commanded hand orientation
  JointVector jointUpperLimit{}, jointLowerLimit{};
  std::array<double, 3> cartesianUpperLimit{}, cartesianLowerLimit{};
  JointVector jointMaxSpeed{};
  double linearMaxSpeed = 0;
  double jointSpeedRatio = 0, linearSpeedRatio = 0;
  JointVector homeJointAngle{};
  std::array<int, 4> alarmCount{};  // joint soft limit, Cartesian soft limit, collision, hard limit
  int statusFlag = 0;
  Mat4 baseTransform = identityTransform();  // robot frame
};

// The last motion's bookkeeping, kept for inspection.
struct MotionInfo {
  int stepCount = 0;
  Vec3f endPoint, circleCentre, circleAxis;
  double sweepAngle = 0;
  bool degenerateCircle = false;
};

// A motion in progress: everything its remaining steps need, advanced one
// step per frame. Steps run 0 ... count; the last step lands exactly on the goal.
struct Motion {
  enum class Kind { none, joint, line, circle };
  Kind kind = Kind::none;
  int count = 0;        // the last step
  int next = 0;         // the step the next frame draws
  int drawn = 0;        // the step drawn last (0 before the first frame)
  bool paused = false;  // frames go on, the arm stands still
  JointVector start{}, goal{};           // joint motions
  Vec3f from, delta, end;                // line: from + s * delta; every path ends at `end`
  std::array<double, 3> centre{}, radius{}, axis{};  // circle: centre + rotate(radius, axis, -s * sweep)
  double sweep = 0;
  Orientation orientation;               // paths: the hand orientation of their inverse kinematics
  double angleFrom = 0, angleTo = 0;     // paths: hand angle C along the profile
  bool interpolateAngle = false;
  long id = 0;                           // counts the motions started
  bool active() const { return kind != Kind::none; }
};

// Where a path motion's step i (< count) puts the hand (robot frame).
Vec3f pathPoint(const Motion& m, int i);

// Who sent a command: described connections keep the described behaviour;
// live ones get outcomes, the motion queue, pause, resume and stop.
enum class Origin { described, live };

class Engine {
 public:
  // Called once per frame drawn; `motion` tells a motion step from an idle frame.
  using FrameCallback = std::function<void(const FrameContent& frame, bool motion)>;
  using StatusCallback = std::function<void(StatusRecord& record, int line2Count)>;

  explicit Engine(const ArmModel& model);

  // Start-up: initial state, forward kinematics, startJointAngle, orientation.
  void reset();

  // Called when a queued motion is refused at its start: its values, why,
  // and how many queued motions were dropped behind it.
  using RefusalCallback = std::function<void(const CommandValues& values, Outcome outcome, int dropped)>;

  void setFrameCallback(FrameCallback cb) { onFrame_ = std::move(cb); }
  void setQueuedRefusalCallback(RefusalCallback cb) { onQueuedRefusal_ = std::move(cb); }
  void setStatusCallback(StatusCallback cb) { onStatus_ = std::move(cb); }

  // One parsed message (code and twelve raw parameters), run to its end:
  // a motion draws all its frames before this returns.
  void handleCommand(const CommandValues& values);

  // One parsed message, taking effect at once; a motion it accepts becomes
  // the running motion (or, from a live connection while the arm is busy,
  // waits in the queue) and advances with step(). Returns its outcome.
  Outcome command(const CommandValues& values, Origin origin = Origin::described);

  // Checks a motion command and, when it is accepted, makes it the running motion.
  Outcome handleMotionCommand(int code, const CommandValues& values);

  bool checkJointLimits(const JointVector& goal);
  bool checkCartesianLimits(const Vec3f& point);

  // The motion values of the three executors, from the current state.
  Motion planJoint();
  Motion planLinear();
  Motion planCircular();

  // Draws the next step of the running motion. After its last step the next
  // queued motion, if any, is checked and becomes the running one.
  void step();
  // A motion that draws steps: running and not paused.
  bool stepping() const { return motion_.active() && !motion_.paused; }
  // Running, paused or queued.
  bool busy() const { return motion_.active() || !queue_.empty(); }
  const Motion& running() const { return motion_; }
  int queued() const { return int(queue_.size()); }
  // Ends the running motion where it stands and drops the queue; the pose
  // reached becomes the commanded target.
  void stopMotion();

  // Active alarms raised by live refusals, oldest first; they stay until code 101.
  const std::vector<LiveAlarm>& activeAlarms() const { return alarms_; }
  // The live status record of the frame drawn last (time stamp left to the caller).
  LiveStatus liveStatus() const;

  void forwardKinematics();  // at jointAngle
  void orientationMatrix();  // orientation.angles -> orientation.rotation

  // Draws one frame from the current state and hands it to the frame callback.
  void drawFrame(bool motion = false);
  // Brings the current frame's placements, read-outs and alarm lines up to
  // date with the state, without drawing a new frame (no trail point, no
  // camera step, no frame counted).
  void refreshFrame();
  // Whether frames carry the read-out panels (a view that does not show
  // them saves their formatting).
  void setReadouts(bool on) { readouts_ = on; }
  void setKeys(const KeyState& keys) { keys_ = keys; }

  StatusRecord statusRecord() const;

  // Conversions between outside values (degrees, mm) and internal joint values.
  double toInternal(int joint, double outside) const;
  double toOutside(int joint, double internal) const;

  ControllerState& state() { return s_; }
  const ControllerState& state() const { return s_; }
  const ForwardResult& fk() const { return fk_; }
  const ArmModel& model() const { return model_; }
  const MotionInfo& lastMotion() const { return info_; }
  const FrameContent& frame() const { return frame_; }
  long framesDrawn() const { return framesDrawn_; }
  Vec3f handRobot() const { return mirrorY(fk_.handTip); }
  double cameraAzimuth() const { return frame_.cameraAzimuth; }
  double cameraElevation() const { return frame_.cameraElevation; }

 private:
  double message(const CommandValues& v, int k) const { return v[k] / kWireScale; }
  double angleDelta(int joint, double outsideDelta) const;
  bool solve(const Vec3f& point, const Orientation& o, JointVector& q) const;
  void setBaseOffset(const CommandValues& v);
  Outcome handleCartesian(int code, const CommandValues& v);
  Outcome handleCircular(int code, const CommandValues& v);
  Outcome liveCommand(int code, const CommandValues& v);
  void start(Motion m);
  void startQueued();
  void raise(Outcome refusal);
  void composeContent(FrameContent& f) const;

  const ArmModel& model_;
  ControllerState s_;
  ForwardResult fk_;
  MotionInfo info_;
  Motion motion_;
  std::deque<CommandValues> queue_;
  std::vector<LiveAlarm> alarms_;
  bool readouts_ = true;
  long started_ = 0;
  KeyState keys_{};
  FrameContent frame_;
  long framesDrawn_ = 0;
  FrameCallback onFrame_;
  StatusCallback onStatus_;
  RefusalCallback onQueuedRefusal_;
};

}  // namespace corvena
