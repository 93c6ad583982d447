#include "Engine.h"

#include "Profile.h"
#include "link/CommandCodes.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace corvena {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDegenerateSine = 1e-6;

struct Vec3d {
  double x = 0, y = 0, z = 0;
};
Vec3d toD(Vec3f v) { return {v.x, v.y, v.z}; }
Vec3f toF(Vec3d v) { return {float(v.x), float(v.y), float(v.z)}; }
Vec3d operator-(Vec3d a, Vec3d b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3d operator+(Vec3d a, Vec3d b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3d operator*(double s, Vec3d a) { return {s * a.x, s * a.y, s * a.z}; }
double dotD(Vec3d a, Vec3d b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3d crossD(Vec3d a, Vec3d b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double normD(Vec3d a) { return std::sqrt(dotD(a, a)); }
double det3(Vec3d r0, Vec3d r1, Vec3d r2) { return dotD(r0, crossD(r1, r2)); }

double clampedAcos(double c) { return std::acos(c < -1 ? -1 : (c > 1 ? 1 : c)); }
long wholeDegrees(double rad) { return static_cast<long>(std::trunc(radToDeg(rad))); }

// Rotation of v about the unit axis k by angle t (right-hand rule).
Vec3d rotate(Vec3d v, Vec3d k, double t) {
  const double c = std::cos(t), s = std::sin(t);
  return c * v + s * crossD(k, v) + (dotD(k, v) * (1 - c)) * k;
}

const char* const kAlarmTexts[4][2] = {
    {"", ""},
    {"AlarmError1:", "\u3000全軸サーボがOFFです。"},
    {"AlarmError2:", "\u3000関節角ソフトリミット値の範囲外です。"},
    {"AlarmError3:", "\u3000直交座標ソフトリミット値の範囲外です。"},
};

std::string format(const char* fmt, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, value);
  return buf;
}

}  // namespace

Engine::Engine(const ArmModel& model) : model_(model) { reset(); }

double Engine::toInternal(int joint, double outside) const {
  const JointSpec& j = model_.joints[joint];
  return j.rotary ? degToRad(outside) - degToRad(j.offsetDeg) : outside;
}

double Engine::toOutside(int joint, double internal) const {
  const JointSpec& j = model_.joints[joint];
  return j.rotary ? radToDeg(internal) + j.offsetDeg : internal;
}

double Engine::angleDelta(int joint, double outsideDelta) const {
  return model_.joints[joint].rotary ? degToRad(outsideDelta) : outsideDelta;
}

void Engine::reset() {
  s_ = ControllerState{};
  const int n = model_.jointCount;
  for (int i = 0; i < n; ++i) {
    const JointSpec& j = model_.joints[i];
    s_.jointAngle[i] = toInternal(i, j.initial);
    s_.homeJointAngle[i] = toInternal(i, j.home);
    s_.jointUpperLimit[i] = angleDelta(i, j.upperLimit);
    s_.jointLowerLimit[i] = angleDelta(i, j.lowerLimit);
    s_.jointMaxSpeed[i] = angleDelta(i, j.maxSpeed);
  }
  s_.cartesianUpperLimit = model_.cartesianUpperLimit;
  s_.cartesianLowerLimit = model_.cartesianLowerLimit;
  s_.linearMaxSpeed = model_.linearMaxSpeed;
  s_.jointSpeedRatio = model_.jointSpeedRatio;
  s_.linearSpeedRatio = model_.linearSpeedRatio;
  for (int k = 0; k < 3; ++k) s_.orientation.angles[k] = degToRad(model_.initialOrientationDeg[k]);

  forwardKinematics();
  s_.startJointAngle = s_.jointAngle;
  orientationMatrix();
  forwardKinematics();

  motion_ = MotionInfo{};
  frame_ = FrameContent{};
  frame_.cameraAzimuth = model_.scene.cameraAzimuth;
  frame_.cameraElevation = model_.scene.cameraElevation;
  frame_.drawTrail = model_.scene.trail;
  framesDrawn_ = 0;
}

void Engine::forwardKinematics() { model_.forward(s_.jointAngle.data(), mirrorY(s_.baseTransform), fk_); }

void Engine::orientationMatrix() {
  const auto& a = s_.orientation.angles;
  s_.orientation.rotation = rotationFromAngles(a[0], a[1], a[2]);
}

bool Engine::solve(const Vec3f& point, const Orientation& o, JointVector& q) const {
  q.fill(kNaN);
  if (!model_.inverse || !model_.inverse(point, o, q.data())) return false;
  for (int i = 0; i < model_.jointCount; ++i)
    if (!std::isfinite(q[i])) return false;
  return true;
}

bool Engine::checkJointLimits(const JointVector& goal) {
  for (int i = 0; i < model_.jointCount; ++i) {
    const double offset = model_.joints[i].rotary ? degToRad(model_.joints[i].offsetDeg) : 0.0;
    const double lo = s_.jointLowerLimit[i] - offset, hi = s_.jointUpperLimit[i] - offset;
    if (!(lo <= goal[i] && goal[i] <= hi)) {  // NaN fails
      s_.alarmState = alarmJointLimit;
      return false;
    }
  }
  s_.alarmState = alarmNone;
  return true;
}

bool Engine::checkCartesianLimits(const Vec3f& point) {
  const double p[3] = {point.x, point.y, point.z};
  for (int k = 0; k < 3; ++k) {
    const double lo = s_.cartesianLowerLimit[k], hi = s_.cartesianUpperLimit[k];
    const bool inside = model_.inclusiveCartesianLimits ? (lo <= p[k] && p[k] <= hi) : (lo < p[k] && p[k] < hi);
    if (!inside) {
      s_.alarmState = alarmCartesianLimit;
      return false;
    }
  }
  s_.alarmState = alarmNone;
  return true;
}

void Engine::setBaseOffset(const CommandValues& v) {
  const double x = message(v, 1), y = message(v, 2), z = message(v, 3);
  switch (model_.baseOffset) {
    case BaseOffsetRule::none:
      break;
    case BaseOffsetRule::transRz:
      s_.baseTransform = translation(x, y, z) * rotationZ(degToRad(message(v, 6)));
      break;
    case BaseOffsetRule::transRxRyRz:
      s_.baseTransform = translation(x, y, z) * rotationX(degToRad(message(v, 4))) *
                         rotationY(degToRad(message(v, 5))) * rotationZ(degToRad(message(v, 6)));
      break;
  }
}

void Engine::handleCommand(const CommandValues& v) {
  const double c = v[0];
  if (!(c >= 0 && c <= 1000) || c != std::trunc(c)) return;  // matches no code
  const int code = static_cast<int>(c);
  const int n = model_.jointCount;
  switch (code) {
    case code::clearAlarms:
      s_.alarmCount[0] = s_.alarmCount[1] = s_.alarmCount[2] = 0;
      break;
    case code::getActiveAlarm:
    case code::getFeedbackPosJoint:
    case code::getState:
    case code::getFeedbackPosCartesian:
      if (onStatus_) {
        StatusRecord r = statusRecord();
        onStatus_(r, model_.statusLine2Count);
      }
      break;
    case code::servoOFF:
      s_.servoOn = false;
      break;
    case code::servoON:
      s_.servoOn = true;
      break;
    case code::setSoftLimitJoint:  // per-axis pairs: upper, lower
      for (int i = 0; i < n; ++i) {
        s_.jointUpperLimit[i] = angleDelta(i, message(v, 1 + 2 * i));
        s_.jointLowerLimit[i] = angleDelta(i, message(v, 2 + 2 * i));
      }
      break;
    case code::closeGripper:
    case code::moveGripper:
    case code::openGripper:
      if (!s_.servoOn) s_.alarmState = alarmServoOff;
      break;
    case code::setBaseOffset:
      setBaseOffset(v);
      break;
    case code::setMaxSpeedCartesian:
      if (model_.cartesianSpeedSettings) s_.linearMaxSpeed = message(v, 1);
      break;
    case code::setMaxSpeedJoint:
      for (int i = 0; i < n; ++i) s_.jointMaxSpeed[i] = angleDelta(i, message(v, 1 + i));
      break;
    case code::setSoftLimitCartesian:  // per-axis pairs: upper, lower
      for (int k = 0; k < 3; ++k) {
        s_.cartesianUpperLimit[k] = message(v, 1 + 2 * k);
        s_.cartesianLowerLimit[k] = message(v, 2 + 2 * k);
      }
      break;
    case code::setSpeedCartesian:
      if (model_.cartesianSpeedSettings) s_.linearSpeedRatio = message(v, 1);
      break;
    case code::setSpeedJoint:
      s_.jointSpeedRatio = message(v, 1);
      break;
    case code::setHome: {
      JointVector goal{};
      for (int i = 0; i < n; ++i) goal[i] = toInternal(i, message(v, 1 + i));
      s_.goalJointAngle = goal;
      if (checkJointLimits(goal)) s_.homeJointAngle = goal;
      break;
    }
    case code::moveLinearCartesianAbs:
    case code::moveLinearCartesianRel:
    case code::movePTPCartesianAbs:
    case code::movePTPCartesianRel:
    case code::movePTPJointAbs:
    case code::movePTPJointRel:
    case code::moveCircularCartesianAbs:
    case code::moveCircularCartesianRel:
    case code::goHome:
      handleMotionCommand(code, v);
      break;
    default:  // accepted without effect, or no such code
      break;
  }
}

void Engine::handleMotionCommand(int code, const CommandValues& v) {
  const int n = model_.jointCount;
  const bool cartesian = code == code::moveLinearCartesianAbs || code == code::moveLinearCartesianRel ||
                         code == code::movePTPCartesianAbs || code == code::movePTPCartesianRel;
  const bool circular = code == code::moveCircularCartesianAbs || code == code::moveCircularCartesianRel;
  if ((cartesian && !model_.cartesianMoves) || (circular && !model_.circularMoves)) return;  // ignored

  if (!s_.servoOn) {
    s_.alarmState = alarmServoOff;
    return;
  }
  if (cartesian) return handleCartesian(code, v);
  if (circular) return handleCircular(code, v);

  s_.startJointAngle = s_.jointAngle;
  if (code == code::goHome) {
    s_.goalJointAngle = s_.homeJointAngle;
    moveJoint();
    return;
  }
  JointVector goal = s_.jointAngle;
  for (int i = 0; i < n; ++i)
    goal[i] = code == code::movePTPJointAbs ? toInternal(i, message(v, 1 + i))
                                            : s_.startJointAngle[i] + angleDelta(i, message(v, 1 + i));
  s_.goalJointAngle = goal;
  if (!checkJointLimits(goal)) return;
  ForwardResult atGoal;
  model_.forward(goal.data(), mirrorY(s_.baseTransform), atGoal);
  s_.targetPoint = mirrorY(atGoal.handTip);
  if (!checkCartesianLimits(s_.targetPoint)) return;
  moveJoint();
}

void Engine::handleCartesian(int code, const CommandValues& v) {
  const bool absolute = code == code::moveLinearCartesianAbs || code == code::movePTPCartesianAbs;
  const bool linear = code == code::moveLinearCartesianAbs || code == code::moveLinearCartesianRel;
  s_.startPoint = handRobot();
  s_.startJointAngle = s_.jointAngle;
  const Vec3f p{float(message(v, 1)), float(message(v, 2)), float(message(v, 3))};
  s_.targetPoint = absolute ? p : s_.startPoint + p;
  for (int k = 0; k < 3; ++k) {
    if (!model_.orientationFromMessage[k]) continue;
    const double a = degToRad(message(v, 4 + k));
    s_.orientation.angles[k] = absolute ? a : s_.orientation.angles[k] + a;
  }
  if (!checkCartesianLimits(s_.targetPoint)) return;
  orientationMatrix();
  solve(s_.targetPoint, s_.orientation, s_.goalJointAngle);
  if (!checkJointLimits(s_.goalJointAngle)) return;
  if (linear)
    moveLinear();
  else
    moveJoint();
}

void Engine::handleCircular(int code, const CommandValues& v) {
  const bool absolute = code == code::moveCircularCartesianAbs;
  if (model_.circleInJointPlane)
    s_.startPoint = {float(s_.jointAngle[0]), float(model_.jointCount > 1 ? s_.jointAngle[1] : 0.0), 0.0f};
  else
    s_.startPoint = handRobot();
  const Vec3f via{float(message(v, 1)), float(message(v, 2)), float(message(v, 3))};
  const Vec3f end{float(message(v, 7)), float(message(v, 8)), float(message(v, 9))};
  s_.viaPoint = absolute ? via : s_.startPoint + via;
  s_.targetPoint = absolute ? end : s_.startPoint + end;
  if (model_.circleInJointPlane) s_.viaPoint.z = s_.targetPoint.z = 0;
  if (model_.circleSetsHandAngle) {
    const double c = degToRad(message(v, 12));
    s_.orientation.angles[2] = absolute ? c : s_.orientation.angles[2] + c;
  }
  if (!checkCartesianLimits(s_.targetPoint)) return;
  solve(s_.targetPoint, s_.orientation, s_.goalJointAngle);
  if (!checkJointLimits(s_.goalJointAngle)) return;
  moveCircular();
}

void Engine::moveJoint() {
  const int n = model_.jointCount;
  StepCount count;
  for (int j = 0; j < n; ++j)
    count.add(std::fabs(s_.goalJointAngle[j] - s_.startJointAngle[j]), s_.jointSpeedRatio, kJointStepFactor,
              s_.jointMaxSpeed[j]);
  const int N = count.value();
  motion_ = MotionInfo{};
  motion_.stepCount = N;
  const JointVector start = s_.startJointAngle, goal = s_.goalJointAngle;
  for (int i = 0;; ++i) {  // steps 0 ... N; never increments past N (N may be INT_MAX)
    if (i == N) {
      for (int j = 0; j < n; ++j) s_.jointAngle[j] = goal[j];
    } else {
      const double f = motionProfile(i, N);
      for (int j = 0; j < n; ++j) s_.jointAngle[j] = start[j] + f * (goal[j] - start[j]);
    }
    forwardKinematics();
    drawFrame(true);
    if (i == N) break;
  }
}

void Engine::followPath(int n, const std::function<Vec3f(int)>& pointAt, double angleFrom, double angleTo,
                        bool interpolateAngle) {
  Orientation o = s_.orientation;
  JointVector q{};
  for (int i = 0;; ++i) {  // steps 0 ... n; never increments past n
    s_.targetPoint = i == n ? motion_.endPoint : pointAt(i);
    if (interpolateAngle)
      o.angles[2] = i == n ? angleTo : angleFrom + motionProfile(i, n) * (angleTo - angleFrom);
    if (solve(s_.targetPoint, o, q))  // a step without a result keeps the previous angles
      for (int j = 0; j < model_.jointCount; ++j) s_.jointAngle[j] = q[j];
    forwardKinematics();
    drawFrame(true);
    if (i == n) break;
  }
}

void Engine::moveLinear() {
  motion_ = MotionInfo{};
  motion_.endPoint = s_.targetPoint;
  const Vec3f start = s_.startPoint, delta = motion_.endPoint - s_.startPoint;
  StepCount count;
  count.add(norm(delta), s_.linearSpeedRatio, model_.pathStepFactor, s_.linearMaxSpeed);
  const int N = motion_.stepCount = count.value();
  followPath(
      N, [&](int i) { return start + float(motionProfile(i, N)) * delta; }, fk_.statusAngleC,
      s_.orientation.angles[2], model_.linearInterpolatesHandAngle);
}

void Engine::moveCircular() {
  motion_ = MotionInfo{};
  const Vec3d S = toD(s_.startPoint), V = toD(s_.viaPoint), T = toD(s_.targetPoint);
  motion_.endPoint = s_.targetPoint;
  const double hold = s_.orientation.angles[2];

  const Vec3d n = crossD(V - S, V - T);
  const double lengths = normD(S - V) * normD(T - V);
  motion_.circleAxis = toF(n);
  if (!(lengths > 0) || normD(n) / lengths < kDegenerateSine) {
    // Collinear or coinciding points: a straight line from S to T.
    motion_.degenerateCircle = true;
    const Vec3f start = s_.startPoint, delta = s_.targetPoint - s_.startPoint;
    StepCount count;
    count.add(norm(delta), s_.linearSpeedRatio, model_.pathStepFactor, s_.linearMaxSpeed);
    const int N = motion_.stepCount = count.value();
    followPath(
        N, [&](int i) { return start + float(motionProfile(i, N)) * delta; }, hold, hold, false);
    return;
  }

  // Circumcentre: the plane of the points and two perpendicular bisector planes.
  const Vec3d r0 = n, r1 = V - S, r2 = T - V;
  const double b0 = dotD(n, S), b1 = (dotD(V, V) - dotD(S, S)) / 2, b2 = (dotD(T, T) - dotD(V, V)) / 2;
  const double d = det3(r0, r1, r2);
  // Cramer's rule on the rows r0, r1, r2.
  auto column = [&](int k, Vec3d r, double b) {
    Vec3d out = r;
    (k == 0 ? out.x : k == 1 ? out.y : out.z) = b;
    return out;
  };
  const Vec3d O{det3(column(0, r0, b0), column(0, r1, b1), column(0, r2, b2)) / d,
                det3(column(1, r0, b0), column(1, r1, b1), column(1, r2, b2)) / d,
                det3(column(2, r0, b0), column(2, r1, b1), column(2, r2, b2)) / d};
  motion_.circleCentre = toF(O);

  const Vec3d so = S - O, vo = V - O, to = T - O;
  const double a1 = clampedAcos(dotD(vo, so) / dotD(so, so));
  const double a2 = clampedAcos(dotD(to, vo) / dotD(vo, vo));
  const double a3 = clampedAcos(dotD(so, to) / dotD(to, to));
  double theta;
  if (wholeDegrees(a3 + a1) == wholeDegrees(a2))
    theta = a1 + 2 * kPi - a2;  // S lies between V and T
  else if (wholeDegrees(a3 + a2) == wholeDegrees(a1))
    theta = a2 + 2 * kPi - a1;  // T lies between S and V
  else
    theta = a1 + a2;
  motion_.sweepAngle = theta;

  const double radius = normD(so);
  StepCount count;
  count.add(2 * radius * theta, s_.linearSpeedRatio, model_.pathStepFactor, s_.linearMaxSpeed);
  const int N = motion_.stepCount = count.value();
  const Vec3d axis = (1.0 / normD(n)) * n;
  followPath(
      N, [&](int i) { return toF(O + rotate(so, axis, -motionProfile(i, N) * theta)); }, hold, hold, false);
}

void Engine::drawFrame(bool motion) {
  const SceneConstants& sc = model_.scene;
  FrameContent& f = frame_;
  if (keys_[key::up] && f.cameraElevation < sc.elevationUpperBound) f.cameraElevation += kCameraStep;
  if (keys_[key::down] && f.cameraElevation > 0) f.cameraElevation -= kCameraStep;
  if (keys_[key::right]) f.cameraAzimuth -= kCameraStep;
  if (keys_[key::left]) f.cameraAzimuth += kCameraStep;

  if (sc.trail) {
    for (int k = kTrailLength - 1; k > 0; --k) f.trail[k] = f.trail[k - 1];
    f.trail[0] = {fk_.handTip.x, fk_.handTip.y, fk_.handTip.z};
  }
  f.placements.assign(fk_.placements.begin(), fk_.placements.begin() + fk_.placementCount);

  f.panels.clear();
  Panel hand{{0, 0, 150, 80},
             {{0, 0, "手先位置"},
              {0, 20, format(" x:%.2f[mm]", fk_.handTip.x)},
              {0, 40, format(" y:%.2f[mm]", -fk_.handTip.y)},
              {0, 60, format(" z:%.2f[mm]", fk_.handTip.z)}}};
  f.panels.push_back(std::move(hand));
  if (model_.handAnglePanel)
    f.panels.push_back(
        Panel{{0, 80, 150, 120}, {{0, 80, "手先姿勢"}, {0, 100, format(" C:%.2f[deg]", radToDeg(fk_.statusAngleC))}}});
  const int n = model_.jointCount;
  Panel joints{{440, 0, 640, 20 + 20 * n}, {{440, 0, "関節値"}}};
  for (int i = 0; i < n; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, " Joint%d:%.2f[%s]", i + 1, toOutside(i, s_.jointAngle[i]),
                  model_.joints[i].rotary ? "deg" : "mm");
    joints.lines.push_back({440, 20 + 20 * i, buf});
  }
  f.panels.push_back(std::move(joints));

  f.textSize = framesDrawn_ == 0 ? 16 : 18;
  f.alarmLines.clear();
  if (s_.alarmState >= 1 && s_.alarmState <= 3) {
    f.alarmLines.push_back({0, 400, kAlarmTexts[s_.alarmState][0]});
    f.alarmLines.push_back({0, 440, kAlarmTexts[s_.alarmState][1]});
  }
  ++framesDrawn_;
  if (onFrame_) onFrame_(f, motion);
}

StatusRecord Engine::statusRecord() const {
  StatusRecord r;
  const Vec3f p = mirrorY(model_.statusReportsWrist ? fk_.wristPoint : fk_.handTip);
  r.line1 = {p.x, p.y, p.z, 0.0, 0.0, radToDeg(fk_.statusAngleC)};
  const int n = model_.jointCount;
  for (int i = 0; i < n; ++i) {
    const double outside = toOutside(i, s_.jointAngle[i]);
    r.line2[i] = model_.joints[i].statusNegated ? -outside : outside;
  }
  r.line2[n] = kWireScale;
  const auto& c = s_.alarmCount;
  r.line3 = {double(c[0] + c[1] + c[2] + c[3]), double(s_.statusFlag), double(c[0]), double(c[1]), double(c[2]),
             double(c[3])};
  return r;
}

}  // namespace corvena
