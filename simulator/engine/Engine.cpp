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

const char* const kAlarmTexts[5][2] = {
    {"", ""},
    {"AlarmError1:", "\u3000全軸サーボがOFFです。"},
    {"AlarmError2:", "\u3000関節角ソフトリミット値の範囲外です。"},
    {"AlarmError3:", "\u3000直交座標ソフトリミット値の範囲外です。"},
    {"AlarmError4:", "\u3000動作キューが満杯です。"},
};

// Active alarms kept at most (the oldest go first).
constexpr std::size_t kMaxActiveAlarms = 32;
// Points closer than the wire's resolution count as one point.
constexpr double kCoincidence = 0.01;

bool isMotionCode(int code) {
  switch (code) {
    case code::moveLinearCartesianAbs:
    case code::moveLinearCartesianRel:
    case code::movePTPCartesianAbs:
    case code::movePTPCartesianRel:
    case code::movePTPJointAbs:
    case code::movePTPJointRel:
    case code::moveCircularCartesianAbs:
    case code::moveCircularCartesianRel:
    case code::goHome:
      return true;
    default:
      return false;
  }
}

bool isRefusal(Outcome o) {
  return o == Outcome::servoOff || o == Outcome::jointLimit || o == Outcome::cartesianLimit ||
         o == Outcome::queueFull;
}

Vec3d fromArray(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }
std::array<double, 3> toArray(Vec3d v) { return {v.x, v.y, v.z}; }

std::string format(const char* fmt, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, fmt, value);
  return buf;
}

}  // namespace

Vec3f pathPoint(const Motion& m, int i) {
  if (m.kind == Motion::Kind::circle)
    return toF(fromArray(m.centre) + rotate(fromArray(m.radius), fromArray(m.axis), -motionProfile(i, m.count) * m.sweep));
  return m.from + float(motionProfile(i, m.count)) * m.delta;
}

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

  info_ = MotionInfo{};
  motion_ = Motion{};
  queue_.clear();
  alarms_.clear();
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
  command(v, Origin::described);
  while (stepping()) step();
}

Outcome Engine::command(const CommandValues& v, Origin origin) {
  const double c = v[0];
  if (!(c >= 0 && c <= 1000) || c != std::trunc(c)) return Outcome::ignored;  // matches no code
  const int code = static_cast<int>(c);
  if (origin == Origin::live) {
    const Outcome o = liveCommand(code, v);
    if (isRefusal(o)) raise(o);
    return o;
  }
  const int n = model_.jointCount;
  switch (code) {
    case code::clearAlarms:
      s_.alarmCount[0] = s_.alarmCount[1] = s_.alarmCount[2] = 0;
      alarms_.clear();
      return Outcome::done;
    case code::getActiveAlarm:
    case code::getFeedbackPosJoint:
    case code::getState:
    case code::getFeedbackPosCartesian:
      if (onStatus_) {
        StatusRecord r = statusRecord();
        onStatus_(r, model_.statusLine2Count);
      }
      return Outcome::done;
    case code::servoOFF:
      s_.servoOn = false;
      return Outcome::done;
    case code::servoON:
      s_.servoOn = true;
      return Outcome::done;
    case code::setSoftLimitJoint:  // per-axis pairs: upper, lower
      for (int i = 0; i < n; ++i) {
        s_.jointUpperLimit[i] = angleDelta(i, message(v, 1 + 2 * i));
        s_.jointLowerLimit[i] = angleDelta(i, message(v, 2 + 2 * i));
      }
      return Outcome::done;
    case code::closeGripper:
    case code::moveGripper:
    case code::openGripper:
      if (!s_.servoOn) {
        s_.alarmState = alarmServoOff;
        return Outcome::servoOff;
      }
      return Outcome::done;
    case code::setBaseOffset:
      setBaseOffset(v);
      return Outcome::done;
    case code::setMaxSpeedCartesian:
      if (!model_.cartesianSpeedSettings) return Outcome::notOffered;
      s_.linearMaxSpeed = message(v, 1);
      return Outcome::done;
    case code::setMaxSpeedJoint:
      for (int i = 0; i < n; ++i) s_.jointMaxSpeed[i] = angleDelta(i, message(v, 1 + i));
      return Outcome::done;
    case code::setSoftLimitCartesian:  // per-axis pairs: upper, lower
      for (int k = 0; k < 3; ++k) {
        s_.cartesianUpperLimit[k] = message(v, 1 + 2 * k);
        s_.cartesianLowerLimit[k] = message(v, 2 + 2 * k);
      }
      return Outcome::done;
    case code::setSpeedCartesian:
      if (!model_.cartesianSpeedSettings) return Outcome::notOffered;
      s_.linearSpeedRatio = message(v, 1);
      return Outcome::done;
    case code::setSpeedJoint:
      s_.jointSpeedRatio = message(v, 1);
      return Outcome::done;
    case code::setHome: {
      JointVector goal{};
      for (int i = 0; i < n; ++i) goal[i] = toInternal(i, message(v, 1 + i));
      s_.goalJointAngle = goal;
      if (!checkJointLimits(goal)) return Outcome::jointLimit;
      s_.homeJointAngle = goal;
      return Outcome::done;
    }
    case code::setAccelTimeCartesian:
    case code::setAccelTimeJoint:
    case code::setControlPointOffset:
    case code::setMinAccelTimeCartesian:
    case code::setMinAccelTimeJoint:
      return Outcome::done;  // accepted without effect
    default:
      if (isMotionCode(code)) return handleMotionCommand(code, v);
      return Outcome::ignored;  // pause, resume, stop and unknown codes
  }
}

