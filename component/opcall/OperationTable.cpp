/*
 * Holds the one table that ties an operation's name to its interface, parameters, output names and
 * call; the lookups, the name list and the count are all derived from it. Every call takes both
 * references but uses only the one of its interface, after needCommon or needMiddle has checked it
 * for nil. Arguments are read from Args by position, so a change to an entry's parameters must be
 * matched in its lambda. Where there are out parameters, the lambda makes the call first and then
 * renders them as indented lines for the caller to print below the result.
 */
#include "OperationTable.h"

#include "CorbaConversions.h"
#include "ResultText.h"
#include "Texts.h"
#include "WaitLoop.h"

namespace corvena::opcall {

namespace {

using Common = ManipulatorCommonInterface_Common_ptr;
using Middle = ManipulatorCommonInterface_Middle_ptr;

// `op` serves both as the name string and as the method called, so the word typed on a line is the
// name of the interface's own operation. The returned RETURN_ID goes straight into the _var of
// Called, which frees it.
#define COMMON_NOARG(op)                                                                                          \
  {                                                                                                               \
#op, Interface::common, {}, "", [](Common c, Middle, const Args&) { return Called{needCommon(c)->op(), ""}; } \
  }
// The same on the Middle interface. The Common reference is ignored, so it may be nil here.
#define MIDDLE_NOARG(op)                                                                                          \
  {                                                                                                               \
#op, Interface::middle, {}, "", [](Common, Middle m, const Args&) { return Called{needMiddle(m)->op(), ""}; } \
  }
// The ratio is parsed as a double, and the cast to the unsigned integer of the interface drops any
// fraction.
#define MIDDLE_RATIO(op)                                                                                      \
  {                                                                                                           \
#op, Interface::middle,                                                                                   \
        {{"ratio", Kind::ratio } }, "",                                                                       \
         [](Common, Middle m,                                                                                 \
            const Args& a) { return Called{needMiddle(m)->op(static_cast<CORBA::ULong>(a.numbers[0])), ""}; } \
  }
// The number goes out as parsed; no unit is converted on the way.
#define MIDDLE_TIME(op)                                                                              \
  {                                                                                                  \
#op, Interface::middle,                                                                          \
        {{"time", Kind::number } }, "",                                                              \
         [](Common, Middle m, const Args& a) { return Called{needMiddle(m)->op(a.numbers[0]), ""}; } \
  }
// The sequence is a temporary that lives until the call has returned, which is as long as an in
// parameter is needed.
#define MIDDLE_JOINTS(op)                                                                                      \
  {                                                                                                            \
#op, Interface::middle,                                                                                    \
        {{"joints", Kind::list } }, "",                                                                        \
         [](Common, Middle m, const Args& a) { return Called{needMiddle(m)->op(toJointPos(a.lists[0])), ""}; } \
  }
// A pose is one list of fourteen numbers, the matrix followed by elbow and structFlag, so a single
// word on the line fills lists[0].
#define MIDDLE_TARGET(op)                                                                                  \
  {                                                                                                        \
#op, Interface::middle,                                                                                \
        {{"target", Kind::pose } }, "",                                                                    \
         [](Common, Middle m, const Args& a) { return Called{needMiddle(m)->op(toPose(a.lists[0])), ""}; } \
  }
// Two poses fill two lists in the order of the parameters: lists[0] is the via point, lists[1] the
// end point. Reordering the parameters without the indexes would exchange the two points of the
// arc.
#define MIDDLE_CIRCLE(op)                                                                                     \
  {                                                                                                           \
#op, Interface::middle,                                                                                   \
        {{"viaPoint", Kind::pose }, {"endPoint", Kind::pose } }, "",                                          \
          [](Common, Middle m,                                                                                \
             const Args& a) { return Called{needMiddle(m)->op(toPose(a.lists[0]), toPose(a.lists[1])), ""}; } \
  }
// toMatrix writes all three rows of four, which is why the local matrix needs no initial value.
#define MIDDLE_OFFSET(op)                                                                                             \
  {                                                                                                                   \
#op, Interface::middle, {{"offset", Kind::matrix}}, "", [](Common, Middle m, const Args& a) {                       \
     HgMatrix mx;                                                                                                      \
     toMatrix(a.lists[0], mx);                                                                                         \
     return Called{needMiddle(m)->op(mx), ""};                                                                         \
   } \
  }

}  // namespace

