// The live protocol of the simulator link (link/README.md): handshake,
// outcomes, the framed answers and the live status record, and a client that
// keeps one live connection.
#pragma once

#include "arms/Catalogue.h"
#include "link/Channel.h"
#include "link/CommandMessage.h"
#include "link/StatusFile.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

namespace corvena {

constexpr int kLiveHandshakeCode = 900;
constexpr int kLiveSubscribeCode = 901;  // P1 1: send frame notifications from now on, 0: stop
// Test controls of a simulator (link/README.md, "Test controls"); raw integer parameters.
constexpr int kLiveStepCode = 910;   // P1 frames to grant (lock-step); answered when they are drawn
constexpr int kLiveRunCode = 911;    // P1 most frames to grant (0: no bound); answered once idle
constexpr int kLiveFaultCode = 912;  // P1 the fault (LiveFault), P2 and P3 its values
enum class LiveFault : int {
  clear = 0,      // removes every fault
  servoTrip = 1,  // P2: frames of the next motion before the servo turns off
  noise = 2,      // P2: sigma x 100 (degrees or mm), P3: seed
  freeze = 3,     // the feedback keeps its last values
  drop = 4,       // P2: milliseconds without serving anybody
};
constexpr int kLiveProtocolVersion = 1;
constexpr int kMotionQueueCapacity = 8;
constexpr int kLiveHandValueCount = 6;  // x, y, z, A, B, C

enum class Outcome : std::int32_t {
  done = 0,
  servoOff = 1,
  jointLimit = 2,
  cartesianLimit = 3,
  queueFull = 4,
  notOffered = 5,
  ignored = 6,
  collision = 7,  // refused: the motion's path meets the work cell or the arm itself
};
const char* outcomeName(Outcome o);

namespace state {
constexpr std::uint32_t servoOn = 0x01;
constexpr std::uint32_t moving = 0x02;
constexpr std::uint32_t alarm = 0x04;
constexpr std::uint32_t queueFull = 0x08;
constexpr std::uint32_t holding = 0x10;  // the gripper holds a workpiece
}  // namespace state

struct LiveAlarm {
  int code = 0;      // the outcome that raised it
  std::string text;  // the alarm line's text, UTF-8
};

// The settings the simulated controller holds, in the convention of the
// commands that set them (degrees or mm, per second), so that a client reads
// back what the arm really uses.
struct LiveSettings {
  int jointCount = 0;
  std::array<double, arms::kMaxJoints> home{};        // as setHome takes it
  std::array<double, arms::kMaxJoints> jointUpper{};  // setSoftLimitJoint, per joint
  std::array<double, arms::kMaxJoints> jointLower{};
  std::array<double, 6> cartesianLimits{};               // x upper, x lower, y upper, ... (mm)
  std::array<double, arms::kMaxJoints> maxSpeedJoint{};  // setMaxSpeedJoint
  std::array<double, 12> baseOffset{};                   // 3 x 4 matrix row by row, robot frame
};

// A workpiece of the work cell as it stands now.
struct LiveWorkpiece {
  std::string name;
  std::array<double, kLiveHandValueCount> pose{};  // x, y, z (mm, robot frame), A, B, C (degrees)
  std::string holder;                              // "gripper" while held, else "none"
};

struct LiveStatus {
  long frame = 0;
  std::int64_t seconds = 0, nanoseconds = 0;  // CLOCK_REALTIME when the frame was drawn
  StatusRecord record;                        // lines 1-3 as in the status file (stamp unused)
  int line2Count = 0;
  std::uint32_t state = 0;
  int step = 0, stepCount = 0, queueLength = 0;
  int jointCount = 0;
  std::array<double, arms::kMaxJoints> joints{};   // as the move commands take them
  std::array<double, kLiveHandValueCount> hand{};  // x, y, z (mm, robot frame), A, B, C (degrees)
  std::vector<LiveAlarm> alarms;                   // oldest first
  bool hasSettings = false;                        // records of older simulators carry none
  LiveSettings settings;
  // With a gripper: the opening between its fingers (mm) and the name of the
  // workpiece it holds (empty: none).
  bool hasGripper = false;
  double gripperOpening = 0;
  std::string held;
  // With a work cell: its workpieces, in the cell's order.
  std::vector<LiveWorkpiece> workpieces;
};

struct LiveAnswer {
  Outcome outcome = Outcome::done;
  std::string reason;  // a refusal that says what refused it (collision); else empty
  long ran = -1;       // frames a step or run control drew (-1: not such an answer)
  bool hasStatus = false;
  LiveStatus status;
};

// The payload of one framed answer (without its length prefix), and its parser.
std::string formatLiveAnswer(const LiveAnswer& answer);
bool parseLiveAnswer(const char* data, std::size_t size, LiveAnswer& answer);

// The handshake message text.
std::string liveHandshakeText(int version = kLiveProtocolVersion);

// Frame notifications of a subscribed live connection: a framed payload whose
// first line is "notify", then the live status record of the frame.
std::string formatLiveNotification(const LiveStatus& status);
bool isLiveNotification(const char* data, std::size_t size);
bool parseLiveNotification(const char* data, std::size_t size, LiveStatus& status);
// What a notification tells apart from its frame line (number and time):
// the same for two frames that show the same.
std::string_view liveNotificationContent(std::string_view notification);
// The subscription message text (on: subscribe, else unsubscribe).
std::string liveSubscribeText(bool on);

// One live connection to a simulator. Not thread-safe: callers serialise.
class LiveClient {
 public:
  LiveClient() = default;
  ~LiveClient();
  LiveClient(const LiveClient&) = delete;
  LiveClient& operator=(const LiveClient&) = delete;

