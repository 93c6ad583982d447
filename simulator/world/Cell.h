// The work cell around an arm, as read from a cell file: fixed objects,
// workpieces and an optional gripper. Plain records; the engine reads them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace corvena::world {

enum class Shape { box, cylinder, sphere, mesh };

// Triangles of a mesh object, three vertices per triangle, mm, in the
// object's own frame.
struct Triangles {
  std::vector<std::array<float, 3>> vertices;
};

struct CellObject {
  std::string name;  // unique; letters, digits, _ and -
  Shape shape = Shape::box;
  std::array<double, 3> size{};         // box: x y z; cylinder: radius, height, -; sphere: radius, -, -
  std::array<double, 3> position{};     // centre, robot base frame, mm
  std::array<double, 3> rotationDeg{};  // A B C as the hand orientation of the commands
  std::array<unsigned char, 3> color{160, 160, 160};
  std::string meshFile;  // mesh objects: the file, beside the cell file
  Triangles mesh;        // mesh objects: its triangles
  bool workpiece = false;
  int line = 0;  // where it is declared in the cell file
};

struct Gripper {
  double stroke = 60;                        // mm between the fingers when fully open
  std::array<double, 3> finger{10, 20, 50};  // finger size x y z, mm; closing along the hand's y axis
  double speed = 100;                        // mm/s of finger travel
};

struct Cell {
  std::string file;                 // the cell file it came from
  std::vector<CellObject> objects;  // in file order
  bool selfCollision = false;
  int selfCollisionLine = 0;  // where self_collision is set in the cell file (0: not set)
  double margin = 0;          // mm
  std::optional<Gripper> gripper;
};

}  // namespace corvena::world
