/*
 * Drives the simulator frame by frame: a pass serves pending messages, waits until a frame is due
 * or granted, then draws either the next step of the running motion or an idle frame. Commands go
 * through handleMessage to the engine; a classic command that starts a motion leaves its answer
 * owed until that motion ends, while a live motion command is answered at once. Under lock-step
 * the loop advances only while a live client's grant lasts, and simulated time replaces the wall
 * clock. The steps share the engine's running motion, the owed answer, the grant and the drop
 * deadline.
 */
#include "shell/FrameLoop.h"

#include "engine/Alarms.h"
#include "link/CommandCodes.h"
#include "link/CommandMessage.h"
#include "link/StatusFile.h"
#include "shell/CommandTrace.h"
#include "shell/StopSignal.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <thread>

namespace corvena {

namespace {

// Unpaced motion steps look at the channel and the keys this often.
constexpr auto kUnpacedServeInterval = std::chrono::microseconds(50);
// A headless arm at rest wakes this often (or for a message) instead of once a frame.
constexpr auto kRestingWake = std::chrono::milliseconds(250);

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
  // Both callbacks capture this, so the loop must stay alive and at its address for as long as the
  // engine may call them.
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
  // Granted frames of an unpaced lock-step run as fast as motion steps.
  const bool paced = !((motion || options_.lockstep) && options_.unpaced) && !stopRequested() && !ending_;
  if (paced) pacer_.sleepUntilDeadline();
  view_.present(frame);
  if (video_) video_->frameShown(view_, frame);
  if (options_.lockstep) {
    // Simulated time is worked out from the frame number alone, so a lock-step run reports the
    // same times however fast it is drawn.
    drawnAt_ = simulatedTime(number);
    if (!title_.empty()) {
      char t[64];
      std::snprintf(t, sizeof t, "  [frame %ld, %.3f s]", number, simulatedMilliseconds(number) / 1000.0);
      view_.setTitle(title_ + t);
    }
  } else {
    ::clock_gettime(CLOCK_REALTIME, &drawnAt_);
  }
  shownAt_ = Pacer::Clock::now();
  pacer_.presented(paced);
  // Comes after drawnAt_ is set, because the notification carries this frame's time.
  notifySubscribers();
  snapshots_.frameShown(view_);
  if (motion && recorder_.active())
    recorder_.motionFrame(number,
                          options_.lockstep
                              ? simulatedMilliseconds(number)
                              : std::chrono::duration<double, std::milli>(Pacer::Clock::now() - started_).count(),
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
  if (options_.lockstep) drawFrame(false);  // frame 0, at simulated time 0
  for (bool first = !options_.lockstep;; first = false) {
    if (!first && serveDue()) {
      quit = serveChannel();
      lastServed_ = Pacer::Clock::now();
    }
    if (quit || keys_[key::escape] || stopRequested()) break;
    if (options_.lockstep) {
      if (serveLockstep() || stopRequested()) break;
      if (!granted()) continue;
    } else if (serveUntilDeadline() || stopRequested()) {
      break;
    }
    step();
    if (options_.lockstep) frameGranted();
  }
}

void FrameLoop::finish() {
  ending_ = true;
  if (owed_.connection < 0) return;
  // An owed motion that is not stepping would never run out by itself, so it is stopped instead.
  if (!engine_.stepping()) engine_.stopMotion();
  while (engine_.stepping() && engine_.running().id == owed_.motion) stepMotion();
  answerOwed();
}

void FrameLoop::readKeys() { view_.readKeys(keys_); }

bool FrameLoop::serveChannel() {
  readKeys();
  // During a drop the messages stay unread in the channel; only the keys are still looked at.
  if (dropping()) return keys_[key::escape] != 0;
  server_.handlePending([this](const ChannelServer::Message& m) { return handleMessage(m); });
  // A message just handled may have ended the owed motion or left a granted run with nothing to
  // do, so both answers are checked after the messages, and the hold is set last from the state
  // that results.
  answerOwed();
  answerGrant();
  holdClassicWhileBusy();
  return keys_[key::escape] != 0;
}

bool FrameLoop::serveDue() const {
  const bool unpacedStep = options_.unpaced && engine_.stepping();
  // A paced or idle pass always serves; an unpaced motion step serves only when 50 microseconds
  // have gone by since the last time.
  return !unpacedStep || Pacer::Clock::now() - lastServed_ >= kUnpacedServeInterval;
}

bool FrameLoop::serveUntilDeadline() {
  if (restingUnseen()) {
    // Its frames are not drawn one by one: the loop sleeps until a message
    // comes (or a while has passed) and counts the frames it did not draw.
    const bool message = waitChannel(std::chrono::nanoseconds(kRestingWake));
    // Whole frame periods since the last frame: after 3.4 periods due is 3, drawn grows by 2 and
    // the caller draws the third, so frame numbers keep pace with the clock.
    const long due = static_cast<long>((Pacer::Clock::now() - shownAt_) / Pacer::kPeriod);
    if (due >= 1) {
      frames_.drawn += due - 1;  // the last of them is drawn next
      return false;
    }
    if (message && serveChannel()) return true;
  }
  while (!stopRequested() && !(options_.unpaced && engine_.stepping())) {
    const auto remaining = pacer_.remaining();
    if (remaining <= std::chrono::nanoseconds::zero()) break;
    if (waitChannel(remaining) && serveChannel()) return true;
  }
  return false;
}

ChannelServer::Reply FrameLoop::handleMessage(const ChannelServer::Message& m) {
  ChannelServer::Reply reply;
  CommandValues values{};
  const bool parsed = parseCommand(m.text, std::strlen(m.text) + 1, values);
  // Subscriptions and test controls are taken out here and never reach the engine; the same codes
  // on a classic connection do.
  if (m.live && parsed && toWireInteger(values[0]) == kLiveSubscribeCode) {
    reply.payload = subscribe(m, values);
    return reply;
  }
  if (m.live && parsed) {
    const int c = toWireInteger(values[0]);
    if (c == kLiveStepCode || c == kLiveRunCode || c == kLiveFaultCode) return control(m, values);
  }
  // The id and queue length before the command are what show its effect: a changed id on an active
  // motion means it started one, a longer queue means it was queued.
  const long before = engine_.running().id;
  const int queuedBefore = engine_.queued();
  const Outcome o = parsed ? engine_.command(values, m.live ? Origin::live : Origin::classic) : Outcome::ignored;
  if (replay_ && parsed) replay_->commandHandled(values, o, before, engine_);
  if (options_.trace)
    traceCommand(program_, m, parsed, values, o, engine_.queued() > queuedBefore ? engine_.queued() : -1,
                 refusalReason(engine_.state(), o));
  recorder_.flush();
  const int index = snapshots_.numbered() ? commandIndex_++ : -1;
  // If the id goes from 7 to 8, the classic client is owed an answer for motion 8, and answerOwed
  // sends it later. Its snapshot index is already taken, so the numbering follows the order of the
  // commands.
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
    a.status = frameStatus();
  }
  return formatLiveAnswer(a);
}

LiveStatus FrameLoop::frameStatus() const {
  LiveStatus s = engine_.liveStatus();
  s.frame = frames_.drawn > 0 ? frames_.drawn - 1 : 0;
  s.seconds = drawnAt_.tv_sec;
  s.nanoseconds = drawnAt_.tv_nsec;
  // The faults alter this copy alone, so clients see disturbed feedback while the engine's own
  // status stays exact.
  applyFeedbackFaults(faults_, s);
  return s;
}

std::string FrameLoop::subscribe(const ChannelServer::Message& m, const CommandValues& values) {
  const int on = toWireInteger(values[1]);
  LiveAnswer a;
  if (on != 0 && on != 1) {
    a.outcome = Outcome::ignored;
  } else if (on == 1) {
    a.hasStatus = true;
    a.status = frameStatus();
    // The first subscriber is told this now; later ones may get it once more.
    if (!server_.hasSubscribers()) notified_ = formatLiveNotification(a.status);
  }
  if (a.outcome == Outcome::done) server_.subscribe(m.connection, on == 1);
  if (options_.trace) traceCommand(program_, m, true, values, a.outcome, -1);
  return formatLiveAnswer(a);
}

void FrameLoop::notifySubscribers() {
  // During a drop notified_ is left alone, so a change that happened meanwhile is sent with the
  // first frame after it.
  if (!server_.hasSubscribers() || dropping()) return;
  std::string notice = formatLiveNotification(frameStatus());
  if (liveNotificationContent(notice) == liveNotificationContent(notified_)) return;
  notified_ = std::move(notice);
  server_.notify(notified_);
}

bool FrameLoop::restingUnseen() const {
  return options_.headless && !options_.lockstep && frames_.drawn > 0 && !engine_.busy() && owed_.connection < 0 &&
         !ending_ && !stopRequested();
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
  // A trip that is due takes the place of the step: the servo is tripped and a frame is drawn
  // without advancing the motion.
  if (tripDue(faults_)) {
    tripServo(engine_);
    drawFrame(false);
    return;
  }
  const bool last = engine_.step();
  // The last step is drawn before finishMotion, which may start a queued motion and so change the
  // running id.
  drawFrame(true);
  if (last) engine_.finishMotion();
}

void FrameLoop::answerOwed() {
  if (owed_.connection < 0 || dropping()) return;
  // The wait goes on only while the very motion owed is active: with 8 owed and 9 now running, 8
  // has ended and is answered.
  if (engine_.running().active() && engine_.running().id == owed_.motion) return;
  // The recording is flushed and the snapshot saved before the answer, so that both are dealt with
  // when the client goes on.
  recorder_.flush();
  if (snapshots_.numbered()) snapshots_.saveCommand(view_, owed_.snapshot);
  server_.answer(owed_.connection, 0);
  owed_ = OwedAnswer{};
}

void FrameLoop::holdClassicWhileBusy() { server_.holdClassic(engine_.busy()); }

void FrameLoop::snapshotCurrent(int index) {
  // Presents directly instead of through showFrame, so this picture waits for no deadline and is
  // neither recorded nor notified.
  view_.present(refreshFrame(frames_, engine_.model(), engine_.state()));
  snapshots_.saveCommand(view_, index);
}

}  // namespace corvena