  // Time limit of each exchange: the connection, the handshake, one answer.
  // Zero (the default): no limit.
  void setAnswerLimit(std::chrono::milliseconds limit) { limit_ = limit; }
  // True when the last failure was a simulator that did not answer within
  // the limit (the connection is then closed: a late answer is never taken
  // for the next one's).
  bool timedOut() const { return timedOut_; }

  // Connects to the socket at `address` and shakes hands. Returns
  // `delivered` with `version` set (0: the simulator is not live-capable; the
  // connection is closed again), or why it failed.
  Delivery open(const std::string& address, int* version);
  bool isOpen() const { return fd_ >= 0; }
  void close();

  // Sends one command and waits for its framed answer. On failure the
  // connection is closed (the next open() makes a new one). Notifications
  // that come before the answer are kept for nextNotice().
  Delivery send(const CommandValues& values, LiveAnswer& answer);

  // Subscribes to frame notifications: `answer` carries the status of the
  // frame drawn last (outcome done), or is `ignored` from a simulator that
  // does not notify. Unsubscribing drops the notifications kept.
  Delivery subscribe(LiveAnswer& answer);
  Delivery unsubscribe();

  enum class Notice { frame, none, lost };
  // The oldest notification not taken yet, waiting for one at most
  // `timeout` (zero: only those already come). `lost`: the connection failed
  // (and is closed), or something other than a notification came unasked.
  Notice nextNotice(LiveStatus& status, std::chrono::milliseconds timeout);
  // The connection's descriptor, for a caller's own poll (-1 when closed).
  // Readable, or noticeKept(): nextNotice() has something.
  int descriptor() const { return fd_; }
  bool noticeKept() const { return !notices_.empty(); }

  // Notifications kept at most; a client that takes none loses the oldest.
  static constexpr std::size_t kNoticesKept = 256;

 private:
  void keepNotice();

  int fd_ = -1;
  std::string buffer_;
  std::deque<LiveStatus> notices_;
  std::chrono::milliseconds limit_{0};
  bool timedOut_ = false;
};

}  // namespace corvena
