/*
 * Turns one line of text into a call on the arm's CORBA interfaces, and the reply into printable
 * text. splitWords cuts the line, parseLine looks up the first word in the operations() table and
 * parses the others by parameter kind into Args, and the row's function makes the call and formats
 * its outputs. The word wait is handled apart, by polling getState. The same table feeds the help
 * text, the name suggestions and the listing per model, while checkLine and checkCounts use the
 * parsing without making a call. Bad input is reported by throwing UsageError.
 */
#include "OperationCall.h"

#include <link/CommandCodes.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <map>
#include <sstream>
#include <thread>

#include "ModelDescription.h"
#include "Texts.h"

namespace corvena::opcall {

namespace {

using Common = ManipulatorCommonInterface_Common_ptr;
using Middle = ManipulatorCommonInterface_Middle_ptr;

enum class Kind { number, ratio, list, limit, limits, matrix, pose, speed };

const char* kindName(Kind k) {
  switch (k) {
    case Kind::number: return "number";
    case Kind::ratio: return "ratio";
    case Kind::list: return "list";
    case Kind::limit: return "limit";
    case Kind::limits: return "limits";
    case Kind::matrix: return "matrix";
    case Kind::pose: return "pose";
    case Kind::speed: return "speed";
  }
  return "?";
}

// One parameter of an operation. The name appears in usage and error texts; the kind picks the
// parser and is shown as a hint in the help.
struct Param {
  const char* name;
  Kind kind;
};

// Parsed arguments, by position.
struct Args {
  // Each parsed word adds one entry to both vectors, so index i is parameter i in either of them.
  // The vector that a kind does not use gets a 0 or an empty list as a filler.
  std::vector<double> numbers;              // number, ratio
  std::vector<std::vector<double>> lists;   // list, matrix (12), pose (14), speed (2), limit (2), limits (2n)
};

// Accepts a word only when strtod consumes all of it, so 10.5x is refused. The spellings of
// infinity and NaN that strtod knows count as numbers here.
double parseNumber(const std::string& word, const std::string& what) {
  if (word.empty()) {
    throw UsageError("empty value in " + what);
  }
  // strtod reports a range error through errno and does not clear it on success, so a value left
  // by an earlier call would make a good number look out of range. 1e999 sets ERANGE and is
  // refused.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  if (end != word.c_str() + word.size() || errno == ERANGE) {
    throw UsageError("'" + word + "' is not a number (in " + what + ")");
  }
  return v;
}

// Keeps empty parts: 1,,2 gives three, and parseNumber then refuses the empty one. The result has
// at least one part, even for empty text.
std::vector<std::string> splitOn(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char ch : text) {
    if (ch == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(ch);
    }
  }
  parts.push_back(cur);
  return parts;
}

// Removes one pair of brackets, and only when both ends have them. A lone bracket stays in the
// text and later fails as a number.
std::string stripBrackets(const std::string& w) {
  if (w.size() >= 2 && w.front() == '[' && w.back() == ']') {
    return w.substr(1, w.size() - 2);
  }
  return w;
}

std::vector<double> parseList(const std::string& word, const std::string& what) {
  const std::string body = stripBrackets(word);
  std::vector<double> v;
  // splitOn would turn an empty body into one empty part and so into an error. Returning here lets
  // [] mean a list of no values.
  if (body.empty()) {
    return v;
  }
  for (const std::string& p : splitOn(body, ',')) {
    v.push_back(parseNumber(p, what));
  }
  return v;
}

// Gives {upper, lower} in the order written, so 170:-170 becomes {170, -170}. toLimit and
// toLimitSeq rely on that order.
std::vector<double> parseLimit(const std::string& word, const std::string& what) {
  const auto parts = splitOn(word, ':');
  if (parts.size() != 2) {
    throw UsageError("'" + word + "' is not upper:lower (in " + what + ")");
  }
  return {parseNumber(parts[0], what), parseNumber(parts[1], what)};
}

// The result has 12 values, row by row, which toMatrix and toPose depend on. Three values go into
// the fourth column beside an identity rotation: 100,50,20 becomes 1,0,0,100, 0,1,0,50, 0,0,1,20.
std::vector<double> parseMatrix(const std::string& word, const std::string& what) {
  std::vector<double> v = parseList(word, what);
  if (v.size() == 3) {
    return {1, 0, 0, v[0], 0, 1, 0, v[1], 0, 0, 1, v[2]};
  }
  if (v.size() != 12) {
    throw UsageError(what + " needs 12 values (row by row) or 3 (x,y,z), got " + std::to_string(v.size()));
  }
  return v;
}

