// The simulated controller of one arm: its state, the handling of every
// command code, the motion executors and the content of each frame. Pure
// logic: frames and status queries leave through callbacks, so the engine
// runs the same with a window, headless or inside a test.
#pragma once

#include "Model.h"
#include "link/CommandMessage.h"
#include "link/StatusFile.h"
#include "view/Scene.h"

#include <array>
#include <functional>

namespace corvena {

enum AlarmState { alarmNone = 0, alarmServoOff = 1, alarmJointLimit = 2, alarmCartesianLimit = 3 };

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

class Engine {
 public:
  // Called once per frame drawn; `motion` tells a motion step from an idle frame.
  using FrameCallback = std::function<void(const FrameContent& frame, bool motion)>;
  using StatusCallback = std::function<void(StatusRecord& record, int line2Count)>;

  explicit Engine(const ArmModel& model);

  // Start-up: initial state, forward kinematics, startJointAngle, orientation.
  void reset();

  void setFrameCallback(FrameCallback cb) { onFrame_ = std::move(cb); }
  void setStatusCallback(StatusCallback cb) { onStatus_ = std::move(cb); }

  // One parsed message (code and twelve raw parameters).
  void handleCommand(const CommandValues& values);
  void handleMotionCommand(int code, const CommandValues& values);

  bool checkJointLimits(const JointVector& goal);
  bool checkCartesianLimits(const Vec3f& point);

  void moveJoint();
  void moveLinear();
  void moveCircular();

  void forwardKinematics();  // at jointAngle
  void orientationMatrix();  // orientation.angles -> orientation.rotation

  // Draws one frame from the current state and hands it to the frame callback.
  void drawFrame(bool motion = false);
  void setKeys(const KeyState& keys) { keys_ = keys; }

  StatusRecord statusRecord() const;

  // Conversions between outside values (degrees, mm) and internal joint values.
  double toInternal(int joint, double outside) const;
  double toOutside(int joint, double internal) const;

  ControllerState& state() { return s_; }
  const ControllerState& state() const { return s_; }
  const ForwardResult& fk() const { return fk_; }
  const ArmModel& model() const { return model_; }
  const MotionInfo& lastMotion() const { return motion_; }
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
  void handleCartesian(int code, const CommandValues& v);
  void handleCircular(int code, const CommandValues& v);
  // Steps along a path from `from` to `to`; pointAt(i) gives step i < n.
  void followPath(int n, const std::function<Vec3f(int)>& pointAt, double angleFrom, double angleTo,
                  bool interpolateAngle);
  void placeAndShow(bool motion);

  const ArmModel& model_;
  ControllerState s_;
  ForwardResult fk_;
  MotionInfo motion_;
  KeyState keys_{};
  FrameContent frame_;
  long framesDrawn_ = 0;
  FrameCallback onFrame_;
  StatusCallback onStatus_;
};

}  // namespace corvena
