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

int textIndex(int code) { return code >= 1 && code <= 4 ? code : 0; }

}  // namespace

const char* alarmTitle(int code) { return kAlarmTexts[textIndex(code)][0]; }
const char* alarmExplanation(int code) { return kAlarmTexts[textIndex(code)][1]; }

void raiseAlarm(ControllerState& s, Outcome refusal) {
  const int c = static_cast<int>(refusal);
  if (s.activeAlarms.size() >= kMaxActiveAlarms) s.activeAlarms.erase(s.activeAlarms.begin());
  s.activeAlarms.push_back({c, std::string(alarmTitle(c)) + alarmExplanation(c)});
}

void clearAlarms(ControllerState& s) {
  s.alarmCount[0] = s.alarmCount[1] = s.alarmCount[2] = 0;
  s.activeAlarms.clear();
}

int shownAlarm(const ControllerState& s) {
  if (!s.activeAlarms.empty()) return s.activeAlarms.back().code;
  return s.alarmState >= 1 && s.alarmState <= 3 ? s.alarmState : 0;
}

}  // namespace corvena
