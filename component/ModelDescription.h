// The component's own description of one arm of the catalogue
// (arms/Catalogue.h): the values and the few encodings in which the
// components differ. One description per arm in models/.
#pragma once

#include <arms/Catalogue.h>
#include <corvena/ResultCodes.h>
#include <link/CommandMessage.h>

#include <vector>

#include "PoseConversion.h"

namespace corvena::component {

// Result ids of the manipulator interfaces (the clients' names for them).
constexpr int kAccepted = client::result::OK;
constexpr int kRefused = client::result::NG;
constexpr int kNotReady = client::result::STATUS_ERR;
constexpr int kBadArgument = client::result::VALUE_ERR;

// An operation turned into a message, or the reason it is not sent.
struct Encoded {
  enum class Kind { send, refused, badArgument, tooShort };
  Kind kind = Kind::send;
  CommandValues values{};
};

// The hand as a matrix in the plain form (rotation from A, B, C as they are).
Matrix34 plainHandMatrix(const Pose& hand);

// Filled field by field (designated initialisers).
struct ModelDescription {
  // Type and channel names, joint count (moves, home, soft-limit pairs),
  // status-file line-2 width and the moves the arm offers.
  const arms::ArmEntry& arm;
  int feedbackLength = 0;          // values returned by getFeedbackPosJoint
  const char* manufacturer = "";   // ManipInfo, UTF-8
  const char* manipType = "";      // ManipInfo
  unsigned axisNum = 0;            // ManipInfo
  int maxSpeedCount = 0;           // values of setMaxSpeedJoint / getMaxSpeedJoint
  int maxSpeedScaled = 0;          // leading values sent x100; the rest go unscaled
  bool reportsActivation = false;  // prints "Activate" / "Deactivate"
  int statusRecordKept = 0;        // getActiveAlarm prints its record; line-2 values kept (0: no record)
  // The longest motion the arm makes at its own maximum speeds: a joint or a
  // straight line across its whole range at the slowest speed ratio (1 %),
  // one step a frame at 60 frames a second. A classic move may take this long.
  double longestMotionSeconds = 0;

  // Codes 210..213, sent only where the arm offers Cartesian moves
  // (encodeCartesianMove).
  Encoded (*encodeSingleTarget)(int code, const Matrix34& target) = nullptr;
  // Codes 231, 232, sent only where the arm offers circular moves
  // (encodeCircularMove).
  Encoded (*encodeCircle)(int code, const Matrix34& via, const Matrix34& end) = nullptr;
  // The live record's hand (x, y, z, A, B, C as moveLinearCartesianAbs sends
  // them) as the matrix that operation takes.
  Matrix34 (*handMatrix)(const Pose& hand) = plainHandMatrix;
};

// Each file in models/ defines model<Key>() for its catalogue key
// (model6Axes() ...); ModelList.h, generated from the CMake list of arms,
// declares them.

// Every model, in catalogue order.
const std::vector<const ModelDescription*>& allModels();

// Looks a model up by type name ("CorvenaRTC_6Axes" ...) through the
// catalogue; null when unknown.
const ModelDescription* findModel(const char* typeName);

}  // namespace corvena::component