// Checks one word by its kind and appends it to Args. Since position is all that ties a value to
// its parameter, words must be parsed in the order of the table row.
void parseArg(const Param& p, const std::string& word, Args& args) {
  const std::string what = std::string(p.name);
  switch (p.kind) {
    case Kind::number:
      args.numbers.push_back(parseNumber(word, what));
      args.lists.emplace_back();
      break;
    case Kind::ratio: {
      const double v = parseNumber(word, what);
      // Written as a negated test so that NaN, which fails both comparisons, is refused too. The
      // upper bound is 2^32 - 1, which keeps the later cast to CORBA::ULong in range, and the
      // floor test refuses 1.5.
      if (!(v >= 0 && v <= 4294967295.0) || v != std::floor(v)) {
        throw UsageError(what + " must be a whole number from 0 to 4294967295");
      }
      args.numbers.push_back(v);
      args.lists.emplace_back();
      break;
    }
    case Kind::list:
      args.numbers.push_back(0);
      args.lists.push_back(parseList(word, what));
      break;
    case Kind::limit:
      args.numbers.push_back(0);
      args.lists.push_back(parseLimit(word, what));
      break;
    case Kind::limits: {
      // Pairs are stored flat: 170:-170,135:-90 becomes 170, -170, 135, -90. toLimitSeq and
      // checkCounts divide the size by two to get the number of limits.
      std::vector<double> flat;
      const std::string body = stripBrackets(word);
      if (!body.empty()) {
        for (const std::string& part : splitOn(body, ',')) {
          const auto l = parseLimit(part, what);
          flat.insert(flat.end(), l.begin(), l.end());
        }
      }
      args.numbers.push_back(0);
      args.lists.push_back(flat);
      break;
    }
    case Kind::matrix:
      args.numbers.push_back(0);
      args.lists.push_back(parseMatrix(word, what));
      break;
    case Kind::pose: {
      const auto parts = splitOn(word, '/');
      if (parts.size() > 3) {
        throw UsageError(what + " is matrix[/elbow[/structFlag]]");
      }
      // parts[0] exists because splitOn gives at least one part. For 0,0,300/15 the matrix comes
      // from the three values, the elbow is 15 and the flag stays 0.
      std::vector<double> v = parseMatrix(parts[0], what);
      double elbow = parts.size() > 1 ? parseNumber(parts[1], what + " elbow") : 0.0;
      double flag = parts.size() > 2 ? parseNumber(parts[2], what + " structFlag") : 0.0;
      // The same bounds as for a ratio, because toPose casts the flag to CORBA::ULong.
      if (!(flag >= 0 && flag <= 4294967295.0) || flag != std::floor(flag)) {
        throw UsageError(what + " structFlag must be a whole number from 0 to 4294967295");
      }
      // After the 12 matrix values the elbow lands at index 12 and the flag at 13, where toPose
      // reads them.
      v.push_back(elbow);
      v.push_back(flag);
      args.numbers.push_back(0);
      args.lists.push_back(v);
      break;
    }
    case Kind::speed: {
      std::vector<double> v = parseList(word, what);
      // Exactly two values are needed, because the setMaxSpeedCartesian row reads indices 0 and 1.
      if (v.size() != 2) {
        throw UsageError(what + " is translation,rotation");
      }
      args.numbers.push_back(0);
      args.lists.push_back(v);
      break;
    }
  }
}

// Shortest text that reads back as the same double.
std::string num(double v) {
  // Starts at 6 digits and adds one until the text reads back as the same value: 0.1 stops at 6
  // digits, 1.0 / 3 needs 16. Seventeen significant digits are enough for a finite double.
  for (int prec = 6; prec <= 17; ++prec) {
    std::ostringstream o;
    o << std::setprecision(prec) << v;
    // NaN is not equal to itself, so without the isnan test it would run through all the
    // precisions.
    if (std::strtod(o.str().c_str(), nullptr) == v || std::isnan(v)) {
      return o.str();
    }
  }
  return std::to_string(v);
}

// A template so that JointPos and DoubleSeq share it; a type needs length() and elements that
// convert to double.
template <typename Seq>
std::string seqText(const Seq& s) {
  std::string out = "[";
  for (CORBA::ULong i = 0; i < s.length(); ++i) {
    out += (i ? ", " : "") + num(s[i]);
  }
  return out + "]";
}

std::string matrixText(const HgMatrix m, const std::string& indent) {
  std::string out;
  for (int r = 0; r < 3; ++r) {
    out += indent + "[";
    for (int c = 0; c < 4; ++c) {
      out += (c ? ", " : "") + num(m[r][c]);
    }
    out += "]\n";
  }
  return out;
}

std::string limitText(const LimitValue& l) { return num(l.upper) + ":" + num(l.lower); }

// Needs at least 12 values in row order: m[1][3] comes from v[7]. Further values are ignored,
// which lets toPose pass its longer vector. The returned pointer is the address of the caller's
// own matrix, not a new object.
HgMatrix* toMatrix(const std::vector<double>& v, HgMatrix& m) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      m[r][c] = v[r * 4 + c];
    }
  }
  return &m;
}

// Needs the 14 values that parseArg builds for a pose.
CarPosWithElbow toPose(const std::vector<double>& v) {
  CarPosWithElbow p;
  toMatrix(v, p.carPos);
  p.elbow = v[12];
  p.structFlag = static_cast<CORBA::ULong>(v[13]);
  return p;
}

JointPos toJointPos(const std::vector<double>& v) {
  JointPos s;
  // The length must be set before the elements are written, since a CORBA sequence does not grow
  // when it is indexed.
  s.length(static_cast<CORBA::ULong>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) {
    s[static_cast<CORBA::ULong>(i)] = v[i];
  }
  return s;
}

DoubleSeq toDoubleSeq(const std::vector<double>& v) {
  DoubleSeq s;
  s.length(static_cast<CORBA::ULong>(v.size()));
  for (std::size_t i = 0; i < v.size(); ++i) {
    s[static_cast<CORBA::ULong>(i)] = v[i];
  }
  return s;
}

LimitValue toLimit(const std::vector<double>& v) {
  LimitValue l;
  l.upper = v[0];
  l.lower = v[1];
  return l;
}