Outcome Engine::liveCommand(int code, const CommandValues& v) {
  switch (code) {
    case code::getActiveAlarm:
    case code::getFeedbackPosJoint:
    case code::getState:
    case code::getFeedbackPosCartesian:
      return Outcome::done;  // answered with the live status record, no file
    case code::clearAlarms:
      s_.alarmCount[0] = s_.alarmCount[1] = s_.alarmCount[2] = 0;
      alarms_.clear();
      s_.alarmState = alarmNone;
      return Outcome::done;
    case code::pause:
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
      stopMotion();
      s_.servoOn = false;
      return Outcome::done;
    default:
      break;
  }
  if (!isMotionCode(code)) return command(v, Origin::described);
  const bool cartesian = code == code::moveLinearCartesianAbs || code == code::moveLinearCartesianRel ||
                         code == code::movePTPCartesianAbs || code == code::movePTPCartesianRel;
  const bool circular = code == code::moveCircularCartesianAbs || code == code::moveCircularCartesianRel;
  if ((cartesian && !model_.cartesianMoves) || (circular && !model_.circularMoves)) return Outcome::notOffered;
  if (!busy()) return handleMotionCommand(code, v);
  if (int(queue_.size()) >= kMotionQueueCapacity) return Outcome::queueFull;
  queue_.push_back(v);
  return Outcome::done;
}

void Engine::raise(Outcome refusal) {
  const int c = static_cast<int>(refusal);
  if (alarms_.size() >= kMaxActiveAlarms) alarms_.erase(alarms_.begin());
  alarms_.push_back({c, std::string(kAlarmTexts[c][0]) + kAlarmTexts[c][1]});
}

Outcome Engine::handleMotionCommand(int code, const CommandValues& v) {
  const int n = model_.jointCount;
  const bool cartesian = code == code::moveLinearCartesianAbs || code == code::moveLinearCartesianRel ||
                         code == code::movePTPCartesianAbs || code == code::movePTPCartesianRel;
  const bool circular = code == code::moveCircularCartesianAbs || code == code::moveCircularCartesianRel;
  if ((cartesian && !model_.cartesianMoves) || (circular && !model_.circularMoves)) return Outcome::notOffered;

  if (!s_.servoOn) {
    s_.alarmState = alarmServoOff;
    return Outcome::servoOff;
  }
  if (cartesian) return handleCartesian(code, v);
  if (circular) return handleCircular(code, v);

  s_.startJointAngle = s_.jointAngle;
  if (code == code::goHome) {
    s_.goalJointAngle = s_.homeJointAngle;
    start(planJoint());
    return Outcome::done;
  }
  JointVector goal = s_.jointAngle;
  for (int i = 0; i < n; ++i)
    goal[i] = code == code::movePTPJointAbs ? toInternal(i, message(v, 1 + i))
                                            : s_.startJointAngle[i] + angleDelta(i, message(v, 1 + i));
  s_.goalJointAngle = goal;
  if (!checkJointLimits(goal)) return Outcome::jointLimit;
  ForwardResult atGoal;
  model_.forward(goal.data(), mirrorY(s_.baseTransform), atGoal);
  s_.targetPoint = mirrorY(atGoal.handTip);
  if (!checkCartesianLimits(s_.targetPoint)) return Outcome::cartesianLimit;
  start(planJoint());
  return Outcome::done;
}

Outcome Engine::handleCartesian(int code, const CommandValues& v) {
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
  if (!checkCartesianLimits(s_.targetPoint)) return Outcome::cartesianLimit;
  orientationMatrix();
  solve(s_.targetPoint, s_.orientation, s_.goalJointAngle);
  if (!checkJointLimits(s_.goalJointAngle)) return Outcome::jointLimit;
  start(linear ? planLinear() : planJoint());
  return Outcome::done;
}