const std::vector<Operation>& operations() {
  // Built on the first call and kept until the program ends, so the pointers from findOperation
  // and the references from parseLine stay valid. The order of the entries is also the order in
  // which help texts and model listings print them.
  static const std::vector<Operation> table = {
      // ManipulatorCommonInterface_Common
      COMMON_NOARG(clearAlarms),
      {"getActiveAlarm",
       Interface::common,
       {},
       "alarms",
       [](Common c, Middle, const Args&) {
         // The call allocates the sequence and the _var takes it over, so it is freed when the
         // lambda ends, also when an exception leaves it.
         AlarmSeq_var alarms;
         // The outputs start out empty and are filled in a second step, since `alarms` holds
         // nothing to print until the call has returned.
         Called r{needCommon(c)->getActiveAlarm(alarms.out()), ""};
         r.outputs = "  alarms = " + std::to_string(alarms->length()) + " alarm(s)\n";
         for (CORBA::ULong i = 0; i < alarms->length(); ++i) {
           // The index counts from 0. The description is decoded from Shift_JIS like the comment
           // of a result.
           r.outputs += "    [" + std::to_string(i) + "] code " + std::to_string(alarms[i].code) + " " +
                        alarmTypeName(alarms[i].type) + " \"" +
                        component::sjisToUtf8(static_cast<const char*>(alarms[i].description)) + "\"\n";
         }
         return r;
       }},
      {"getFeedbackPosJoint",
       Interface::common,
       {},
       "position",
       [](Common c, Middle, const Args&) {
         // A sequence has variable length, so it is received through out() into an owning _var;
         // in() then lends it to seqText for reading.
         JointPos_var p;
         Called r{needCommon(c)->getFeedbackPosJoint(p.out()), ""};
         r.outputs = "  position = " + seqText(p.in()) + "\n";
         return r;
       }},
      {"getManipInfo",
       Interface::common,
       {},
       "info",
       [](Common c, Middle, const Args&) {
         // A struct with string members counts as variable-length in the C++ mapping, so it too
         // comes back allocated and needs a _var.
         ManipInfo_var info;
         Called r{needCommon(c)->getManipInfo(info.out()), ""};
         // Only the maker's text is decoded from Shift_JIS; `type` is printed with the bytes it
         // arrived in.
         r.outputs = "  manufactur = \"" + component::sjisToUtf8(static_cast<const char*>(info->manufactur)) +
                     "\"\n  type = \"" + std::string(info->type) + "\"\n  axisNum = " + std::to_string(info->axisNum) +
                     "\n  cmdCycle = " + std::to_string(info->cmdCycle) +
                     "\n  isGripper = " + (info->isGripper ? "true" : "false") + "\n";
         return r;
       }},
      {"getSoftLimitJoint",
       Interface::common,
       {},
       "limits",
       [](Common c, Middle, const Args&) {
         LimitSeq_var l;
         Called r{needCommon(c)->getSoftLimitJoint(l.out()), ""};
         r.outputs = "  limits = [";
         for (CORBA::ULong i = 0; i < l->length(); ++i) {
           // The separator goes in front of every limit but the first, so an empty sequence prints
           // as "limits = []".
           r.outputs += (i ? ", " : "") + limitText(l[i]);
         }
         r.outputs += "]\n";
         return r;
       }},
      {"getState",
       Interface::common,
       {},
       "state",
       [](Common c, Middle, const Args&) {
         // A plain integer is written in place, so there is nothing to own or free.
         CORBA::ULong s = 0;
         Called r{needCommon(c)->getState(s), ""};
         r.outputs = "  state = " + stateText(s) + "\n";
         return r;
       }},
      COMMON_NOARG(servoOFF),
      COMMON_NOARG(servoON),
      {"setSoftLimitJoint",
       Interface::common,
       {{"limits", Kind::limits}},
       "",
       [](Common c, Middle, const Args& a) {
         // The numbers are taken in pairs: 170, -170, 90, -90 become two limits, the first with
         // upper 170 and lower -170.
         return Called{needCommon(c)->setSoftLimitJoint(toLimitSeq(a.lists[0])), ""};
       }},
      // ManipulatorCommonInterface_Middle
      MIDDLE_NOARG(closeGripper),
      {"getBaseOffset",
       Interface::middle,
       {},
       "offset",
       [](Common, Middle m, const Args&) {
         // A matrix has a fixed size, so the storage is supplied here and the call fills it; no
         // _var is involved.
         HgMatrix mx = {};
         Called r{needMiddle(m)->getBaseOffset(mx), ""};
         r.outputs = "  offset =\n" + matrixText(mx, "    ");
         return r;
       }},
      {"getFeedbackPosCartesian",
       Interface::middle,
       {},
       "position",
       [](Common, Middle m, const Args&) {
         CarPosWithElbow p = {};
         Called r{needMiddle(m)->getFeedbackPosCartesian(p), ""};
         // The parts are printed in the order toPose reads them: matrix, elbow, structFlag.
         r.outputs = "  position.carPos =\n" + matrixText(p.carPos, "    ") + "  position.elbow = " + num(p.elbow) +
                     "\n  position.structFlag = " + std::to_string(p.structFlag) + "\n";
         return r;
       }},
      {"getMaxSpeedCartesian",
       Interface::middle,
       {},
       "speed",
       [](Common, Middle m, const Args&) {
         CartesianSpeed s = {};
         Called r{needMiddle(m)->getMaxSpeedCartesian(s), ""};
         // Translation comes first, as in the argument of setMaxSpeedCartesian, so the printed
         // pair can be compared with one that was set.
         r.outputs = "  speed = " + num(s.translation) + "," + num(s.rotation) + "\n";
         return r;
       }},
      {"getMaxSpeedJoint",
       Interface::middle,
       {},
       "speeds",
       [](Common, Middle m, const Args&) {
         // Unlike the Cartesian speed, a fixed pair, this is a sequence whose length the service
         // decides, hence the _var.
         DoubleSeq_var s;
         Called r{needMiddle(m)->getMaxSpeedJoint(s.out()), ""};
         r.outputs = "  speeds = " + seqText(s.in()) + "\n";
         return r;
       }},
      {"getMinAccelTimeCartesian",
       Interface::middle,
       {},
       "time",
       [](Common, Middle m, const Args&) {
         CORBA::Double t = 0;
         Called r{needMiddle(m)->getMinAccelTimeCartesian(t), ""};
         r.outputs = "  time = " + num(t) + "\n";
         return r;
       }},
      {"getMinAccelTimeJoint",
       Interface::middle,
       {},
       "time",
       [](Common, Middle m, const Args&) {
         CORBA::Double t = 0;
         Called r{needMiddle(m)->getMinAccelTimeJoint(t), ""};
         r.outputs = "  time = " + num(t) + "\n";
         return r;
       }},
      {"getSoftLimitCartesian",
       Interface::middle,
       {},
       "limitX limitY limitZ",
       [](Common, Middle m, const Args&) {
         // The three axes are separate out parameters, not a sequence, and are passed in the order
         // X, Y, Z that setSoftLimitCartesian uses as well.
         LimitValue x = {}, y = {}, z = {};
         Called r{needMiddle(m)->getSoftLimitCartesian(x, y, z), ""};
         r.outputs =
             "  limitX = " + limitText(x) + "\n  limitY = " + limitText(y) + "\n  limitZ = " + limitText(z) + "\n";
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
      {"setMaxSpeedCartesian",
       Interface::middle,
       {{"speed", Kind::speed}},
       "",
       [](Common, Middle m, const Args& a) {
         return Called{needMiddle(m)->setMaxSpeedCartesian(toSpeed(a.lists[0])), ""};
       }},
      {"setMaxSpeedJoint",
       Interface::middle,
       {{"speeds", Kind::list}},
       "",
       [](Common, Middle m, const Args& a) {
         // The list goes out at the length it was parsed with; comparing it with the model's speed
         // count is the task of checkCounts, which callOperation does not run.
         return Called{needMiddle(m)->setMaxSpeedJoint(toDoubleSeq(a.lists[0])), ""};
       }},
      MIDDLE_TIME(setMinAccelTimeCartesian),
      MIDDLE_TIME(setMinAccelTimeJoint),
      {"setSoftLimitCartesian",
       Interface::middle,
       {{"limitX", Kind::limit}, {"limitY", Kind::limit}, {"limitZ", Kind::limit}},
       "",
       [](Common, Middle m, const Args& a) {
         // Each limit is a list of its own holding upper, then lower, so the indexes 0, 1 and 2
         // follow the parameter order X, Y, Z.
         return Called{
             needMiddle(m)->setSoftLimitCartesian(toLimit(a.lists[0]), toLimit(a.lists[1]), toLimit(a.lists[2])), ""};
       }},
      MIDDLE_RATIO(setSpeedCartesian),
      MIDDLE_RATIO(setSpeedJoint),
      MIDDLE_CIRCLE(moveCircularCartesianAbs),
      MIDDLE_CIRCLE(moveCircularCartesianRel),
      MIDDLE_JOINTS(setHome),
      {"getHome",
       Interface::middle,
       {},
       "joints",
       [](Common, Middle m, const Args&) {
         // Returns the same type that setHome sends, a joint sequence, here owned by the _var.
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
    // Compares the text, not the pointers, and is case-sensitive. The result points into the
    // static table, so the caller must not free it.
    if (name == op.name) {
      return &op;
    }
  }
  return nullptr;
}

std::optional<Interface> interfaceOf(const std::string& name) {
  // "wait" has no table entry, so it must be answered before the lookup, which would report it as
  // unknown.
  if (name == kWait) {
    return Interface::common;
  }
  const Operation* op = findOperation(name);
  if (!op) {
    return std::nullopt;
  }
  return op->interface;
}

std::vector<std::string> operationNames() {
  std::vector<std::string> names;
  for (const Operation& op : operations()) {
    names.push_back(op.name);
  }
  // Added by hand for the same reason. parseLine draws its suggestions from this list, so a
  // misspelt "wait" is compared with the right word too.
  names.push_back(kWait);
  return names;
}

// "wait" is not counted, so this is one less than the size of operationNames().
int operationCount() { return static_cast<int>(operations().size()); }

}  // namespace corvena::opcall