LimitSeq toLimitSeq(const std::vector<double>& v) {
  LimitSeq s;
  // Pair i sits at 2i and 2i + 1, so four numbers give two limits and the second one is read from
  // v[2] and v[3].
  s.length(static_cast<CORBA::ULong>(v.size() / 2));
  for (CORBA::ULong i = 0; i < s.length(); ++i) {
    s[i].upper = v[2 * i];
    s[i].lower = v[2 * i + 1];
  }
  return s;
}

const char* alarmTypeName(AlarmType t) {
  switch (t) {
    case FAULT: return "FAULT";
    case WARNING: return "WARNING";
    case UNKNOWN: return "UNKNOWN";
    default: return "?";
  }
}

// What an operation call gives back: the RETURN_ID and the printed outputs.
struct Called {
  // The object a stub returns belongs to the caller. Holding it in a _var frees it together with
  // the Called.
  RETURN_ID_var result;
  std::string outputs;
};

using Call = std::function<Called(Common, Middle, const Args&)>;

// One row of the operation table. middle tells which interface the operation belongs to, and
// params drives the parsing, the count check and the usage text. call is run after parseLine has
// accepted the words, so it may index Args by parameter position without further tests.
struct Operation {
  const char* name;
  bool middle;
  std::vector<Param> params;
  const char* outputs;  // names of the out parameters, for the help text
  Call call;
};

// Tested at the moment of the call, so a well-formed line without its interface ends in a
// UsageError instead of a call on a nil reference. The reference is passed through without a
// duplicate, so ownership stays where it was.
Common needCommon(Common c) {
  if (CORBA::is_nil(c)) {
    throw UsageError("no ManipulatorCommonInterface_Common reference");
  }
  return c;
}
// The same test for the other interface. As each row asks only for the one it uses, a caller with
// a single reference can still run that interface's operations.
Middle needMiddle(Middle m) {
  if (CORBA::is_nil(m)) {
    throw UsageError("no ManipulatorCommonInterface_Middle reference");
  }
  return m;
}

// #op makes the table name from the method name, so the word typed and the method called cannot
// drift apart. The braces form a whole Operation row, which is why the macros below can stand as
// entries of the table.
#define COMMON_NOARG(op) \
  {#op, false, {}, "", [](Common c, Middle, const Args&) { return Called{needCommon(c)->op(), ""}; }}
#define MIDDLE_NOARG(op) \
  {#op, true, {}, "", [](Common, Middle m, const Args&) { return Called{needMiddle(m)->op(), ""}; }}
// Passes on whatever whole number the parser let through; the narrower range named in the help
// text is the component's to judge.
#define MIDDLE_RATIO(op)                                                                                     \
  {#op, true, {{"ratio", Kind::ratio}}, "", [](Common, Middle m, const Args& a) {                           \
     return Called{needMiddle(m)->op(static_cast<CORBA::ULong>(a.numbers[0])), ""};                         \
   }}
#define MIDDLE_TIME(op)                                                                                      \
  {#op, true, {{"time", Kind::number}}, "",                                                                  \
   [](Common, Middle m, const Args& a) { return Called{needMiddle(m)->op(a.numbers[0]), ""}; }}
#define MIDDLE_JOINTS(op)                                                                                    \
  {#op, true, {{"joints", Kind::list}}, "",                                                                  \
   [](Common, Middle m, const Args& a) { return Called{needMiddle(m)->op(toJointPos(a.lists[0])), ""}; }}
#define MIDDLE_TARGET(op)                                                                                    \
  {#op, true, {{"target", Kind::pose}}, "",                                                                  \
   [](Common, Middle m, const Args& a) { return Called{needMiddle(m)->op(toPose(a.lists[0])), ""}; }}
// Each pose is a word of its own, so the via point is lists[0] and the end point lists[1].
#define MIDDLE_CIRCLE(op)                                                                                    \
  {#op, true, {{"viaPoint", Kind::pose}, {"endPoint", Kind::pose}}, "", [](Common, Middle m, const Args& a) { \
     return Called{needMiddle(m)->op(toPose(a.lists[0]), toPose(a.lists[1])), ""};                          \
   }}
// HgMatrix is an array type, which cannot be returned by value as toPose returns its struct, so a
// local one is filled first and then passed.
#define MIDDLE_OFFSET(op)                                                                                    \
  {#op, true, {{"offset", Kind::matrix}}, "", [](Common, Middle m, const Args& a) {                         \
     HgMatrix mx;                                                                                            \
     toMatrix(a.lists[0], mx);                                                                               \
     return Called{needMiddle(m)->op(mx), ""};                                                               \
   }}

