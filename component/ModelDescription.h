// What differs between the four manipulator models: values plus the few
// encodings that are not shared. One description per model in models/.
#pragma once

#include <link/CommandMessage.h>

#include "PoseConversion.h"

namespace corvena::component {

// Result ids of the manipulator interfaces.
constexpr int kAccepted = 0;
constexpr int kRefused = -1;
constexpr int kNotReady = -2;
constexpr int kBadArgument = -3;

// An operation turned into a message, or the reason it is not sent.
struct Encoded {
  enum class Kind { send, refused, badArgument, tooShort };
  Kind kind = Kind::send;
  CommandValues values{};
};

struct ModelDescription {
  const char* typeName;          // component type and implementation id
  const char* className;         // the simulator's channel name
  int line2Count;                // values on status-file line 2
  int feedbackLength;            // values returned by getFeedbackPosJoint
  const char* manufacturer;      // ManipInfo, UTF-8
  const char* manipType;         // ManipInfo
  unsigned axisNum;              // ManipInfo
  int jointCount;                // joint values of moves and home, soft-limit pairs
  int maxSpeedCount;             // values of setMaxSpeedJoint / getMaxSpeedJoint
  int maxSpeedScaled;            // leading values sent x100; the rest go unscaled
  bool reportsActivation;        // prints "Activate" / "Deactivate"
  int statusRecordKept;          // getActiveAlarm prints its record; line-2 values kept (0: no record)

  // Codes 210..213.
  Encoded (*encodeSingleTarget)(int code, const Matrix34& target);
  // Codes 231, 232.
  Encoded (*encodeCircle)(int code, const Matrix34& via, const Matrix34& end);
  // The live record's hand (x, y, z, A, B, C as moveLinearCartesianAbs sends
  // them) as the matrix that operation takes.
  Matrix34 (*handMatrix)(const Pose& hand);
};

// The hand as a matrix in the plain form (rotation from A, B, C as they are).
Matrix34 plainHandMatrix(const Pose& hand);

const ModelDescription& sixAxesModel();
const ModelDescription& fourAxesModel();
const ModelDescription& twoAxesModel();
const ModelDescription& oneAxisModel();

// Looks a model up by type name ("CorvenaRTC_6Axes" ...); null when unknown.
const ModelDescription* findModel(const char* typeName);

}  // namespace corvena::component
