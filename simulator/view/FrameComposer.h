// The content of each frame, composed from the model, the controller state
// and the camera: the placements of the meshes, the hand-tip trail, the
// read-out panels and the alarm lines. Pure: the frame loop owns the camera
// and the frames composed so far.
#pragma once

#include "Scene.h"
#include "engine/Model.h"
#include "engine/State.h"

namespace corvena {

struct Camera {
  double azimuth = 0, elevation = 0;  // rad
};

// The camera of the first frame.
Camera initialCamera(const SceneConstants& scene);
// One frame's turn by the held arrow keys: Up raises the elevation while it
// is below the scene's bound, Down lowers it while it is above 0 (both may
// overshoot by one step), Right and Left turn the azimuth without bound.
void turnCamera(Camera& camera, const KeyState& keys, const SceneConstants& scene);

// The frames a program has composed.
struct FrameHistory {
  FrameContent frame;    // the frame composed last
  long drawn = 0;        // frames composed so far (refreshes do not count)
  bool readouts = true;  // frames carry the read-out panels (a view that does not show them saves their text)
};

// Before the first frame: an empty trail, the model's initial camera.
FrameHistory startFrames(const ArmModel& model, bool readouts = true);

// The next frame: `state` seen by `camera`; the trail gains the hand tip.
const FrameContent& composeFrame(FrameHistory& frames, const ArmModel& model, const ControllerState& state,
                                 const Camera& camera);
// The frame composed last brought up to date with `state`, without a new
// frame: no trail point, the same camera and text size, not counted.
const FrameContent& refreshFrame(FrameHistory& frames, const ArmModel& model, const ControllerState& state);

}  // namespace corvena