// The table is built on the first call and lives until the program ends, so pointers and
// references to its rows stay valid. A new row is enough to make an operation callable and listed.
// One whose list length depends on the model also needs a row in kCountRules, and a move that a
// model may refuse needs an entry in refusableCode.
const std::vector<Operation>& operations() {
  static const std::vector<Operation> table = {
      // ManipulatorCommonInterface_Common
      COMMON_NOARG(clearAlarms),
      {"getActiveAlarm", false, {}, "alarms",
       [](Common c, Middle, const Args&) {
         AlarmSeq_var alarms;
         // The call happens inside this initializer, so alarms is filled before the lines below
         // read it. The _var given through out() then owns the sequence and frees it on return.
         // The other rows with out parameters follow the same order.
         Called r{needCommon(c)->getActiveAlarm(alarms.out()), ""};
         r.outputs = "  alarms = " + std::to_string(alarms->length()) + " alarm(s)\n";
         for (CORBA::ULong i = 0; i < alarms->length(); ++i) {
           // Descriptions arrive as Shift_JIS and are converted, so that the whole output text is
           // UTF-8.
           r.outputs += "    [" + std::to_string(i) + "] code " + std::to_string(alarms[i].code) + " " +
                        alarmTypeName(alarms[i].type) + " \"" +
                        component::sjisToUtf8(static_cast<const char*>(alarms[i].description)) + "\"\n";
         }
         return r;
       }},
      {"getFeedbackPosJoint", false, {}, "position",
       [](Common c, Middle, const Args&) {
         JointPos_var p;
         Called r{needCommon(c)->getFeedbackPosJoint(p.out()), ""};
         r.outputs = "  position = " + seqText(p.in()) + "\n";
         return r;
       }},
      {"getManipInfo", false, {}, "info",
       [](Common c, Middle, const Args&) {
         ManipInfo_var info;
         Called r{needCommon(c)->getManipInfo(info.out()), ""};
         r.outputs = "  manufactur = \"" + component::sjisToUtf8(static_cast<const char*>(info->manufactur)) +
                     "\"\n  type = \"" + std::string(info->type) + "\"\n  axisNum = " +
                     std::to_string(info->axisNum) + "\n  cmdCycle = " + std::to_string(info->cmdCycle) +
                     "\n  isGripper = " + (info->isGripper ? "true" : "false") + "\n";
         return r;
       }},
      {"getSoftLimitJoint", false, {}, "limits",
       [](Common c, Middle, const Args&) {
         LimitSeq_var l;
         Called r{needCommon(c)->getSoftLimitJoint(l.out()), ""};
         r.outputs = "  limits = [";
         for (CORBA::ULong i = 0; i < l->length(); ++i) {
           r.outputs += (i ? ", " : "") + limitText(l[i]);
         }
         r.outputs += "]\n";
         return r;
       }},
      {"getState", false, {}, "state",
       [](Common c, Middle, const Args&) {
         // A plain number needs no _var: the stub writes it through a reference, and there is
         // nothing to free.
         CORBA::ULong s = 0;
         Called r{needCommon(c)->getState(s), ""};
         r.outputs = "  state = " + stateText(s) + "\n";
         return r;
       }},
      COMMON_NOARG(servoOFF),
      COMMON_NOARG(servoON),
      {"setSoftLimitJoint", false, {{"limits", Kind::limits}}, "",
       [](Common c, Middle, const Args& a) {
         return Called{needCommon(c)->setSoftLimitJoint(toLimitSeq(a.lists[0])), ""};
       }},
      // ManipulatorCommonInterface_Middle
      MIDDLE_NOARG(closeGripper),
      {"getBaseOffset", true, {}, "offset",
       [](Common, Middle m, const Args&) {
         HgMatrix mx = {};
         Called r{needMiddle(m)->getBaseOffset(mx), ""};
         r.outputs = "  offset =\n" + matrixText(mx, "    ");
         return r;
       }},
      {"getFeedbackPosCartesian", true, {}, "position",
       [](Common, Middle m, const Args&) {
         CarPosWithElbow p = {};
         Called r{needMiddle(m)->getFeedbackPosCartesian(p), ""};
         r.outputs = "  position.carPos =\n" + matrixText(p.carPos, "    ") + "  position.elbow = " +
                     num(p.elbow) + "\n  position.structFlag = " + std::to_string(p.structFlag) + "\n";
         return r;
       }},
      {"getMaxSpeedCartesian", true, {}, "speed",
       [](Common, Middle m, const Args&) {
         CartesianSpeed s = {};
         Called r{needMiddle(m)->getMaxSpeedCartesian(s), ""};
         r.outputs = "  speed = " + num(s.translation) + "," + num(s.rotation) + "\n";
         return r;
       }},
      {"getMaxSpeedJoint", true, {}, "speeds",
       [](Common, Middle m, const Args&) {
         DoubleSeq_var s;
         Called r{needMiddle(m)->getMaxSpeedJoint(s.out()), ""};
         r.outputs = "  speeds = " + seqText(s.in()) + "\n";
         return r;
       }},
      {"getMinAccelTimeCartesian", true, {}, "time",
       [](Common, Middle m, const Args&) {
         CORBA::Double t = 0;
         Called r{needMiddle(m)->getMinAccelTimeCartesian(t), ""};
         r.outputs = "  time = " + num(t) + "\n";
         return r;
       }},
      {"getMinAccelTimeJoint", true, {}, "time",
       [](Common, Middle m, const Args&) {
         CORBA::Double t = 0;
         Called r{needMiddle(m)->getMinAccelTimeJoint(t), ""};
         r.outputs = "  time = " + num(t) + "\n";
         return r;
       }},
      {"getSoftLimitCartesian", true, {}, "limitX limitY limitZ",
       [](Common, Middle m, const Args&) {
         LimitValue x = {}, y = {}, z = {};
         Called r{needMiddle(m)->getSoftLimitCartesian(x, y, z), ""};
         r.outputs = "  limitX = " + limitText(x) + "\n  limitY = " + limitText(y) + "\n  limitZ = " +
                     limitText(z) + "\n";
         return r;
       }},
      MIDDLE_RATIO(moveGripper),
      MIDDLE_TARGET(moveLinearCartesianAbs),
      MIDDLE_TARGET(moveLinearCartesianRel),
      MIDDLE_TARGET(movePTPCartesianAbs),
      MIDDLE_TARGET(movePTPCartesianRel),
      MIDDLE_JOINTS(movePTPJointAbs),
      MIDDLE_JOINTS(movePTPJointRel),
      MIDDLE_NOARG(openGripper),
      MIDDLE_NOARG(pause),
      MIDDLE_NOARG(resume),
      MIDDLE_NOARG(stop),
      MIDDLE_TIME(setAccelTimeCartesian),
      MIDDLE_TIME(setAccelTimeJoint),
      MIDDLE_OFFSET(setBaseOffset),
      MIDDLE_OFFSET(setControlPointOffset),
      {"setMaxSpeedCartesian", true, {{"speed", Kind::speed}}, "",
       [](Common, Middle m, const Args& a) {
         CartesianSpeed s;
         s.translation = a.lists[0][0];
         s.rotation = a.lists[0][1];
         return Called{needMiddle(m)->setMaxSpeedCartesian(s), ""};
       }},
      {"setMaxSpeedJoint", true, {{"speeds", Kind::list}}, "",
       [](Common, Middle m, const Args& a) {
         return Called{needMiddle(m)->setMaxSpeedJoint(toDoubleSeq(a.lists[0])), ""};
       }},
      MIDDLE_TIME(setMinAccelTimeCartesian),
      MIDDLE_TIME(setMinAccelTimeJoint),
      {"setSoftLimitCartesian", true, {{"limitX", Kind::limit}, {"limitY", Kind::limit}, {"limitZ", Kind::limit}}, "",
       [](Common, Middle m, const Args& a) {
         // The three limits are separate words parsed in the order of params, so indices 0, 1 and
         // 2 match the X, Y and Z arguments.
         return Called{
             needMiddle(m)->setSoftLimitCartesian(toLimit(a.lists[0]), toLimit(a.lists[1]), toLimit(a.lists[2])),
             ""};
       }},
      MIDDLE_RATIO(setSpeedCartesian),
      MIDDLE_RATIO(setSpeedJoint),
      MIDDLE_CIRCLE(moveCircularCartesianAbs),
      MIDDLE_CIRCLE(moveCircularCartesianRel),
      MIDDLE_JOINTS(setHome),
      {"getHome", true, {}, "joints",
       [](Common, Middle m, const Args&) {
         JointPos_var j;
         Called r{needMiddle(m)->getHome(j.out()), ""};
         r.outputs = "  joints = " + seqText(j.in()) + "\n";
         return r;
       }},
      MIDDLE_NOARG(goHome),
  };
  return table;
}

