// The frame loop of a simulator program: serves the channel between frames,
// steps the running motion one frame at a time, answers the classic motion
// owed an answer after its last frame, and records and snapshots frames.
#pragma once

#include "engine/Engine.h"
#include "engine/Faults.h"
#include "link/Channel.h"
#include "link/Live.h"
#include "shell/Pacer.h"
#include "shell/Recorder.h"
#include "shell/ReplayRecorder.h"
#include "shell/ShellOptions.h"
#include "shell/Snapshots.h"
#include "shell/VideoRecorder.h"
#include "view/FrameComposer.h"
#include "view/View.h"

#include <time.h>

namespace corvena {

class FrameLoop {
 public:
  // Takes over the engine's callbacks; everything passed must outlive the loop.
  // Frames carry the read-out panels when the view shows them.
  FrameLoop(Engine& engine, View& view, ChannelServer& server, Recorder& recorder, Snapshots& snapshots,
            const ShellOptions& options, const char* program);

  // Runs frames until Escape (or a closed window) or a stop signal.
  void run();
  // After run(): a classic motion still owed its answer runs out unpaced and
  // is answered; live motions stop where they are.
  void finish();
  // The window's title; under lock-step the simulated time is added to it.
  void setTitle(const std::string& title) { title_ = title; }
  // The replay page and the video get the frames shown (either may be null).
  void setReplay(ReplayRecorder* replay) { replay_ = replay; }
  void setVideo(VideoRecorder* video) { video_ = video; }

 private:
  // A classic motion is answered after its last frame.
  struct OwedAnswer {
    int connection = -1;
    long motion = 0;
    int snapshot = -1;
  };

  // Composes the next frame (the held keys turn the camera) and shows it.
  void drawFrame(bool motion);
  void showFrame(const FrameContent& frame, bool motion);
  // The engine's callback.
  void writeStatus(StatusRecord& record, int line2Count);

  void readKeys();
  // Reads the keys, handles the pending messages and answers what is owed;
  // true when Escape is held.
  bool serveChannel();
  // Whether the channel is looked at before this pass's frame (unpaced steps look less often).
  bool serveDue() const;
  // Until the frame is due, serves every message as soon as it arrives; true when Escape is held.
  bool serveUntilDeadline();
  ChannelServer::Reply handleMessage(const ChannelServer::Message& message);
  std::string liveAnswer(bool parsed, const CommandValues& values, Outcome outcome) const;
  // The live status of the frame drawn last.
  LiveStatus frameStatus() const;
  // Subscribes (or not) a live connection to frame notifications; the answer.
  std::string subscribe(const ChannelServer::Message& message, const CommandValues& values);
  // After a frame is drawn: its status to the subscribers, when it shows
  // something other than the one notified before.
  void notifySubscribers();
  // A headless arm at rest shows nothing new from frame to frame.
  bool restingUnseen() const;
  // The next step of the running motion, else an idle frame.
  void step();
  // The running motion's next step, drawn; after its last step the next queued motion starts.
  void stepMotion();
  void answerOwed();
  // Holds the classic connections while the arm is busy.
  void holdClassicWhileBusy();

  // Test controls on live connections: step, run and faults.
  ChannelServer::Reply control(const ChannelServer::Message& message, const CommandValues& values);
  // Sets or clears a fault; false with `reason` for a wrong one.
  bool faultControl(const CommandValues& values, std::string& reason);
  // Lock-step: waits for a grant or a message; true when Escape is held.
  bool serveLockstep();
  // Frames are granted and not all drawn yet.
  bool granted() const;
  bool grantSpent() const;
  // After a frame drawn under lock-step: counts it against the grant.
  void frameGranted();
  // Answers the grant once it is spent.
  void answerGrant();
  // While a drop fault lasts, nobody is served.
  bool dropping() const;
  // Waits for the channel (only sleeps while dropping); true when a message may be pending.
  bool waitChannel(std::chrono::nanoseconds timeout);
  // The picture of the state after a command that drew no frame of its own.
  void snapshotCurrent(int index);

  Engine& engine_;
  View& view_;
  ChannelServer& server_;
  Recorder& recorder_;
  Snapshots& snapshots_;
  const ShellOptions& options_;
  const char* program_;

  const Pacer::Clock::time_point started_;
  Pacer pacer_;
  KeyState keys_{};
  Pacer::Clock::time_point lastServed_;
  bool ending_ = false;                 // the motion still owed an answer runs out unpaced
  timespec drawnAt_{};                  // wall-clock time of the frame drawn last
  Pacer::Clock::time_point shownAt_{};  // and on the steady clock
  int commandIndex_ = 0;
  OwedAnswer owed_;
  Camera camera_;
  FrameHistory frames_;
  std::string notified_;  // the notification sent last
  // Frames granted under lock-step, and the live connection owed their answer.
  struct Grant {
    int connection = -1;
    long left = 0;
    bool untilIdle = false;
    long ran = 0;
  };
  Grant grant_;
  Faults faults_;
  Pacer::Clock::time_point dropUntil_{};
  std::string title_;
  ReplayRecorder* replay_ = nullptr;
  VideoRecorder* video_ = nullptr;
};

}  // namespace corvena
