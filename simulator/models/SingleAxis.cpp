// Single T412BK-200 linear axis carrying a small hand. Joint value in mm.
#include "Models.h"

namespace corvena {

namespace {

void forward(const double* q, const Mat4& baseDrawing, ForwardResult& out) {
  const Mat4 t01 = baseDrawing * translation(q[0], 0, 35);
  const Mat4 t02 = t01 * translation(0, 0, 10);
  out.placements[0] = t01;
  out.placementCount = 1;
  out.handTip = origin(t02);
  out.wristPoint = out.handTip;
  out.statusAngleC = 0;
}

}  // namespace

const ArmModel& singleAxisModel() {
  static const ArmModel model = [] {
    ArmModel m{};
    m.programName = "CorvenaGUI_1Axis";
    m.className = "T412BK_200";
    m.jointCount = 1;
    m.joints[0] = JointSpec{false, 0, false, 0, 200, 960, 0, 0};
    m.cartesianLowerLimit = {-650, -650, 0};
    m.cartesianUpperLimit = {650, 650, 650};
    m.inclusiveCartesianLimits = true;
    m.linearMaxSpeed = 5500;
    m.jointSpeedRatio = 50;
    m.initialOrientationDeg = {0, 0, 0};
    m.cartesianMoves = m.circularMoves = false;
    m.pathStepFactor = 0.06668;
    m.orientationFromMessage = {false, false, false};
    m.cartesianSpeedSettings = false;
    m.baseOffset = BaseOffsetRule::transRxRyRz;
    m.statusReportsWrist = false;
    m.statusLine2Count = 2;
    m.handAnglePanel = false;

    SceneConstants& s = m.scene;
    s.title = "T412BK-200 ver1.0";
    s.cameraAzimuth = degToRad(-40);
    s.cameraElevation = 0.5233;
    s.cameraDistance = 650;
    s.cameraTarget = {0, 0, 50};
    s.elevationUpperBound = 1.57;
    s.lightDistance = 3000;
    s.lightRange = 3500;
    s.lightAttenuation = {0, 0.0002, 2e-8};
    s.roomHalfWidth = s.roomHeight = s.axisLength = 1650;
    s.trail = false;
    s.meshes = {{"Model/local0.mqo", -1}, {"Model/local1.mqo", 0}};
    m.forward = forward;
    m.inverse = nullptr;
    return m;
  }();
  return model;
}

}  // namespace corvena