// Exact match, including upper and lower case. Null means no such operation, which parseLine turns
// into an error with suggestions. The pointer refers to a row of the static table, so it must not
// be deleted.
const Operation* findOperation(const std::string& name) {
  for (const Operation& op : operations()) {
    if (name == op.name) {
      return &op;
    }
  }
  return nullptr;
}

// Has no row in operations(), since it is no method of either interface. Callers of parseLine must
// therefore test for it first, or it would be reported as unknown.
constexpr const char* kWait = "wait";

// Builds the tail of the unknown-operation message. Two close names read as "a or b" and three as
// "a, b or c"; with none, the tail points to --help.
std::string didYouMean(const std::string& word) {
  const auto close = closeNames(word, operationNames());
  if (close.empty()) {
    return " (see --help)";
  }
  std::string out = " (did you mean ";
  for (std::size_t i = 0; i < close.size(); ++i) {
    out += (i == 0 ? "" : i + 1 == close.size() ? " or " : ", ") + close[i];
  }
  return out + "?)";
}

// The limit of a "wait [SECONDS]" line.
double parseWait(const std::vector<std::string>& words) {
  // words includes wait itself, so two words mean one argument.
  if (words.size() > 2) {
    throw UsageError("wait takes at most 1 argument: wait [seconds]");
  }
  if (words.size() == 1) {
    return kDefaultWaitSeconds;
  }
  const double v = parseNumber(words[1], "seconds");
  // The negated comparison refuses NaN as well as negative numbers. Infinity is refused too,
  // because the polling would then have no end. 0 is allowed and means a single poll.
  if (!(v >= 0) || !std::isfinite(v)) {
    throw UsageError("wait: seconds must be 0 or more, got " + words[1]);
  }
  return v;
}

std::string secondsText(double s) {
  std::ostringstream o;
  o << std::fixed << std::setprecision(2) << s << " s";
  return o.str();
}

