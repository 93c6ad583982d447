// How results are printed: numbers, sequences, matrices, limits, alarm
// types and the state word of getState.
#pragma once

#include <corvena/StateWord.h>
#include <omniORB4/CORBA.h>

#include <string>

#include "ManipulatorCommonInterface_Common.hh"
#include "ManipulatorCommonInterface_MiddleLevel.hh"

namespace corvena::opcall {

// Bits of the state word of getState.
constexpr unsigned long kStateServoOn = client::state::servoOn;
constexpr unsigned long kStateMoving = client::state::moving;
constexpr unsigned long kStateAlarm = client::state::alarm;
constexpr unsigned long kStateQueueFull = client::state::queueFull;

// "3 (servo on, moving)"; "0 (no bit set)"; unknown bits as hex.
inline std::string stateText(unsigned long state) { return client::state::text(static_cast<std::uint32_t>(state)); }

// Shortest text that reads back as the same double.
std::string num(double v);

// "[1, 2.5, -3]".
template <typename Seq>
std::string seqText(const Seq& s) {
  std::string out = "[";
  for (CORBA::ULong i = 0; i < s.length(); ++i) {
    out += (i ? ", " : "") + num(s[i]);
  }
  return out + "]";
}

// The three rows, each "<indent>[a, b, c, d]" and a line end.
std::string matrixText(const HgMatrix m, const std::string& indent);

// "upper:lower".
std::string limitText(const LimitValue& l);

// "FAULT", "WARNING", "UNKNOWN".
const char* alarmTypeName(AlarmType t);

}  // namespace corvena::opcall