namespace corvena {

namespace {

bool refuse(std::string& reason, const char* why) {
  reason = why;
  return false;
}

}  // namespace

ChannelServer::Reply FrameLoop::control(const ChannelServer::Message& m, const CommandValues& values) {
  ChannelServer::Reply reply;
  const int code = toWireInteger(values[0]);
  LiveAnswer a;
  a.outcome = Outcome::ignored;
  if (code == kLiveFaultCode) {
    a.outcome = faultControl(values, a.reason) ? Outcome::done : Outcome::ignored;
  } else if (!options_.lockstep) {
    a.reason = "not in lock-step: start the simulator with --lockstep";
  } else if (grant_.connection >= 0) {
    a.reason = "frames are being granted to another client";
  } else {
    const long n = toWireInteger(values[1]);
    if (code == kLiveStepCode && n < 1) {
      a.reason = "step needs 1 frame or more";
    } else if (code == kLiveRunCode && n < 0) {
      a.reason = "run needs a bound of 0 (none) or more frames";
    } else {
      // Run with 0 becomes LONG_MAX frames, in effect no bound. Step 3 draws three frames even if
      // the arm is at rest, since only a run sets untilIdle.
      grant_ = Grant{m.connection, code == kLiveRunCode && n == 0 ? LONG_MAX : n, code == kLiveRunCode, 0};
      // A run on an arm already at rest is spent at once and answered below with 0 frames;
      // otherwise answerGrant sends the answer later.
      if (!grantSpent()) {
        reply.deferred = true;
        if (options_.trace) traceCommand(program_, m, true, values, Outcome::done, -1);
        return reply;
      }
      grant_ = Grant{};
      a.outcome = Outcome::done;
      a.ran = 0;
      a.hasStatus = true;
      a.status = frameStatus();
    }
  }
  if (options_.trace) traceCommand(program_, m, true, values, a.outcome, -1);
  reply.payload = formatLiveAnswer(a);
  return reply;
}

bool FrameLoop::faultControl(const CommandValues& v, std::string& reason) {
  const int kind = toWireInteger(v[1]);
  switch (static_cast<LiveFault>(kind)) {
    case LiveFault::clear:
      faults_ = Faults{};
      dropUntil_ = {};
      break;
    case LiveFault::servoTrip:
      if (toWireInteger(v[2]) < 0) return refuse(reason, "servo-trip needs 0 or more frames");
      faults_.tripAfter = toWireInteger(v[2]);
      faults_.tripFrames = 0;
      break;
    case LiveFault::noise:
      // Written as a negation so that NaN is refused as well.
      if (!(v[2] >= 0)) return refuse(reason, "noise needs a sigma of 0 or more");
      faults_.noise = v[2] > 0;
      faults_.noiseSigma = v[2] / 100.0;
      faults_.noiseSeed = static_cast<std::uint32_t>(toWireInteger(v[3]));
      break;
    case LiveFault::freeze: {
      // Noise and an earlier freeze are switched off in a copy, so the values frozen are the
      // present ones, not noisy or already frozen ones.
      Faults exact = faults_;
      exact.noise = false;
      exact.freeze = false;
      LiveStatus s = engine_.liveStatus();
      applyFeedbackFaults(exact, s);
      freezeFeedback(faults_, s);
      break;
    }
    case LiveFault::drop:
      if (toWireInteger(v[2]) < 0) return refuse(reason, "drop needs 0 or more milliseconds");
      dropUntil_ = Pacer::Clock::now() + std::chrono::milliseconds(toWireInteger(v[2]));
      break;
    default:
      return refuse(reason, "no such fault");
  }
  return true;
}

bool FrameLoop::serveLockstep() {
  if (granted()) return options_.unpaced ? false : serveUntilDeadline();
  // No frame is due: the loop waits for a message, reading the keys now and then.
  if (waitChannel(Pacer::kPeriod)) return serveChannel();
  readKeys();
  return keys_[key::escape] != 0;
}

bool FrameLoop::grantSpent() const {
  if (grant_.left <= 0) return true;
  // A step is spent by its count alone; a run also ends when the engine is idle and no classic
  // answer is owed.
  if (!grant_.untilIdle) return false;
  const Motion& m = engine_.running();
  // A paused motion goes nowhere without a client: the run ends there.
  return (!engine_.busy() && owed_.connection < 0) || (m.active() && m.paused);
}

bool FrameLoop::granted() const { return grant_.connection >= 0 && !grantSpent(); }

void FrameLoop::frameGranted() {
  if (grant_.connection < 0) return;
  ++grant_.ran;
  --grant_.left;
  answerGrant();
}

void FrameLoop::answerGrant() {
  // A drop keeps the spent grant in place, so a later call answers it once the drop is over.
  if (grant_.connection < 0 || !grantSpent() || dropping()) return;
  LiveAnswer a;
  a.ran = grant_.ran;
  a.hasStatus = true;
  a.status = frameStatus();
  recorder_.flush();
  server_.answerFramed(grant_.connection, formatLiveAnswer(a));
  grant_ = Grant{};
}

bool FrameLoop::dropping() const {
  return dropUntil_ != Pacer::Clock::time_point{} && Pacer::Clock::now() < dropUntil_;
}

bool FrameLoop::waitChannel(std::chrono::nanoseconds timeout) {
  if (!dropping()) return server_.wait(timeout);
  // Sleeps to whichever comes first: with 30 ms of drop left and a 250 ms timeout it wakes after
  // 30 ms and returns true; with 400 ms left it returns false.
  const auto until = std::min(dropUntil_, Pacer::Clock::now() + timeout);
  std::this_thread::sleep_until(until);
  return !dropping();  // the drop is over: look at what waits
}

}  // namespace corvena