// Polls getState until the moving bit is clear or `limit` seconds passed.
OperationResult waitUntilStill(Common common, double limit) {
  Common c = needCommon(common);
  OperationResult r;
  r.operation = kWait;
  // steady_clock does not follow changes of the system time, so such a change neither shortens nor
  // stretches the wait.
  const auto start = std::chrono::steady_clock::now();
  const auto poll = std::chrono::duration<double>(kWaitPollSeconds);
  for (;;) {
    CORBA::ULong state = 0;
    // Each poll returns a new RETURN_ID, which the _var frees at the end of the pass.
    RETURN_ID_var id = c->getState(state);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.id = id->id;
    r.comment = component::sjisToUtf8(static_cast<const char*>(id->comment));
    // A result other than 0 ends the wait at once and is handed on with its comment. The state
    // that came with it is not looked at.
    if (r.id != 0) {
      r.text = std::string(kWait) + ": " + std::to_string(r.id) + " " + r.comment + " (getState after " +
               secondsText(waited) + ")\n";
      return r;
    }
    // Tested before the limit, so an arm found at rest on the last poll counts as success even
    // when the time is already up.
    if ((state & kStateMoving) == 0) {
      r.text = std::string(kWait) + ": 0 no longer moving after " + secondsText(waited) + "\n  state = " +
               stateText(state) + "\n";
      return r;
    }
    if (waited >= limit) {
      // r.id is still 0 here, because getState itself succeeded. Only timedOut tells this case
      // from an arm that came to rest.
      r.timedOut = true;
      r.text = std::string(kWait) + ": timed out: still moving after " + secondsText(waited) + "\n  state = " +
               stateText(state) + "\n";
      return r;
    }
    // Sleeps for the poll interval or the time left, whichever is shorter. The last sleep thus
    // ends close to the limit, and one more poll is made there before giving up.
    std::this_thread::sleep_for(std::min(poll, std::chrono::duration<double>(limit - waited)));
  }
}

// words must not be empty, since words[0] is read straight away; the callers test that first. args
// should arrive empty, because entries are appended and then found by position.
const Operation& parseLine(const std::vector<std::string>& words, Args& args) {
  const Operation* op = findOperation(words[0]);
  if (!op) {
    throw UsageError("unknown operation '" + words[0] + "'" + didYouMean(words[0]));
  }
  // The name takes one word, so the arguments number size() - 1. The match must be exact, as no
  // parameter in the table is optional; the message lists the parameter names.
  if (words.size() - 1 != op->params.size()) {
    std::string usage = op->name;
    for (const Param& p : op->params) {
      usage += std::string(" ") + p.name;
    }
    throw UsageError(std::string(op->name) + " takes " + std::to_string(op->params.size()) +
                     " argument(s): " + usage);
  }
  for (std::size_t i = 0; i < op->params.size(); ++i) {
    parseArg(op->params[i], words[i + 1], args);
  }
  return *op;
}

}  // namespace

// Cuts the line at the first # and splits the rest at white space, so a blank or comment-only line
// gives no words. Without a # find returns npos, and substr then keeps the whole line.
std::vector<std::string> splitWords(const std::string& line) {
  std::string body = line.substr(0, line.find('#'));
  std::istringstream in(body);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) {
    words.push_back(w);
  }
  return words;
}

// Takes the same parsing path as callOperation but drops the values, so it needs no object
// reference. Returning normally means that the names, counts and formats are right; whether the
// list lengths suit a model is for checkCounts.
void checkLine(const std::string& line) {
  const auto words = splitWords(line);
  if (words.empty()) {
    throw UsageError("no operation given");
  }
  if (words[0] == kWait) {
    parseWait(words);
    return;
  }
  Args args;
  parseLine(words, args);
}

// All words are parsed before the call, so a complaint about them means that nothing was sent. A
// result other than 0 does not throw: it comes back in r.id with its comment. CORBA exceptions
// from the call are not caught here and reach the caller.
OperationResult callOperation(Common common, Middle middle, const std::string& line) {
  const auto words = splitWords(line);
  if (words.empty()) {
    throw UsageError("no operation given");
  }
  if (words[0] == kWait) {
    return waitUntilStill(common, parseWait(words));
  }
  Args args;
  const Operation& op = parseLine(words, args);
  Called c = op.call(common, middle, args);
  OperationResult r;
  r.operation = op.name;
  r.id = c.result->id;
  r.comment = component::sjisToUtf8(static_cast<const char*>(c.result->comment));
  r.text = r.operation + ": " + std::to_string(r.id) + " " + r.comment + "\n" + c.outputs;
  return r;
}

std::vector<ProgramLine> programLines(const std::string& program) {
  std::vector<ProgramLine> lines;
  std::istringstream in(program);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    // getline removes the line feed only, so text with CRLF line ends leaves a carriage return to
    // drop.
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (!splitWords(line).empty()) {
      lines.push_back({n, line});
    }
  }
  return lines;
}

std::string operationHelp() {
  std::ostringstream out;
  // Two passes over the table, one for each interface, so that the operations appear under their
  // heading whatever their order in the table.
  for (int iface = 0; iface < 2; ++iface) {
    out << (iface ? "ManipulatorCommonInterface_Middle:\n" : "ManipulatorCommonInterface_Common:\n");
    for (const Operation& op : operations()) {
      if (op.middle != (iface == 1)) {
        continue;
      }
      std::string usage = std::string("  ") + op.name;
      for (const Param& p : op.params) {
        usage += std::string(" <") + p.name + ":" + kindName(p.kind) + ">";
      }
      out << usage;
      if (*op.outputs) {
        // Pads the usage to 44 characters so that the outputs line up; a longer one gets a single
        // blank. The size is tested before the subtraction because it is unsigned: 44 - 50 would
        // wrap to a huge count.
        out << std::string(usage.size() < 44 ? 44 - usage.size() : 1, ' ') << "-> " << op.outputs;
      }
      out << '\n';
    }
  }
  out << "Waiting (calls getState, sends nothing):\n"
         "  wait [<seconds:number>]                   until the arm is no longer moving (state bit\n"
         "                                            0x02 clear), at most seconds (default 60)\n";
  out << "Arguments (no blanks inside one argument):\n"
         "  number   10.5  -3  1e2\n"
         "  ratio    whole number 0 ... 4294967295 (the component accepts 0 ... 100)\n"
         "  list     10,20,30,0,0,0  or  [10,20,30]  ([] is empty)\n"
         "  limit    upper:lower, e.g. 170:-170\n"
         "  limits   170:-170,135:-90,...  ([] is empty)\n"
         "  matrix   12 values row by row r00,r01,r02,x,r10,r11,r12,y,r20,r21,r22,z\n"
         "           or x,y,z (identity rotation)\n"
         "  pose     matrix[/elbow[/structFlag]] (elbow, structFlag default 0)\n"
         "  speed    translation,rotation\n";
  return out.str();
}

