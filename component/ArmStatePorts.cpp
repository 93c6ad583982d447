#include "ArmStatePorts.h"

#include <link/CommandCodes.h>
#include <time.h>

namespace corvena::component {

namespace {
constexpr std::chrono::seconds kRetryPause{1};
// A paced simulator draws a frame every 1/60 s. Until shortly before the next
// one is due, the last frame seen is still the newest: no need to ask.
constexpr std::int64_t kFrameNs = 1000000000 / 60;
constexpr std::int64_t kAskAfterNs = kFrameNs - 3000000;

std::int64_t realtimeNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

template <class T>
void stamp(T& data, const ArmSample& s) {
  data.tm.sec = static_cast<CORBA::ULong>(s.seconds);
  data.tm.nsec = static_cast<CORBA::ULong>(s.nanoseconds);
}
}  // namespace

ArmStatePorts::ArmStatePorts()
    : jointPositionOut("jointPosition", jointPosition), handPoseOut("handPose", handPose), stateOut("state", stateWord) {}

void ArmStatePorts::execute(ModuleState& state) {
  if (have_) {
    const std::int64_t since = realtimeNs() - (last_.seconds * 1000000000 + last_.nanoseconds);
    if (since >= 0 && since < kAskAfterNs) {
      return;
    }
  }
  LiveAnswer answer;
  bool got = false;
  {
    std::lock_guard<std::mutex> g(state.lock);
    const LinkTarget t = state.begin();
    const auto now = std::chrono::steady_clock::now();
    if (!t.valid || t.channel == notLiveChannel_ || (!state.live.isOpen() && now < nextAttempt_)) {
      return;
    }
    notLiveChannel_.clear();
    CommandValues values{};
    values[0] = code::getFeedbackPosJoint;
    const LiveConnection::Sent sent = state.live.send(state.model.arm.componentType, t.channel, values, answer, false);
    got = sent == LiveConnection::Sent::answered && answer.outcome == Outcome::done && answer.hasStatus;
    if (sent == LiveConnection::Sent::notLiveCapable) {
      notLiveChannel_ = t.channel;
    } else if (!got) {
      nextAttempt_ = now + kRetryPause;
    }
  }
  if (!got || (have_ && answer.status.frame == lastFrame_)) {
    return;
  }
  const ArmSample s = armSample(state.model, answer.status);
  if (!have_ || s.joints != last_.joints) {
    jointPosition.data.length(static_cast<CORBA::ULong>(s.joints.size()));
    for (std::size_t i = 0; i < s.joints.size(); ++i) {
      jointPosition.data[static_cast<CORBA::ULong>(i)] = s.joints[i];
    }
    stamp(jointPosition, s);
    jointPositionOut.write();
  }
  if (!have_ || s.hand != last_.hand) {
    handPose.data.length(12);
    for (CORBA::ULong i = 0; i < 12; ++i) {
      handPose.data[i] = s.hand[i];
    }
    stamp(handPose, s);
    handPoseOut.write();
  }
  if (!have_ || s.state != last_.state) {
    stateWord.data = s.state;
    stamp(stateWord, s);
    stateOut.write();
  }
  have_ = true;
  lastFrame_ = answer.status.frame;
  last_ = s;
}

}  // namespace corvena::component
