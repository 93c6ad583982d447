#include "shell/FrameLoop.h"

#include "engine/Alarms.h"
#include "link/CommandCodes.h"
#include "link/CommandMessage.h"
#include "link/StatusFile.h"
#include "shell/CommandTrace.h"
#include "shell/StopSignal.h"

#include <cstdio>
#include <cstring>

namespace corvena {

namespace {

// Unpaced motion steps look at the channel and the keys this often.
constexpr auto kUnpacedServeInterval = std::chrono::microseconds(50);

}  // namespace

FrameLoop::FrameLoop(Engine& engine, View& view, ChannelServer& server, Recorder& recorder, Snapshots& snapshots,
                     const ShellOptions& options, const char* program)
    : engine_(engine),
      view_(view),
      server_(server),
      recorder_(recorder),
      snapshots_(snapshots),
      options_(options),
      program_(program),
      started_(Pacer::Clock::now()),
      camera_(initialCamera(engine.model().scene)),
      frames_(startFrames(engine.model(), view.showsReadouts())) {
  engine_.setStatusCallback([this](StatusRecord& r, int count) { writeStatus(r, count); });
  engine_.setQueuedRefusalCallback([this](const CommandValues& v, Outcome o, int dropped) {
    if (options_.trace) traceQueuedRefusal(program_, v, o, dropped, refusalReason(engine_.state(), o));
    if (replay_) replay_->queuedRefused(v, o, engine_);
  });
}

void FrameLoop::drawFrame(bool motion) {
  turnCamera(camera_, keys_, engine_.model().scene);
  showFrame(composeFrame(frames_, engine_.model(), engine_.state(), camera_), motion);
}

void FrameLoop::showFrame(const FrameContent& frame, bool motion) {
  const long number = frames_.drawn - 1;
  const bool paced = !(motion && options_.unpaced) && !stopRequested() && !ending_;
  if (paced) pacer_.sleepUntilDeadline();
  view_.present(frame);
  if (video_) video_->frameShown(view_, frame);
  ::clock_gettime(CLOCK_REALTIME, &drawnAt_);
  pacer_.presented(paced);
  snapshots_.frameShown(view_);
  if (motion && recorder_.active())
    recorder_.motionFrame(number, std::chrono::duration<double, std::milli>(Pacer::Clock::now() - started_).count(),
                          engine_);
  if (replay_) replay_->frameDrawn(number, motion, engine_);
}

void FrameLoop::writeStatus(StatusRecord& record, int line2Count) {
  if (!writeStatusFile(kStatusFilePath, record, line2Count))
    std::fprintf(stderr, "%s: cannot write the status file %s\n", program_, kStatusFilePath);
}

void FrameLoop::run() {
  lastServed_ = Pacer::Clock::now();
  bool quit = false;
  // The first pass reads only the keys, so that every command finds a frame shown.
  readKeys();
  for (bool first = true;; first = false) {
    if (!first && serveDue()) {
      quit = serveChannel();
      lastServed_ = Pacer::Clock::now();
    }
    if (quit || keys_[key::escape] || stopRequested()) break;
    if (serveUntilDeadline() || stopRequested()) break;
    step();
  }
}

void FrameLoop::finish() {
  ending_ = true;
  if (owed_.connection < 0) return;
  if (!engine_.stepping()) engine_.stopMotion();
  while (engine_.stepping() && engine_.running().id == owed_.motion) stepMotion();
  answerOwed();
}

void FrameLoop::readKeys() {
  view_.readKeys(keys_);
}

bool FrameLoop::serveChannel() {
  readKeys();
  server_.handlePending([this](const ChannelServer::Message& m) { return handleMessage(m); });
  answerOwed();
  holdClassicWhileBusy();
  return keys_[key::escape] != 0;
}

bool FrameLoop::serveDue() const {
  const bool unpacedStep = options_.unpaced && engine_.stepping();
  return !unpacedStep || Pacer::Clock::now() - lastServed_ >= kUnpacedServeInterval;
}

bool FrameLoop::serveUntilDeadline() {
  while (!stopRequested() && !(options_.unpaced && engine_.stepping())) {
    const auto remaining = pacer_.remaining();
    if (remaining <= std::chrono::nanoseconds::zero()) break;
    if (server_.wait(remaining) && serveChannel()) return true;
  }
  return false;
}

ChannelServer::Reply FrameLoop::handleMessage(const ChannelServer::Message& m) {
  ChannelServer::Reply reply;
  CommandValues values{};
  const bool parsed = parseCommand(m.text, std::strlen(m.text) + 1, values);
  const long before = engine_.running().id;
  const int queuedBefore = engine_.queued();
  const Outcome o = parsed ? engine_.command(values, m.live ? Origin::live : Origin::classic) : Outcome::ignored;
  if (replay_ && parsed) replay_->commandHandled(values, o, before, engine_);
  if (options_.trace)
    traceCommand(program_, m, parsed, values, o, engine_.queued() > queuedBefore ? engine_.queued() : -1,
                 refusalReason(engine_.state(), o));
  recorder_.flush();
  const int index = snapshots_.numbered() ? commandIndex_++ : -1;
  if (!m.live && engine_.running().active() && engine_.running().id != before) {
    owed_ = OwedAnswer{m.connection, engine_.running().id, index};
    server_.holdClassic(true);
    reply.deferred = true;
    return reply;
  }
  if (snapshots_.numbered()) snapshotCurrent(index);
  // A live motion accepted now holds the classic connections served later in this pass.
  holdClassicWhileBusy();
  if (m.live) reply.payload = liveAnswer(parsed, values, o);
  return reply;
}

std::string FrameLoop::liveAnswer(bool parsed, const CommandValues& values, Outcome outcome) const {
  LiveAnswer a;
  a.outcome = outcome;
  a.reason = refusalReason(engine_.state(), outcome);
  if (parsed && outcome == Outcome::done && isQuery(static_cast<int>(values[0]))) {
    a.hasStatus = true;
    a.status = engine_.liveStatus();
    a.status.frame = frames_.drawn > 0 ? frames_.drawn - 1 : 0;
    a.status.seconds = drawnAt_.tv_sec;
    a.status.nanoseconds = drawnAt_.tv_nsec;
  }
  return formatLiveAnswer(a);
}

void FrameLoop::step() {
  if (engine_.stepping()) {
    stepMotion();
    answerOwed();
    holdClassicWhileBusy();
  } else {
    drawFrame(false);
  }
}

void FrameLoop::stepMotion() {
  const bool last = engine_.step();
  drawFrame(true);
  if (last) engine_.finishMotion();
}

void FrameLoop::answerOwed() {
  if (owed_.connection < 0) return;
  if (engine_.running().active() && engine_.running().id == owed_.motion) return;
  recorder_.flush();
  if (snapshots_.numbered()) snapshots_.saveCommand(view_, owed_.snapshot);
  server_.answer(owed_.connection, 0);
  owed_ = OwedAnswer{};
}

void FrameLoop::holdClassicWhileBusy() { server_.holdClassic(engine_.busy()); }

void FrameLoop::snapshotCurrent(int index) {
  view_.present(refreshFrame(frames_, engine_.model(), engine_.state()));
  snapshots_.saveCommand(view_, index);
}

}  // namespace corvena