int operationCount() { return static_cast<int>(operations().size()); }

// Names the bits it knows, clears each from rest and prints what remains in hex, so that no set
// bit goes unseen. A state with just the moving bit, 0x02, reads "2 (moving)", and 0 reads "0 (no
// bit set)".
std::string stateText(unsigned long state) {
  static const struct {
    unsigned long bit;
    const char* name;
  } bits[] = {{kStateServoOn, "servo on"}, {kStateMoving, "moving"}, {kStateAlarm, "alarm"},
              {kStateQueueFull, "queue full"}};
  std::string names;
  unsigned long rest = state;
  for (const auto& b : bits) {
    if (state & b.bit) {
      names += (names.empty() ? "" : ", ") + std::string(b.name);
      rest &= ~b.bit;
    }
  }
  if (rest != 0) {
    std::ostringstream o;
    o << "0x" << std::hex << rest;
    names += (names.empty() ? "" : ", ") + o.str();
  }
  return std::to_string(state) + " (" + (names.empty() ? "no bit set" : names) + ")";
}

std::vector<std::string> operationNames() {
  std::vector<std::string> names;
  for (const Operation& op : operations()) {
    names.push_back(op.name);
  }
  // Added by hand so that a misspelt wait is matched by the suggestions as well.
  names.push_back(kWait);
  return names;
}

