/*
 * Copies flat lists of parsed numbers into the IDL types that the operation calls take. The
 * vectors are indexed without a size check, so a caller must pass at least as many values as the
 * target type reads.
 */
#include "CorbaConversions.h"

namespace corvena::opcall {

namespace {

template <typename Seq>
Seq toSeq(const std::vector<double>& v) {
  Seq s;
  s.length(static_cast<CORBA::ULong>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) {
    s[static_cast<CORBA::ULong>(i)] = v[i];
  }
  return s;
}

}  // namespace

HgMatrix* toMatrix(const std::vector<double>& v, HgMatrix& m) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Row by row: v[4] to v[7] become row 1, so v[7] lands in m[1][3].
      m[r][c] = v[r * 4 + c];
    }
  }
  return &m;
}

CarPosWithElbow toPose(const std::vector<double>& v) {
  CarPosWithElbow p;
  toMatrix(v, p.carPos);
  p.elbow = v[12];
  // The parsed value is a double up to here; the cast drops any fraction.
  p.structFlag = static_cast<CORBA::ULong>(v[13]);
  return p;
}

JointPos toJointPos(const std::vector<double>& v) { return toSeq<JointPos>(v); }

DoubleSeq toDoubleSeq(const std::vector<double>& v) { return toSeq<DoubleSeq>(v); }

LimitValue toLimit(const std::vector<double>& v) {
  LimitValue l;
  l.upper = v[0];
  l.lower = v[1];
  return l;
}

LimitSeq toLimitSeq(const std::vector<double>& v) {
  LimitSeq s;
  // Integer division: five values give two limits, and the fifth is left out.
  s.length(static_cast<CORBA::ULong>(v.size() / 2));
  for (CORBA::ULong i = 0; i < s.length(); ++i) {
    s[i].upper = v[2 * i];
    s[i].lower = v[2 * i + 1];
  }
  return s;
}

CartesianSpeed toSpeed(const std::vector<double>& v) {
  CartesianSpeed s;
  s.translation = v[0];
  s.rotation = v[1];
  return s;
}

}  // namespace corvena::opcall
