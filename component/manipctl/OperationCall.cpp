#include "OperationCall.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <map>
#include <sstream>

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

struct Param {
  const char* name;
  Kind kind;
};

// Parsed arguments, by position.
struct Args {
  std::vector<double> numbers;              // number, ratio
  std::vector<std::vector<double>> lists;   // list, matrix (12), pose (14), speed (2), limit (2), limits (2n)
};

double parseNumber(const std::string& word, const std::string& what) {
  if (word.empty()) {
    throw UsageError("empty value in " + what);
  }
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  if (end != word.c_str() + word.size() || errno == ERANGE) {
    throw UsageError("'" + word + "' is not a number (in " + what + ")");
  }
  return v;
}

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

std::string stripBrackets(const std::string& w) {
  if (w.size() >= 2 && w.front() == '[' && w.back() == ']') {
    return w.substr(1, w.size() - 2);
  }
  return w;
}

std::vector<double> parseList(const std::string& word, const std::string& what) {
  const std::string body = stripBrackets(word);
  std::vector<double> v;
  if (body.empty()) {
    return v;
  }
  for (const std::string& p : splitOn(body, ',')) {
    v.push_back(parseNumber(p, what));
  }
  return v;
}

std::vector<double> parseLimit(const std::string& word, const std::string& what) {
  const auto parts = splitOn(word, ':');
  if (parts.size() != 2) {
    throw UsageError("'" + word + "' is not upper:lower (in " + what + ")");
  }
  return {parseNumber(parts[0], what), parseNumber(parts[1], what)};
}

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

void parseArg(const Param& p, const std::string& word, Args& args) {
  const std::string what = std::string(p.name);
  switch (p.kind) {
    case Kind::number:
      args.numbers.push_back(parseNumber(word, what));
      args.lists.emplace_back();
      break;
    case Kind::ratio: {
      const double v = parseNumber(word, what);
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
      std::vector<double> v = parseMatrix(parts[0], what);
      double elbow = parts.size() > 1 ? parseNumber(parts[1], what + " elbow") : 0.0;
      double flag = parts.size() > 2 ? parseNumber(parts[2], what + " structFlag") : 0.0;
      if (!(flag >= 0 && flag <= 4294967295.0) || flag != std::floor(flag)) {
        throw UsageError(what + " structFlag must be a whole number from 0 to 4294967295");
      }
      v.push_back(elbow);
      v.push_back(flag);
      args.numbers.push_back(0);
      args.lists.push_back(v);
      break;
    }
    case Kind::speed: {
      std::vector<double> v = parseList(word, what);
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
  for (int prec = 6; prec <= 17; ++prec) {
    std::ostringstream o;
    o << std::setprecision(prec) << v;
    if (std::strtod(o.str().c_str(), nullptr) == v || std::isnan(v)) {
      return o.str();
    }
  }
  return std::to_string(v);
}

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

HgMatrix* toMatrix(const std::vector<double>& v, HgMatrix& m) {
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) {
      m[r][c] = v[r * 4 + c];
    }
  }
  return &m;
}

CarPosWithElbow toPose(const std::vector<double>& v) {
  CarPosWithElbow p;
  toMatrix(v, p.carPos);
  p.elbow = v[12];
  p.structFlag = static_cast<CORBA::ULong>(v[13]);
  return p;
}

JointPos toJointPos(const std::vector<double>& v) {
  JointPos s;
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
  RETURN_ID_var result;
  std::string outputs;
};

using Call = std::function<Called(Common, Middle, const Args&)>;

struct Operation {
  const char* name;
  bool middle;
  std::vector<Param> params;
  const char* outputs;  // names of the out parameters, for the help text
  Call call;
};

Common needCommon(Common c) {
  if (CORBA::is_nil(c)) {
    throw UsageError("no ManipulatorCommonInterface_Common reference");
  }
  return c;
}
Middle needMiddle(Middle m) {
  if (CORBA::is_nil(m)) {
    throw UsageError("no ManipulatorCommonInterface_Middle reference");
  }
  return m;
}

#define COMMON_NOARG(op) \
  {#op, false, {}, "", [](Common c, Middle, const Args&) { return Called{needCommon(c)->op(), ""}; }}
#define MIDDLE_NOARG(op) \
  {#op, true, {}, "", [](Common, Middle m, const Args&) { return Called{needMiddle(m)->op(), ""}; }}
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
#define MIDDLE_CIRCLE(op)                                                                                    \
  {#op, true, {{"viaPoint", Kind::pose}, {"endPoint", Kind::pose}}, "", [](Common, Middle m, const Args& a) { \
     return Called{needMiddle(m)->op(toPose(a.lists[0]), toPose(a.lists[1])), ""};                          \
   }}
#define MIDDLE_OFFSET(op)                                                                                    \
  {#op, true, {{"offset", Kind::matrix}}, "", [](Common, Middle m, const Args& a) {                         \
     HgMatrix mx;                                                                                            \
     toMatrix(a.lists[0], mx);                                                                               \
     return Called{needMiddle(m)->op(mx), ""};                                                               \
   }}

const std::vector<Operation>& operations() {
  static const std::vector<Operation> table = {
      // ManipulatorCommonInterface_Common
      COMMON_NOARG(clearAlarms),
      {"getActiveAlarm", false, {}, "alarms",
       [](Common c, Middle, const Args&) {
         AlarmSeq_var alarms;
         Called r{needCommon(c)->getActiveAlarm(alarms.out()), ""};
         r.outputs = "  alarms = " + std::to_string(alarms->length()) + " alarm(s)\n";
         for (CORBA::ULong i = 0; i < alarms->length(); ++i) {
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
         CORBA::ULong s = 0;
         Called r{needCommon(c)->getState(s), ""};
         r.outputs = "  state = " + std::to_string(s) + "\n";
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

const Operation* findOperation(const std::string& name) {
  for (const Operation& op : operations()) {
    if (name == op.name) {
      return &op;
    }
  }
  return nullptr;
}

const Operation& parseLine(const std::vector<std::string>& words, Args& args) {
  const Operation* op = findOperation(words[0]);
  if (!op) {
    throw UsageError("unknown operation '" + words[0] + "' (see --help)");
  }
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

void checkLine(const std::string& line) {
  const auto words = splitWords(line);
  if (words.empty()) {
    throw UsageError("no operation given");
  }
  Args args;
  parseLine(words, args);
}

OperationResult callOperation(Common common, Middle middle, const std::string& line) {
  const auto words = splitWords(line);
  if (words.empty()) {
    throw UsageError("no operation given");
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
        out << std::string(usage.size() < 44 ? 44 - usage.size() : 1, ' ') << "-> " << op.outputs;
      }
      out << '\n';
    }
  }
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

}  // namespace corvena::opcall
