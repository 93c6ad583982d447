// The component's pure logic: how each operation becomes a command message,
// and how status records become results. No I/O.
#pragma once

#include <link/StatusFile.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ModelDescription.h"
#include "Texts.h"

namespace corvena::component {

struct Limit {
  double upper = 0;
  double lower = 0;
};

// A physical value scaled for the wire. A product that lies within rounding
// noise of a whole number (2999.9999999999995 for 30 degrees) is taken as
// that number, so truncation does not drop a hundredth.
double wireValue(double physical);

Encoded plainCommand(int code);
// Gripper opening and speed ratios: above 100 is a bad argument.
Encoded encodeRatio(int code, std::uint32_t ratio);
// Codes 214, 215, 233: the model's joint values x100.
Encoded encodeJoints(const ModelDescription& model, int code, const std::vector<double>& joints);
// Code 109: per-axis pairs, upper then lower, x100.
Encoded encodeSoftLimitJoint(const ModelDescription& model, const std::vector<Limit>& limits);
// Code 225.
Encoded encodeMaxSpeedJoint(const ModelDescription& model, const std::vector<double>& speeds);
// Code 224.
Encoded encodeMaxSpeedCartesian(double translation, double rotation);
// Codes 220, 221, 226, 227.
Encoded encodeTime(int code, double time);
// Code 228: per-axis pairs x, y, z, upper then lower, x100.
Encoded encodeSoftLimitCartesian(const Limit& x, const Limit& y, const Limit& z);
// Codes 222, 223: matrix to pose in the plain form, x100.
Encoded encodeOffset(int code, const Matrix34& offset);
// Codes 210..213 and 231, 232: refused (nothing is sent) where the arm's
// catalogue entry does not offer the move, else the model's own encoding.
Encoded encodeCartesianMove(const ModelDescription& model, int code, const Matrix34& target);
Encoded encodeCircularMove(const ModelDescription& model, int code, const Matrix34& via, const Matrix34& end);

// Shared pieces the models build their Cartesian encodings from.
void putPose(CommandValues& values, int first, const Pose& pose);
Encoded refusedEncoding();

// The codes whose classic answer comes only when their motion has ended.
bool isMotionCode(int code);

// State word of getState: 2 for the status flag, 4 for any alarm.
std::uint32_t stateWord(const StatusRecord& record);

struct AlarmEntry {
  std::uint32_t code = 0;
  Text text = Text::alarmJointLimit;
};
// Alarm list of getActiveAlarm, filled from its end backwards; slots no flag
// filled stay empty. Empty optional when the flags do not fit the count
// (the caller raises the bound-check error) or the count is not usable.
std::optional<std::vector<std::optional<AlarmEntry>>> alarmList(const StatusRecord& record);

// The four standard-output lines some models print from getActiveAlarm.
std::string statusRecordText(const ModelDescription& model, const StatusRecord& record);

}  // namespace corvena::component
