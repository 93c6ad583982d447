// Six-axis vertical articulated arm RV-3SD.
#include "Models.h"

#include <cmath>

namespace corvena {

namespace {

constexpr double kHalfPi = kPi / 2;
// The forward chain splits kForearm into the 60 of joint 4's step and the 210 of e5, while the
// inverse uses the whole 270, so the three numbers must change together.
constexpr double kUpperArm = 245, kForearmOffset = 135, kForearm = 270, kShoulderOffset = 95, kBaseHeight = 350,
                 kWristToTip = 85;

// Modified Denavit-Hartenberg step: Rx(alpha), Tx(a), Rz(theta), Tz(d), with
// the sine and cosine of alpha given.
Mat4 elementary(double ca, double sa, double a, double theta, double d) {
  const double ct = std::cos(theta), st = std::sin(theta);
  return {ct, -st, 0, a, st * ca, ct * ca, -sa, -sa * d, st * sa, ct * sa, ca, ca * d, 0, 0, 0, 1};
}

// The constant angles are evaluated like the others (tiny residues included).
struct Constants {
  // Members are initialised in declaration order, so the sines and cosines have to stay above the
  // matrices built from them.
  double c0 = std::cos(0.0), s0 = std::sin(0.0), c90 = std::cos(kHalfPi), s90 = std::sin(kHalfPi),
         cm90 = std::cos(-kHalfPi), sm90 = std::sin(-kHalfPi);
  Mat4 e5 = elementary(c0, s0, 0, 0, 210);
  Mat4 e7 = elementary(c0, s0, kWristToTip, -kHalfPi, 0);
};
const Constants& constants() {
  static const Constants k;
  return k;
}

}  // namespace

// Multiplies the joint steps from base to hand. Joint 1 enters negated because the drawing frame
// mirrors y, which reverses its turn. The base argument is ignored, in line with
// BaseOffsetRule::none in the model. At the initial joints (internal 0, 0, 0, 0, 90, 0 degrees)
// the wrist comes out at (365, 0, 730) and the tip at (365, 0, 645).
void sixAxisForward(const double* q, const Mat4&, ForwardResult& out) {
  const Constants& k = constants();
  const Mat4 t01 = elementary(k.c0, k.s0, 0, -q[0], kBaseHeight);
  const Mat4 t02 = mulRigid(t01, elementary(k.c90, k.s90, kShoulderOffset, kHalfPi - q[1], 0));
  const Mat4 t03 = mulRigid(t02, elementary(k.c0, k.s0, kUpperArm, -q[2], 0));
  const Mat4 t04 = mulRigid(t03, elementary(k.c90, k.s90, kForearmOffset, -q[3] - kPi, 60));
  const Mat4 t05 = mulRigid(mulRigid(t04, k.e5), elementary(k.c90, k.s90, 0, kHalfPi - q[4], 0));
  const Mat4 t06 = mulRigid(mulRigid(t05, k.e7), elementary(k.cm90, k.sm90, 0, -q[5], 0));
  out.placements[0] = t01;
  out.placements[1] = t02;
  out.placements[2] = t03;
  out.placements[3] = t04;
  out.placements[4] = t05;
  out.placements[5] = t06;
  out.placementCount = 6;
  out.handTip = origin(t06);
  out.wristPoint = origin(t05);
  out.statusAngleC = -(q[0] + q[1] + q[3]);
}

void sixAxisHandOrientation(const ForwardResult& fk, const std::array<double, 3>& commanded,
                            std::array<double, 3>& out) {
  // The hand frame in the robot frame: the mirror in y on both sides of T06's rotation.
  const Mat4& t = fk.placements[5];
  const double n[3] = {t[0], -t[4], t[8]}, o[3] = {-t[1], t[5], -t[9]}, a[3] = {t[2], -t[6], t[10]};
  // R = Rz(A) Ry(B) Rz(C), B in [0, pi].
  const double sB = std::sqrt(a[0] * a[0] + a[1] * a[1]);
  const double B = std::atan2(sB, a[2]);
  double A = commanded[0], C;
  // Below this sine a[0] and a[1] can be mere rounding residue, which would make A and C jump. The
  // initial pose, hand straight down, falls below it.
  if (sB > 1e-6) {
    A = std::atan2(a[1], a[0]);
    C = std::atan2(o[2], -n[2]);
  } else if (a[2] < 0) {  // B = pi: only A - C is defined; A stays as commanded
    // Here n is (-cos(A - C), -sin(A - C), 0): with A commanded as 30 degrees and a difference of
    // 10, C becomes 20.
    C = A - std::atan2(-n[1], -n[0]);
  } else {  // B = 0: only A + C is defined
    C = std::atan2(n[1], n[0]) - A;
  }
  out = {A, B, C};
}

void sixAxisHandFrame(const double*, const ForwardResult& fk, std::array<double, 16>& out) {
  // T06 with the mirror in y on both sides; its z axis is the approach vector.
  const Mat4& t = fk.placements[5];
  for (int i = 0; i < 16; ++i) out[i] = t[i];
  // Both negations hit out[5] when i is 1, so it keeps its sign, while out[7], the tip's y, flips
  // once.
  for (int i = 0; i < 4; ++i) {
    out[4 + i] = -out[4 + i];
    out[4 * i + 1] = -out[4 * i + 1];
  }
}

// Splits the task at the wrist: the point less the 85 mm hand gives joints 1 to 3, then the
// rotation gives joints 4 to 6. The rotation matrix and angle B are both read, so they must
// describe the same orientation. Joint limits are not tested here, and q is written even when the
// result is false.
bool sixAxisInverse(const Vec3f& p, const Orientation& orientation, double* q) {
  const Mat3f& R = orientation.rotation;
  const Vec3f w = p - float(kWristToTip) * R.a;
  const double t1 = static_cast<float>(std::atan2(w.y, w.x));
  const double r = std::sqrt(double(w.x) * w.x + double(w.y) * w.y), h = w.z - kBaseHeight;
  const double beta = std::atan2(r - kShoulderOffset, h);
  const double L = std::sqrt((r - kShoulderOffset) * (r - kShoulderOffset) + h * h);
  const double Lf = std::sqrt(kForearmOffset * kForearmOffset + kForearm * kForearm);
  const double gamma = std::atan2(kForearmOffset, kForearm);
  // The triangle of upper arm (245), Lf (about 301.9) and L closes only for L between about 56.9
  // and 546.9. Outside that range acos returns NaN, which the final loop turns into false.
  const double alpha = std::acos((kUpperArm * kUpperArm + L * L - Lf * Lf) / (2 * kUpperArm * L));
  const double delta = std::acos((L * L + Lf * Lf - kUpperArm * kUpperArm) / (2 * L * Lf));
  // Both angles are measured from the vertical. At the initial pose beta and alpha are each 35.4
  // degrees, so t2 is 0, and phi = 35.4 + 28.0 + 26.6 = 90 makes q[2] 0.
  const double t2 = beta - alpha, phi = alpha + delta + gamma;

  const Vec3f u{float(std::sin(t2 + phi) * std::cos(t1)), float(std::sin(t2 + phi) * std::sin(t1)),
                float(std::cos(t2 + phi))};
  const Vec3f h2{float(-std::sin(t1)), float(std::cos(t1)), 0.0f};
  // Joint 5 can reach the same hand direction with either sign; B decides, so from 90 degrees up
  // q[4] is positive.
  const float flip = orientation.angles[1] >= kHalfPi ? 1.0f : -1.0f;
  // The axis of joint 5 is perpendicular to both the forearm u and the approach vector. If they
  // are parallel and ua is zero, the division leads to NaN and the function returns false.
  const Vec3f ua = cross(u, R.a);
  const Vec3f w5 = (flip / norm(ua)) * ua;
  q[0] = t1;
  q[1] = t2;
  q[2] = phi - kHalfPi;
  q[4] = std::atan2(dot(ua, w5), dot(u, R.a));
  // q[3] is the turn about the forearm from the horizontal axis h2 to w5; q[5] is the turn about
  // the approach vector from w5 to R.o.
  q[3] = std::atan2(dot(cross(h2, w5), u), dot(h2, w5));
  q[5] = std::atan2(dot(cross(w5, R.o), R.a), dot(w5, R.o));
  for (int i = 0; i < 6; ++i)
    if (!std::isfinite(q[i])) return false;
  return true;
}

const ArmModel& sixAxisModel() {
  // The initial joints point the hand straight down, which is what the B of 180 in
  // initialOrientationDeg says; change the two together.
  static const ArmModel model{
      .arm = *arms::findByKey("6Axes"),
      // Joint 2's upper limit starts at 135 degrees.
      .joints = {{
          {.lowerLimit = -170, .upperLimit = 170, .maxSpeed = 250},
          {.lowerLimit = -90, .upperLimit = 135, .maxSpeed = 187},
          {.offsetDeg = 90, .lowerLimit = -20, .upperLimit = 171, .maxSpeed = 250, .initial = 90, .home = 90},
          {.lowerLimit = -160, .upperLimit = 160, .maxSpeed = 412},
          {.lowerLimit = -120, .upperLimit = 120, .maxSpeed = 412, .initial = 90},
          {.statusNegated = true, .lowerLimit = -360, .upperLimit = 360, .maxSpeed = 660},
      }},
      .cartesianLowerLimit = {-1500, -1500, -1500},
      .cartesianUpperLimit = {1500, 1500, 1500},
      .inclusiveCartesianLimits = false,
      .linearMaxSpeed = 5500,
      .jointSpeedRatio = 0,
      .linearSpeedRatio = 0,
      .initialOrientationDeg = {0, 180, 0},
      .circleInJointPlane = false,
      .pathStepFactor = 0.06668,
      .orientationFromMessage = {true, true, true},
      .linearInterpolatesHandAngle = false,
      .circleSetsHandAngle = false,
      .cartesianSpeedSettings = true,
      .baseOffset = BaseOffsetRule::none,
      .statusReportsWrist = true,
      .handAnglePanel = false,
      .scene = {.title = "RV-3SD ver1.0",
                .cameraAzimuth = degToRad(-20),
                .cameraElevation = kPi / 6,
                .meshes = {{"Model/local0.mqo", -1},
                           {"Model/local1.mqo", 0},
                           {"Model/local2.mqo", 1},
                           {"Model/local3.mqo", 2},
                           {"Model/local4.mqo", 3},
                           {"Model/local5.mqo", 4},
                           {"Model/HandBase.mqo", 5}}},
      .forward = sixAxisForward,
      .inverse = sixAxisInverse,
      .handOrientation = sixAxisHandOrientation,
      .handFrame = sixAxisHandFrame,
  };
  return model;
}

}  // namespace corvena