Outcome Engine::handleCircular(int code, const CommandValues& v) {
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
  if (!checkCartesianLimits(s_.targetPoint)) return Outcome::cartesianLimit;
  solve(s_.targetPoint, s_.orientation, s_.goalJointAngle);
  if (!checkJointLimits(s_.goalJointAngle)) return Outcome::jointLimit;
  start(planCircular());
  return Outcome::done;
}

Motion Engine::planJoint() {
  const int n = model_.jointCount;
  StepCount count;
  for (int j = 0; j < n; ++j)
    count.add(std::fabs(s_.goalJointAngle[j] - s_.startJointAngle[j]), s_.jointSpeedRatio, kJointStepFactor,
              s_.jointMaxSpeed[j]);
  Motion m;
  m.kind = Motion::Kind::joint;
  m.count = count.value();
  m.start = s_.startJointAngle;
  m.goal = s_.goalJointAngle;
  info_ = MotionInfo{};
  info_.stepCount = m.count;
  return m;
}

Motion Engine::planLinear() {
  info_ = MotionInfo{};
  info_.endPoint = s_.targetPoint;
  Motion m;
  m.kind = Motion::Kind::line;
  m.from = s_.startPoint;
  m.delta = info_.endPoint - s_.startPoint;
  m.end = info_.endPoint;
  StepCount count;
  count.add(norm(m.delta), s_.linearSpeedRatio, model_.pathStepFactor, s_.linearMaxSpeed);
  m.count = info_.stepCount = count.value();
  m.orientation = s_.orientation;
  m.angleFrom = fk_.statusAngleC;
  m.angleTo = s_.orientation.angles[2];
  m.interpolateAngle = model_.linearInterpolatesHandAngle;
  return m;
}

