// The --replay page: what a run showed, kept frame by frame (joints, hand,
// the placements of the arm's links and of the workpieces), the motions and
// the refusals and alarms with their frame, written as one self-contained
// HTML page when the program ends. Needs no GL.
#pragma once

#include "engine/Engine.h"
#include "replay/ReplayRun.h"
#include "view/Scene.h"

#include <deque>
#include <string>
#include <vector>

namespace corvena {

// The run's fixed part: the arm's meshes (materials and triangles per mesh
// slot, on the body of the slot's placement), the cell's objects (workpieces
// as moving bodies after the links), the camera, light and room. A mesh that
// cannot be read is left out, with a line in `notes`.
replay::Run replayScene(const ArmModel& model, const SceneConstants& scene, const ControllerState& state,
                        std::vector<std::string>* notes = nullptr);

// What a command looks like on the timeline: its name and physical values.
std::string commandText(const CommandValues& values, int jointCount);

class ReplayRecorder {
 public:
  // Without a file nothing is kept.
  ReplayRecorder() = default;

  // Checks that `path` can be written and takes the scene; false (with `error`) when it cannot.
  bool open(const std::string& path, const ArmModel& model, const SceneConstants& scene, const ControllerState& state,
            std::string& error);
  bool active() const { return !path_.empty(); }

  // Frame `number` was drawn: the first one drawn and every one drawn by a motion are kept.
  void frameDrawn(long number, bool motion, const Engine& engine);
  // A command was handled with `outcome`; `runningBefore` is the id of the
  // motion that ran before it (0 for none).
  void commandHandled(const CommandValues& values, Outcome outcome, long runningBefore, const Engine& engine);
  // A queued motion was refused when it came to start (the engine dropped the rest of the queue).
  void queuedRefused(const CommandValues& values, Outcome outcome, const Engine& engine);

  // Writes the page; false (with `error`) when it cannot.
  bool write(std::string& error) const;
  const replay::Run& run() const { return run_; }

 private:
  // The frame index an event belongs to: the frame kept last.
  int eventIndex() const;
  void addEvent(const char* kind, std::string text);
  // An alarm shown (or cleared) since the last look becomes an event.
  void noteAlarm(const ControllerState& state);
  // A motion started from the queue since the last look takes the oldest queued text.
  void followQueue(long runningId);
  // Texts of motions the engine dropped from its queue go too.
  void trimQueue(int queued);

  std::string path_;
  replay::Run run_;
  std::vector<int> workpieces_;  // indices of the world objects that move
  bool kept_ = false;            // a frame has been kept
  long framesMotion_ = 0;        // the motion the last kept frame belongs to
  long seenMotion_ = 0;          // the latest motion id known, and its text
  std::string seenText_;
  std::deque<std::string> queuedTexts_;  // the motions waiting in the engine's queue
  std::string alarmShown_;
};

}  // namespace corvena
