/*
 * Builds command messages and interprets status records without doing any I/O. An encoder first
 * checks its input, then lets start lay out a zeroed message with the command code in slot 0, and
 * writes arguments from slot 1 on, mostly scaled through wireValue. Input that cannot be sent
 * comes back as an Encoded of another kind, so callers must look at kind before using values.
 * Cartesian and circular moves are passed on to functions supplied by the model.
 */
#include "ModelLogic.h"

#include <link/CommandCodes.h>

#include <cmath>
#include <sstream>

namespace corvena::component {

namespace {

// Zeroing the values means slots an encoder does not write go out as 0. The kind keeps its
// default, send.
Encoded start(int codeValue) {
  Encoded e;
  e.values.fill(0.0);
  e.values[0] = codeValue;
  return e;
}

Encoded tooShort() {
  Encoded e;
  e.kind = Encoded::Kind::tooShort;
  return e;
}

}  // namespace

Encoded refusedEncoding() {
  Encoded e;
  e.kind = Encoded::Kind::refused;
  return e;
}

// Snaps only within 1e-6 of a whole number, so real fractions survive: 1.23456 becomes about
// 123.456 and is returned as it is. Infinity and NaN fail the finite test and pass through
// unsnapped.
double wireValue(double physical) {
  const double s = physical * kWireScale;
  const double r = std::nearbyint(s);
  if (std::isfinite(s) && std::fabs(s - r) < 1e-6) {
    return r;
  }
  return s;
}

Encoded plainCommand(int codeValue) { return start(codeValue); }

Encoded encodeRatio(int codeValue, std::uint32_t ratio) {
  // The limit is inclusive: 100 is sent as 10000 and 101 is a bad argument. The type is unsigned,
  // so no lower check is needed.
  if (ratio > 100u) {
    Encoded e;
    e.kind = Encoded::Kind::badArgument;
    return e;
  }
  Encoded e = start(codeValue);
  e.values[1] = static_cast<double>(ratio) * kWireScale;
  return e;
}

Encoded encodeJoints(const ModelDescription& model, int codeValue, const std::vector<double>& joints) {
  if (joints.size() < static_cast<std::size_t>(model.arm.jointCount)) {
    return tooShort();
  }
  Encoded e = start(codeValue);
  for (int i = 0; i < model.arm.jointCount; ++i) {
    e.values[1 + i] = wireValue(joints[i]);
  }
  return e;
}

Encoded encodeSoftLimitJoint(const ModelDescription& model, const std::vector<Limit>& limits) {
  if (limits.size() < static_cast<std::size_t>(model.arm.jointCount)) {
    return tooShort();
  }
  Encoded e = start(code::setSoftLimitJoint);
  for (int i = 0; i < model.arm.jointCount; ++i) {
    // Joint i takes slots 1 + 2i and 2 + 2i, so joint 0 fills slots 1 and 2 and joint 1 fills
    // slots 3 and 4.
    e.values[1 + 2 * i] = wireValue(limits[i].upper);
    e.values[2 + 2 * i] = wireValue(limits[i].lower);
  }
  return e;
}

Encoded encodeMaxSpeedJoint(const ModelDescription& model, const std::vector<double>& speeds) {
  if (speeds.size() < static_cast<std::size_t>(model.maxSpeedCount)) {
    return tooShort();
  }
  Encoded e = start(code::setMaxSpeedJoint);
  for (int i = 0; i < model.maxSpeedCount; ++i) {
    // With maxSpeedScaled 3, a speed of 90 goes out as 9000 at index 2 but as 90 at index 3.
    e.values[1 + i] = i < model.maxSpeedScaled ? wireValue(speeds[i]) : speeds[i];
  }
  return e;
}

Encoded encodeMaxSpeedCartesian(double translation, double rotation) {
  Encoded e = start(code::setMaxSpeedCartesian);
  e.values[1] = wireValue(translation);
  e.values[2] = wireValue(rotation);
  return e;
}

Encoded encodeTime(int codeValue, double time) {
  Encoded e = start(codeValue);
  e.values[1] = wireValue(time);
  return e;
}

Encoded encodeSoftLimitCartesian(const Limit& x, const Limit& y, const Limit& z) {
  Encoded e = start(code::setSoftLimitCartesian);
  const Limit* axes[3] = {&x, &y, &z};
  for (int i = 0; i < 3; ++i) {
    e.values[1 + 2 * i] = wireValue(axes[i]->upper);
    e.values[2 + 2 * i] = wireValue(axes[i]->lower);
  }
  return e;
}

void putPose(CommandValues& values, int first, const Pose& pose) {
  const double v[6] = {pose.x, pose.y, pose.z, pose.a, pose.b, pose.c};
  for (int i = 0; i < 6; ++i) {
    values[first + i] = wireValue(v[i]);
  }
}

Encoded encodeOffset(int codeValue, const Matrix34& offset) {
  Encoded e = start(codeValue);
  putPose(e.values, 1, matrixToPose(offset, PoseForm::plain));
  return e;
}

Encoded encodeCartesianMove(const ModelDescription& model, int codeValue, const Matrix34& target) {
  // The flag is tested before the call because encodeSingleTarget is null by default; a model
  // whose arm sets the flag must supply the function.
  return model.arm.cartesianMoves ? model.encodeSingleTarget(codeValue, target) : refusedEncoding();
}

Encoded encodeCircularMove(const ModelDescription& model, int codeValue, const Matrix34& via, const Matrix34& end) {
  return model.arm.circularMoves ? model.encodeCircle(codeValue, via, end) : refusedEncoding();
}

bool isMotionCode(int c) {
  switch (c) {
    case code::moveLinearCartesianAbs:
    case code::moveLinearCartesianRel:
    case code::movePTPCartesianAbs:
    case code::movePTPCartesianRel:
    case code::movePTPJointAbs:
    case code::movePTPJointRel:
    case code::moveCircularCartesianAbs:
    case code::moveCircularCartesianRel:
    case code::goHome:
      return true;
    default:
      return false;
  }
}

std::uint32_t stateWord(const StatusRecord& record) {
  std::uint32_t word = 0;
  // The two conditions are independent, so a record with status 1 and a nonzero alarm count gives
  // 2 | 4 = 6.
  if (std::trunc(record.line3[1]) == 1.0) {
    word = 2;
  }
  if (std::trunc(record.line3[0]) != 0.0) {
    word |= 4;
  }
  return word;
}

std::optional<std::vector<std::optional<AlarmEntry>>> alarmList(const StatusRecord& record) {
  // More slots than this means a garbled record, not a list to allocate.
  constexpr double kMaxAlarms = 1000.0;
  const double total = std::trunc(record.line3[0]);
  // Written as a negated range test so that NaN, which fails every comparison, is rejected before
  // the cast to size_t.
  if (!(total >= 0.0 && total <= kMaxAlarms)) {
    return std::nullopt;
  }
  std::vector<std::optional<AlarmEntry>> list(static_cast<std::size_t>(total));
  // The order must match the flags in line3[2] to line3[5], because the same index i selects both.
  const AlarmEntry entries[4] = {
      {4u, Text::alarmJointLimit},
      {5u, Text::alarmCartesianLimit},
      {4294967295u, Text::alarmCollision},
      {4294967295u, Text::alarmHardLimit},
  };
  // With a count of 3 and flags in line3[2] and line3[4], the joint limit lands in slot 2, the
  // collision in slot 1, and slot 0 stays empty.
  std::size_t k = list.size();
  for (int i = 0; i < 4; ++i) {
    if (record.line3[2 + i] != 0.0) {
      // Tested before the decrement, since k is unsigned and would wrap; a count of 1 with two
      // flags set ends here.
      if (k == 0) {
        return std::nullopt;
      }
      --k;
      list[k] = entries[i];
    }
  }
  return list;
}

std::string statusRecordText(const ModelDescription& model, const StatusRecord& record) {
  std::ostringstream out;
  auto line = [&out](const double* v, int n) {
    for (int i = 0; i < n; ++i) {
      out << (i ? " " : "") << v[i];
    }
    out << '\n';
  };
  line(record.line1.data(), 6);
  // Five values are always printed; those beyond statusRecordKept appear as 0, so the line keeps
  // its width.
  double line2[5] = {0, 0, 0, 0, 0};
  for (int i = 0; i < model.statusRecordKept && i < 5; ++i) {
    line2[i] = record.line2[i];
  }
  line(line2, 5);
  line(record.line3.data(), 6);
  const StatusStamp& s = record.stamp;
  out << s.year << ' ' << s.month << ' ' << s.day << ' ' << s.hour << ' ' << s.minute << ' ' << s.second << ' '
      << s.millisecond << '\n';
  return out.str();
}

}  // namespace corvena::component