Motion Engine::planCircular() {
  info_ = MotionInfo{};
  const Vec3d S = toD(s_.startPoint), V = toD(s_.viaPoint), T = toD(s_.targetPoint);
  info_.endPoint = s_.targetPoint;
  const double hold = s_.orientation.angles[2];
  Motion m;
  m.end = info_.endPoint;
  m.orientation = s_.orientation;
  m.angleFrom = m.angleTo = hold;

  const Vec3d n = crossD(V - S, V - T);
  const double lengths = normD(S - V) * normD(T - V);
  info_.circleAxis = toF(n);
  const bool coinciding = normD(S - V) < kCoincidence || normD(T - V) < kCoincidence || normD(S - T) < kCoincidence;
  if (coinciding || !(lengths > 0) || normD(n) / lengths < kDegenerateSine) {
    // Collinear or coinciding points: a straight line from S to T.
    info_.degenerateCircle = true;
    m.kind = Motion::Kind::line;
    m.from = s_.startPoint;
    m.delta = s_.targetPoint - s_.startPoint;
    StepCount count;
    count.add(norm(m.delta), s_.linearSpeedRatio, model_.pathStepFactor, s_.linearMaxSpeed);
    m.count = info_.stepCount = count.value();
    return m;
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
  info_.circleCentre = toF(O);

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
  info_.sweepAngle = theta;

  const double radius = normD(so);
  StepCount count;
  count.add(2 * radius * theta, s_.linearSpeedRatio, model_.pathStepFactor, s_.linearMaxSpeed);
  m.kind = Motion::Kind::circle;
  m.count = info_.stepCount = count.value();
  m.centre = toArray(O);
  m.radius = toArray(so);
  m.axis = toArray((1.0 / normD(n)) * n);
  m.sweep = theta;
  return m;
}

void Engine::start(Motion m) {
  motion_ = m;
  motion_.id = ++started_;
  motion_.next = motion_.drawn = 0;
  motion_.paused = false;
}

void Engine::step() {
  if (!stepping()) return;
  Motion& m = motion_;
  const int i = m.next;
  const bool last = i == m.count;  // never increments past the count (it may be INT_MAX)
  if (m.kind == Motion::Kind::joint) {
    const int n = model_.jointCount;
    if (last) {
      for (int j = 0; j < n; ++j) s_.jointAngle[j] = m.goal[j];
    } else {
      const double f = motionProfile(i, m.count);
      for (int j = 0; j < n; ++j) s_.jointAngle[j] = m.start[j] + f * (m.goal[j] - m.start[j]);
    }
  } else {
    s_.targetPoint = last ? m.end : pathPoint(m, i);
    if (m.interpolateAngle)
      m.orientation.angles[2] = last ? m.angleTo : m.angleFrom + motionProfile(i, m.count) * (m.angleTo - m.angleFrom);
    JointVector q;
    if (solve(s_.targetPoint, m.orientation, q))  // a step without a result keeps the previous angles
      for (int j = 0; j < model_.jointCount; ++j) s_.jointAngle[j] = q[j];
  }
  forwardKinematics();
  m.drawn = i;
  if (!last) ++m.next;
  drawFrame(true);
  if (last) {
    motion_ = Motion{};
    startQueued();
  }
}

void Engine::startQueued() {
  if (queue_.empty()) return;
  const CommandValues v = queue_.front();
  queue_.pop_front();
  const Outcome o = handleMotionCommand(static_cast<int>(v[0]), v);
  if (o == Outcome::done) return;
  if (isRefusal(o)) raise(o);
  const int dropped = int(queue_.size());
  queue_.clear();  // a refused program step ends the program
  if (onQueuedRefusal_) onQueuedRefusal_(v, o, dropped);
}

void Engine::stopMotion() {
  queue_.clear();
  if (!motion_.active()) return;
  motion_ = Motion{};
  s_.goalJointAngle = s_.jointAngle;
  s_.targetPoint = handRobot();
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
  composeContent(f);
  f.textSize = framesDrawn_ == 0 ? 16 : 18;
  ++framesDrawn_;
  if (onFrame_) onFrame_(f, motion);
}

void Engine::refreshFrame() { composeContent(frame_); }

void Engine::composeContent(FrameContent& f) const {
  f.placements.assign(fk_.placements.begin(), fk_.placements.begin() + fk_.placementCount);

  f.panels.clear();
  if (readouts_) {
    Panel hand{{0, 0, 150, 80},
               {{0, 0, "手先位置"},
                {0, 20, format(" x:%.2f[mm]", fk_.handTip.x)},
                {0, 40, format(" y:%.2f[mm]", -fk_.handTip.y)},
                {0, 60, format(" z:%.2f[mm]", fk_.handTip.z)}}};
    f.panels.push_back(std::move(hand));
    if (model_.handAnglePanel)
      f.panels.push_back(Panel{{0, 80, 150, 120},
                               {{0, 80, "手先姿勢"}, {0, 100, format(" C:%.2f[deg]", radToDeg(fk_.statusAngleC))}}});
    const int n = model_.jointCount;
    Panel joints{{440, 0, 640, 20 + 20 * n}, {{440, 0, "関節値"}}};
    for (int i = 0; i < n; ++i) {
      char buf[64];
      std::snprintf(buf, sizeof buf, " Joint%d:%.2f[%s]", i + 1, toOutside(i, s_.jointAngle[i]),
                    model_.joints[i].rotary ? "deg" : "mm");
      joints.lines.push_back({440, 20 + 20 * i, buf});
    }
    f.panels.push_back(std::move(joints));
  }

  // The most recent active alarm, else the alarm state.
  const int shown = !alarms_.empty() ? alarms_.back().code
                                     : (s_.alarmState >= 1 && s_.alarmState <= 3 ? s_.alarmState : 0);
  if (shown >= 1 && shown <= 4) {
    if (f.alarmLines.size() != 2 || f.alarmLines[0].text != kAlarmTexts[shown][0]) {
      f.alarmLines.clear();
      f.alarmLines.push_back({0, 400, kAlarmTexts[shown][0]});
      f.alarmLines.push_back({0, 440, kAlarmTexts[shown][1]});
    }
  } else {
    f.alarmLines.clear();
  }
}

LiveStatus Engine::liveStatus() const {
  LiveStatus st;
  st.frame = framesDrawn_ > 0 ? framesDrawn_ - 1 : 0;
  st.record = statusRecord();
  st.line2Count = model_.statusLine2Count;
  if (s_.servoOn) st.state |= state::servoOn;
  if (busy()) st.state |= state::moving;
  if (s_.alarmState != alarmNone || !alarms_.empty()) st.state |= state::alarm;
  if (int(queue_.size()) >= kMotionQueueCapacity) st.state |= state::queueFull;
  if (motion_.active()) {
    st.step = motion_.drawn;
    st.stepCount = motion_.count;
  }
  st.queueLength = int(queue_.size());
  st.jointCount = model_.jointCount;
  for (int i = 0; i < model_.jointCount; ++i) st.joints[i] = toOutside(i, s_.jointAngle[i]);
  const Vec3f h = handRobot();
  std::array<double, 3> abc = s_.orientation.angles;
  if (model_.handOrientation) model_.handOrientation(fk_, s_.orientation.angles, abc);
  st.hand = {h.x, h.y, h.z, radToDeg(abc[0]), radToDeg(abc[1]), radToDeg(abc[2])};
  st.alarms = alarms_;
  return st;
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
