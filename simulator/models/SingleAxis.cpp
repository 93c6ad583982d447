// Single T412BK-200 linear axis carrying a small hand. Joint value in mm.
#include "Models.h"

namespace corvena {

namespace {

// The carriage slides along the base frame's x axis and the tip stays 35 + 10 = 45 above the base
// origin: with an identity base, q[0] = 100 puts it at (100, 0, 45). The travel has no y part, so
// it needs no mirroring.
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
  // The joint is linear, so its limits and speed are in mm and mm per second. inverse is null
  // because one axis cannot reach a freely chosen point; code that wants joints from a point has
  // to test for that before calling it.
  static const ArmModel model{
      .arm = *arms::findByKey("1Axis"),
      .joints = {{
          {.rotary = false, .lowerLimit = 0, .upperLimit = 200, .maxSpeed = 960},
      }},
      .cartesianLowerLimit = {-650, -650, 0},
      .cartesianUpperLimit = {650, 650, 650},
      .inclusiveCartesianLimits = true,
      .linearMaxSpeed = 5500,
      .jointSpeedRatio = 50,
      .initialOrientationDeg = {0, 0, 0},
      .pathStepFactor = 0.06668,
      .orientationFromMessage = {false, false, false},
      .cartesianSpeedSettings = false,
      .baseOffset = BaseOffsetRule::transRxRyRz,
      .statusReportsWrist = false,
      .handAnglePanel = false,
      .scene = {.title = "T412BK-200 ver1.0",
                .cameraAzimuth = degToRad(-40),
                .cameraElevation = 0.5233,
                .cameraDistance = 650,
                .cameraTarget = {0, 0, 50},
                .elevationUpperBound = 1.57,
                .lightDistance = 3000,
                .lightRange = 3500,
                .lightAttenuation = {0, 0.0002, 2e-8},
                .roomHalfWidth = 1650,
                .roomHeight = 1650,
                .axisLength = 1650,
                .trail = false,
                .meshes = {{"Model/local0.mqo", -1}, {"Model/local1.mqo", 0}}},
      .forward = forward,
      .inverse = nullptr,
  };
  return model;
}

}  // namespace corvena
