// The component's Japanese texts, held as UTF-8 in the source and sent as
// Shift_JIS (code page 932) byte strings on the wire.
#pragma once

#include <string>

namespace corvena::component {

enum class Text {
  accepted,     // id 0
  refused,      // id -1
  notReady,     // id -2
  badArgument,  // id -3
  alarmJointLimit,
  alarmCartesianLimit,
  alarmCollision,
  alarmHardLimit,
  // Live mode.
  servoOff,         // NOT_SV_ON_ERR, the alarm line's text
  jointRange,       // VALUE_ERR: joint soft limits, the alarm line's text
  cartesianRange,   // VALUE_ERR: Cartesian soft limits, the alarm line's text
  motionQueueFull,  // FULL_MOTION_QUEUE_ERR
  notImplemented,   // NOT_IMPLEMENTED
  nothingToAct,     // pause or resume without a motion
};

// UTF-8 form of a text.
const char* utf8Text(Text t);

// Shift_JIS form of a text, converted once.
const std::string& sjisText(Text t);

// Conversions between UTF-8 and Shift_JIS (CP932). Bytes that cannot be
// converted are replaced by '?', so the result is always usable.
std::string utf8ToSjis(const std::string& utf8);
std::string sjisToUtf8(const std::string& sjis);

}  // namespace corvena::component
