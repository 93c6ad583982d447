/*
 * Keeps the list of active alarms in the ControllerState passed in and works out what is shown of
 * them. raiseAlarm appends, so the newest is at the back, where shownAlarm and collisionAlarmLines
 * look first; with no match there they turn to alarmState or the current hit.
 */
#include "Alarms.h"

#include <cstddef>
#include <string>

namespace corvena {

namespace {

const char* const kAlarmTexts[5][2] = {
    {"", ""},
    {"AlarmError1:", "\u3000全軸サーボがOFFです。"},
    {"AlarmError2:", "\u3000関節角ソフトリミット値の範囲外です。"},
    {"AlarmError3:", "\u3000直交座標ソフトリミット値の範囲外です。"},
    {"AlarmError4:", "\u3000動作キューが満杯です。"},
};

// Active alarms kept at most (the oldest go first).
constexpr std::size_t kMaxActiveAlarms = 32;

// Other codes map to row 0 with its empty texts, which keeps every lookup inside the table.
int textIndex(int code) { return code >= 1 && code <= 4 ? code : 0; }

}  // namespace

const char* alarmTitle(int code) { return kAlarmTexts[textIndex(code)][0]; }
const char* alarmExplanation(int code) { return kAlarmTexts[textIndex(code)][1]; }

void raiseAlarm(ControllerState& s, Outcome refusal) {
  const int c = static_cast<int>(refusal);
  // Room is made before the push: with 32 held, the oldest goes and the list stays at 32.
  if (s.activeAlarms.size() >= kMaxActiveAlarms) s.activeAlarms.erase(s.activeAlarms.begin());
  if (refusal == Outcome::collision && s.world.hit)
    s.activeAlarms.push_back({c, world::collisionText(*s.world.hit)});
  else
    s.activeAlarms.push_back({c, std::string(alarmTitle(c)) + alarmExplanation(c)});
}

// alarmState and world.hit are left as they are, so shownAlarm can still return a code afterwards.
void clearAlarms(ControllerState& s) {
  s.alarmCount[0] = s.alarmCount[1] = s.alarmCount[2] = 0;
  s.activeAlarms.clear();
}

int shownAlarm(const ControllerState& s) {
  if (!s.activeAlarms.empty()) return s.activeAlarms.back().code;
  if (s.alarmState == alarmCollision) return alarmCollision;
  return s.alarmState >= 1 && s.alarmState <= 3 ? s.alarmState : 0;
}

std::string refusalReason(const ControllerState& s, Outcome o) {
  return o == Outcome::collision && s.world.hit ? world::collisionText(*s.world.hit) : std::string();
}

std::array<std::string, 2> collisionAlarmLines(const ControllerState& s) {
  std::string text;
  if (!s.activeAlarms.empty() && s.activeAlarms.back().code == alarmCollision)
    text = s.activeAlarms.back().text;
  else if (s.world.hit)
    text = world::collisionText(*s.world.hit);
  // "X at step 12" becomes "X" and "at step 12"; cut + 1 skips the blank.
  const std::size_t cut = text.rfind(" at step ");
  if (cut == std::string::npos) return {text, ""};
  return {text.substr(0, cut), text.substr(cut + 1)};
}

}  // namespace corvena