namespace {

std::string lower(const std::string& s) {
  std::string out;
  for (char c : s) {
    // tolower is defined only for EOF and the values of unsigned char, while a plain char may be
    // negative, as the bytes of UTF-8 text can be.
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

// Edits (insert, delete, replace, swap of neighbours) from a to b.
std::size_t editDistance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  // d[i][j] is the cost of turning the first i characters of a into the first j of b. Row 0 and
  // column 0 stand for an empty prefix, which costs one edit per character.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      // The three terms are a deletion, an insertion, and a replacement that is free when the
      // characters are equal.
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Two swapped neighbours cost one edit instead of two, so puase is 1 away from pause. Both
      // indices must be above 1 because the test looks two characters back.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

}  // namespace

// Compares in lower case but returns the candidates as they are spelled, nearest first and at most
// three. An exact match is skipped, while a word that differs only in case has distance 0 and is
// kept.
std::vector<std::string> closeNames(const std::string& word, const std::vector<std::string>& candidates) {
  const std::string w = lower(word);
  std::vector<std::pair<std::size_t, std::string>> close;
  for (const std::string& c : candidates) {
    if (c == word) {
      continue;
    }
    // How far a name may be off depends on the word's length: up to 3 letters only the case may
    // differ, 4 or 5 letters allow one edit, and 6 or more allow two.
    const std::size_t d = editDistance(w, lower(c));
    // Two edits are too many for a short word: they would match most names.
    if (d == 0 || (d <= 2 && d < std::max<std::size_t>(1, w.size() / 2))) {
      close.emplace_back(d, c);
    }
  }
  // A stable sort keeps names at equal distance in the order of the candidates, so the same word
  // gives the same suggestions.
  std::stable_sort(close.begin(), close.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < close.size() && i < 3; ++i) {
    out.push_back(close[i].second);
  }
  return out;
}

namespace {

// A list argument whose length the model fixes.
struct CountRule {
  // Must be spelled as in the operations() table, since countRule compares the text.
  const char* operation;
  const char* what;          // the values, as the message names them
  bool pairs;                // limits: two numbers per value
  bool speeds;               // the model's speed count, else its joint count
};

// Rules fit only operations whose list is their first parameter, because checkCounts measures
// lists[0].
const CountRule kCountRules[] = {
    {"movePTPJointAbs", "joint values", false, false}, {"movePTPJointRel", "joint values", false, false},
    {"setHome", "joint values", false, false},         {"setSoftLimitJoint", "limits", true, false},
    {"setMaxSpeedJoint", "speeds", false, true},
};

// Null means that the operation has no list whose length depends on the model, so there is nothing
// to count.
const CountRule* countRule(const std::string& name) {
  for (const CountRule& r : kCountRules) {
    if (name == r.operation) {
      return &r;
    }
  }
  return nullptr;
}

int neededCount(const CountRule& r, const component::ModelDescription& m) {
  return r.speeds ? m.maxSpeedCount : m.jointCount;
}

// Code of an operation whose encoding the model may refuse; 0 for the others.
int refusableCode(const std::string& name, bool& circle) {
  // circle is written only when the name is found. On a return of 0 it keeps the value it had, so
  // callers set it to false beforehand.
  static const std::map<std::string, std::pair<int, bool>> codes = {
      {"moveLinearCartesianAbs", {code::moveLinearCartesianAbs, false}},
      {"moveLinearCartesianRel", {code::moveLinearCartesianRel, false}},
      {"movePTPCartesianAbs", {code::movePTPCartesianAbs, false}},
      {"movePTPCartesianRel", {code::movePTPCartesianRel, false}},
      {"moveCircularCartesianAbs", {code::moveCircularCartesianAbs, true}},
      {"moveCircularCartesianRel", {code::moveCircularCartesianRel, true}},
  };
  const auto it = codes.find(name);
  if (it == codes.end()) {
    return 0;
  }
  circle = it->second.second;
  return it->second.first;
}

// Whether the model sends the operation at all (the two- and single-axis
// models refuse some Cartesian moves whatever their arguments).
bool offered(const component::ModelDescription& m, const std::string& name) {
  bool circle = false;
  const int c = refusableCode(name, circle);
  if (c == 0) {
    return true;
  }
  // Finds out by encoding a sample move and looking at the kind of the answer, so the rules stay
  // in the model and are not repeated here. Nothing is sent. Only refused counts as not offered; a
  // sample found unsuitable for some other reason still does not hide the operation.
  const component::Matrix34 target = component::identityMatrix(100, 100, 100);
  const component::Encoded e = circle ? m.encodeCircle(c, target, component::identityMatrix(200, 100, 100))
                                      : m.encodeSingleTarget(c, target);
  return e.kind != component::Encoded::Kind::refused;
}

}  // namespace

bool knownModel(const std::string& typeName) { return component::findModel(typeName.c_str()) != nullptr; }

// Too few values throw, too many give a notice as the returned text, and a fitting count gives an
// empty string. An unknown model, a line without words and wait pass uncounted. Otherwise words
// that do not parse throw as they do in checkLine.
std::string checkCounts(const std::string& line, const std::string& typeName) {
  const component::ModelDescription* m = component::findModel(typeName.c_str());
  const auto words = splitWords(line);
  if (!m || words.empty() || words[0] == kWait) {
    return "";
  }
  Args args;
  const Operation& op = parseLine(words, args);
  const CountRule* rule = countRule(op.name);
  if (!rule) {
    return "";
  }
  // When 6 values are needed, 5 throw, 6 pass in silence and 8 return the notice that the first 6
  // are used. For limits the flat list is halved first, so 12 numbers count as 6.
  const std::size_t given = args.lists[0].size() / (rule->pairs ? 2 : 1);
  const int needed = neededCount(*rule, *m);
  if (given < static_cast<std::size_t>(needed)) {
    throw UsageError(std::string(op.name) + " needs " + std::to_string(needed) + " " + rule->what + " for " +
                     typeName + ", got " + std::to_string(given));
  }
  if (given > static_cast<std::size_t>(needed)) {
    return std::string(op.name) + ": " + typeName + " uses the first " + std::to_string(needed) + " of the " +
           std::to_string(given) + " " + rule->what;
  }
  return "";
}

// Goes through the table once, prints what the model offers and collects the refused names for a
// list at the end. An unknown type throws here, while checkCounts lets it pass.
std::string modelOperations(const std::string& typeName) {
  const component::ModelDescription* m = component::findModel(typeName.c_str());
  if (!m) {
    throw UsageError("unknown component type " + typeName + " (known: CorvenaRTC_6Axes, CorvenaRTC_4Axes, "
                     "CorvenaRTC_2Axes, CorvenaRTC_1Axis)");
  }
  std::ostringstream out;
  out << typeName << " (" << m->manipType << ", "
      << m->axisNum << (m->axisNum == 1 ? " axis" : " axes") << ") offers:\n";
  std::vector<std::string> refused;
  for (const Operation& op : operations()) {
    if (!offered(*m, op.name)) {
      refused.push_back(op.name);
      continue;
    }
    std::string usage = std::string("  ") + op.name;
    const CountRule* rule = countRule(op.name);
    for (const Param& p : op.params) {
      usage += std::string(" <") + p.name + ":" + kindName(p.kind);
      // The operations with a rule have a single parameter, so the count belongs to it: for a
      // model with 6 joints movePTPJointAbs shows <joints:list of 6>.
      if (rule) {
        usage += " of " + std::to_string(neededCount(*rule, *m));
      }
      usage += ">";
    }
    out << usage;
    if (*op.outputs) {
      out << std::string(usage.size() < 44 ? 44 - usage.size() : 1, ' ') << "-> " << op.outputs;
    }
    out << "\n";
  }
  out << "  wait [<seconds:number>]\n";
  if (refused.empty()) {
    out << "Every operation is offered.\n";
  } else {
    out << "Not offered (answered -1 \"" << component::utf8Text(component::Text::refused)
        << "\"; -6 in live mode):\n";
    for (const std::string& r : refused) {
      out << "  " << r << "\n";
    }
  }
  // Without any Cartesian motion the Cartesian speeds have nothing to act
  // on: the live simulator answers them as not offered.
  bool anyCartesian = false;
  for (const Operation& op : operations()) {
    bool circle = false;
    // A nonzero code marks one of the six Cartesian moves, so the flag stays false only when the
    // model refuses all of them.
    anyCartesian = anyCartesian || (refusableCode(op.name, circle) != 0 && offered(*m, op.name));
  }
  if (!anyCartesian) {
    out << "Also not offered in live mode (-6): setMaxSpeedCartesian, setSpeedCartesian\n";
  }
  return out.str();
}

}  // namespace corvena::opcall
