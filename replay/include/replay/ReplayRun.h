// Everything a replay page shows of one run: the scene, the bodies that move,
// the frames drawn by motions and what happened at which frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace corvena::replay {

// A placement as the page reads it: the translation x y z (mm), then the
// rotation as a unit quaternion x y z w.
constexpr int kPoseFloats = 7;

// Appends the kPoseFloats numbers of a rigid transform (row-major 4 x 4).
void appendPose(std::vector<float>& out, const std::array<double, 16>& rowMajor);

// Triangles of one material: three vertices per triangle, in the frame of the
// body that carries them (millimetres, drawing frame).
struct Batch {
  std::array<float, 4> color{1, 1, 1, 1};
  float diffuse = 0.8f, ambient = 0.6f, emissive = 0, specular = 0, power = 5;
  std::vector<float> positions;  // x y z per vertex
  std::vector<float> normals;    // x y z per vertex; empty: the page computes them
};

struct Mesh {
  int placement = -1;  // moving body it belongs to; -1: fixed at the origin
  std::vector<Batch> batches;
};

// A fixed cell object.
struct Object {
  std::string name;
  std::array<float, 3> color{0.6f, 0.6f, 0.6f};
  std::array<double, 16> pose{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // row-major, drawing frame
  std::vector<float> positions, normals;
};

struct Motion {
  int first = 0, last = 0;  // frame indices into the run's frames
  std::string text;
};

struct Event {
  int index = 0;     // frame index at (or just before) which it happened
  std::string kind;  // "refusal", "alarm", or "cleared" (no alarm shown from then on)
  std::string text;  // UTF-8
};

struct SceneView {
  double cameraAzimuth = 0, cameraElevation = 0, cameraDistance = 1500;
  std::array<double, 3> cameraTarget{0, 0, 500};
  double fieldOfView = 60;  // vertical, degrees
  double lightDistance = 3000, lightRange = 20000;
  std::array<double, 3> lightAttenuation{0, 1e-6, 1e-7};  // 1 / (a0 + a1 d + a2 d^2)
  double roomHalfWidth = 2500, roomHeight = 2500, axisLength = 2500;
  bool trail = true;  // the hand tip's recent path
};

struct Run {
  std::string program, title;
  int frameRate = 60;
  int jointCount = 0;
  std::vector<std::string> jointUnits;  // "deg" or "mm", one per joint
  bool cartesian = false;               // the hand angles A, B, C mean something
  SceneView scene;
  int linkCount = 0;       // the first placements are the arm's links
  int placementCount = 0;  // links, then other moving bodies (fingers, workpieces)
  std::vector<Mesh> meshes;
  std::vector<Object> objects;

  // One entry per frame kept: the first frame drawn, then every frame drawn by a motion.
  std::vector<std::int32_t> frameNumbers;
  std::vector<float> joints;      // jointCount per frame, as the commands take them
  std::vector<float> hand;        // x y z (mm, robot frame) A B C (degrees) per frame
  std::vector<float> placements;  // placementCount x kPoseFloats per frame (appendPose)
  std::vector<float> gripper;     // opening in mm per frame; empty without a gripper

  std::vector<Motion> motions;
  std::vector<Event> events;
};

}  // namespace corvena::replay
