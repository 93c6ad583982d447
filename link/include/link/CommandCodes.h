// Command codes of the simulator link, named after the operation that sends them.
#pragma once

namespace corvena::code {

// These numbers travel as the first of a message's thirteen values, so changing one breaks a peer
// built with the old number. They are not contiguous: 104, 105, 202, 204 to 208 and 234 have no
// name here, so a range check does not prove that a code is known.
constexpr int clearAlarms = 101;
constexpr int getActiveAlarm = 102;
constexpr int getFeedbackPosJoint = 103;
constexpr int getState = 106;
constexpr int servoOFF = 107;
constexpr int servoON = 108;
constexpr int setSoftLimitJoint = 109;
constexpr int closeGripper = 201;
constexpr int getFeedbackPosCartesian = 203;
constexpr int moveGripper = 209;
constexpr int moveLinearCartesianAbs = 210;
constexpr int moveLinearCartesianRel = 211;
constexpr int movePTPCartesianAbs = 212;
constexpr int movePTPCartesianRel = 213;
constexpr int movePTPJointAbs = 214;
constexpr int movePTPJointRel = 215;
constexpr int openGripper = 216;
constexpr int pause = 217;
constexpr int resume = 218;
constexpr int stop = 219;
constexpr int setAccelTimeCartesian = 220;
constexpr int setAccelTimeJoint = 221;
constexpr int setBaseOffset = 222;
constexpr int setControlPointOffset = 223;
constexpr int setMaxSpeedCartesian = 224;
constexpr int setMaxSpeedJoint = 225;
constexpr int setMinAccelTimeCartesian = 226;
constexpr int setMinAccelTimeJoint = 227;
constexpr int setSoftLimitCartesian = 228;
constexpr int setSpeedCartesian = 229;
constexpr int setSpeedJoint = 230;
constexpr int moveCircularCartesianAbs = 231;
constexpr int moveCircularCartesianRel = 232;
constexpr int setHome = 233;
// A new code has to stay clear of 900, 901 and 910 to 912, which Live.h uses for the live
// protocol.
constexpr int goHome = 235;

}  // namespace corvena::code
