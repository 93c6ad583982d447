// Operation lines: state names, close names, the interface of each
// operation, value counts per model, the operations each model offers, and
// wait against a scripted state sequence.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "ModelChecks.h"
#include "OperationCall.h"
#include "OperationTable.h"
#include "ResultText.h"
#include "names/CloseNames.h"
#include "corvena/testsupport/ScriptedArm.h"

namespace opcall = corvena::opcall;
using corvena::testsupport::ScriptedArm;

namespace {

// The ORB is created on the first call and shared by the tests after that. The static _var keeps
// the reference, so callers borrow the pointer and must not release it.
CORBA::ORB_ptr testOrb() {
  static CORBA::ORB_var orb = [] {
    int argc = 0;
    return CORBA::ORB_init(argc, nullptr);
  }();
  return orb.in();
}

// Runs f and returns the text of its UsageError, or "(no error)" when it returns normally. Other
// exception types pass through and fail the test, so a wrong error type cannot look like an
// expected message.
std::string usageErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const opcall::UsageError& e) {
    return e.what();
  }
  return "(no error)";
}

// The names listed in a section of modelOperations, from its heading to the next one.
std::set<std::string> section(const std::string& text, const std::string& heading) {
  std::set<std::string> names;
  std::istringstream in(text);
  std::string row;
  bool inside = false;
  while (std::getline(in, row)) {
    // A row without two leading spaces counts as a heading. That includes an empty row, which
    // therefore closes the current section.
    if (row.rfind("  ", 0) != 0) {
      inside = row.find(heading) != std::string::npos;
      continue;
    }
    if (inside) {
      std::istringstream w(row);
      std::string name;
      // The first word of a row is the operation name; its parameters are ignored.
      w >> name;
      names.insert(name);
    }
  }
  return names;
}

}  // namespace

// The number is printed in decimal, followed by the names of its bits. 0x13 is 16 + 2 + 1, so it
// prints 19, names the two low bits and shows the unnamed one as 0x10.
TEST(StateText, NamesEveryBitThatIsSet) {
  const struct {
    unsigned long state;
    const char* text;
  } cases[] = {
      {0, "0 (no bit set)"},
      {1, "1 (servo on)"},
      {3, "3 (servo on, moving)"},
      {5, "5 (servo on, alarm)"},
      {8, "8 (queue full)"},
      {15, "15 (servo on, moving, alarm, queue full)"},
      {0x13, "19 (servo on, moving, 0x10)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(opcall::stateText(c.state), c.text) << c.state;
  }
}

TEST(CloseNames, FindsCaseAndSmallSpellingSlips) {
  const auto names = opcall::operationNames();
  const struct {
    const char* word;
    std::vector<std::string> first;  // expected leading suggestions, in order; empty: none
  } cases[] = {
      {"getstate", {"getState"}},
      {"SERVOON", {"servoON"}},
      {"servoOn", {"servoON"}},
      {"movePTPJointAb", {"movePTPJointAbs"}},
      {"movePTPJiontAbs", {"movePTPJointAbs"}},  // two letters swapped
      {"getFeedbakPosJoint", {"getFeedbackPosJoint"}},
      {"wiat", {"wait"}},
      {"STOP", {"stop"}},
      {"flyAway", {}},
      {"xyz", {}},
      {"move", {}},  // a short word two edits from many names matches none
  };
  for (const auto& c : cases) {
    const auto got = corvena::names::closeNames(c.word, names);
    // An empty list in the table means that no suggestion may come back at all, not that the
    // suggestions are left unchecked.
    if (c.first.empty()) {
      EXPECT_TRUE(got.empty()) << c.word << " -> " << (got.empty() ? "" : got[0]);
      continue;
    }
    // Stops the test before got[i] could read past the end of a shorter result.
    ASSERT_GE(got.size(), c.first.size()) << c.word;
    for (std::size_t i = 0; i < c.first.size(); ++i) {
      EXPECT_EQ(got[i], c.first[i]) << c.word;
    }
    // More suggestions than the table lists are allowed, up to three in total; only the leading
    // ones are fixed.
    EXPECT_LE(got.size(), 3u);
  }
  EXPECT_TRUE(corvena::names::closeNames("getState", names).empty()) << "an exact name needs no suggestion";
}

// The text starts with a space because it is appended straight to a message, as in "unknown
// operation 'getstate' (did you mean getState?)". No names give an empty text, so the message
// stays as it was.
TEST(DidYouMean, OffersTheNamesInOneSentence) {
  const struct {
    std::vector<std::string> names;
    const char* text;
  } cases[] = {
      {{}, ""},
      {{"getState"}, " (did you mean getState?)"},
      {{"goHome", "getHome"}, " (did you mean goHome or getHome?)"},
      {{"stop", "servoON", "setHome"}, " (did you mean stop, servoON or setHome?)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(corvena::names::didYouMean(c.names), c.text) << c.names.size();
  }
}

// Every operation, called with sample arguments and no references, stops at
// the reference of the interface the table gives it; the interfaces hold the
// 9 and 35 operations of their definitions.
TEST(InterfaceOf, TheTableAgreesWithTheReferenceEachCallNeeds) {
  // One word that parses for each kind of parameter. A parameter of a kind missing here makes at()
  // throw, so a new kind needs a sample as well.
  const std::map<opcall::Kind, std::string> samples = {
      {opcall::Kind::number, "1"},   {opcall::Kind::ratio, "50"},    {opcall::Kind::list, "1,2,3,4,5,6"},
      {opcall::Kind::limit, "1:-1"}, {opcall::Kind::limits, "1:-1"}, {opcall::Kind::matrix, "1,2,3"},
      {opcall::Kind::pose, "1,2,3"}, {opcall::Kind::speed, "1,1"}};
  std::map<opcall::Interface, int> counts;
  for (const opcall::Operation& op : opcall::operations()) {
    const auto iface = opcall::interfaceOf(op.name);
    ASSERT_TRUE(iface.has_value()) << op.name;
    EXPECT_EQ(*iface, op.interface) << op.name;
    ++counts[*iface];
    std::string line = op.name;
    // Builds a line with one sample word per parameter, so that argument parsing succeeds and the
    // call gets as far as asking for its reference.
    for (const opcall::Param& p : op.params) {
      line += " " + samples.at(p.kind);
    }
    const std::string e = usageErrorOf([&] {
      // Both references are nil, so nothing can be called. The message names the interface that
      // the call asked for first, which is compared with the one in the table.
      opcall::callOperation(ManipulatorCommonInterface_Common::_nil(), ManipulatorCommonInterface_Middle::_nil(), line);
    });
    EXPECT_EQ(e, std::string("no ") + opcall::interfaceName(*iface) + " reference") << line;
  }
  // These totals must change together with the operation table. The wait line is not among them,
  // since the loop covers operations() and wait is asked for separately below.
  EXPECT_EQ(counts[opcall::Interface::common], 9);
  EXPECT_EQ(counts[opcall::Interface::middle], 35);
  EXPECT_EQ(opcall::interfaceOf("wait"), opcall::Interface::common) << "wait calls getState";
  // Lookup is exact: a different case or an empty name gives no interface.
  for (const char* unknown : {"flyAway", "getstate", "", "Wait"}) {
    EXPECT_FALSE(opcall::interfaceOf(unknown).has_value()) << unknown;
  }
}

// The expected texts are fragments, so a message may go on after them, as the wait message does
// with its usage. With no close name, the hint points to --help instead.
TEST(CheckLine, AnUnknownOperationSuggestsTheCloseOne) {
  const struct {
    const char* line;
    const char* message;
  } cases[] = {
      {"getstate", "unknown operation 'getstate' (did you mean getState?)"},
      {"goHOME", "unknown operation 'goHOME' (did you mean goHome or getHome?)"},
      {"flyAway 1", "unknown operation 'flyAway' (see --help)"},
      {"wait 1 2", "wait takes at most 1 argument"},
      {"wait -1", "wait: seconds must be 0 or more"},
      {"wait soon", "'soon' is not a number"},
  };
  for (const auto& c : cases) {
    const std::string e = usageErrorOf([&] { opcall::checkLine(c.line); });
    EXPECT_NE(e.find(c.message), std::string::npos) << c.line << ": " << e;
  }
  // The last line has a trailing comment, which must not count as words: after it is dropped,
  // "wait" and "10" remain and the limit of one argument holds.
  for (const char* ok : {"wait", "wait 0", "wait 2.5", "wait 10   # long move"}) {
    EXPECT_NO_THROW(opcall::checkLine(ok)) << ok;
  }
}

// Too few values are an error, while too many are accepted with a note. On four axes, 3 joint
// values are refused and 5 give a note that the first 4 are used. The speeds of setMaxSpeedJoint
// follow a count of their own: 5 on the same model.
TEST(CheckCounts, SaysHowManyValuesTheModelNeeds) {
  const struct {
    const char* type;
    const char* line;
    const char* error;  // nullptr: no error
    const char* note;   // "" : no note
  } cases[] = {
      {"CorvenaRTC_6Axes", "movePTPJointAbs 1,2", "movePTPJointAbs needs 6 joint values for CorvenaRTC_6Axes, got 2",
       ""},
      {"CorvenaRTC_6Axes", "movePTPJointRel []", "needs 6 joint values for CorvenaRTC_6Axes, got 0", ""},
      {"CorvenaRTC_6Axes", "movePTPJointAbs 1,2,3,4,5,6", nullptr, ""},
      {"CorvenaRTC_4Axes", "setHome 1,2,3", "setHome needs 4 joint values for CorvenaRTC_4Axes, got 3", ""},
      {"CorvenaRTC_4Axes", "movePTPJointAbs 1,2,3,4,5", nullptr,
       "movePTPJointAbs: CorvenaRTC_4Axes uses the first 4 of the 5 joint values"},
      {"CorvenaRTC_4Axes", "setMaxSpeedJoint 1,2,3,4", "setMaxSpeedJoint needs 5 speeds for CorvenaRTC_4Axes, got 4",
       ""},
      {"CorvenaRTC_2Axes", "setSoftLimitJoint 1:-1", "setSoftLimitJoint needs 2 limits for CorvenaRTC_2Axes, got 1",
       ""},
      {"CorvenaRTC_1Axis", "setSoftLimitJoint 1:-1", nullptr, ""},
      {"CorvenaRTC_1Axis", "movePTPJointAbs 1,2", nullptr, "uses the first 1 of the 2 joint values"},
      // Operations without a model-sized list, and unknown types, are not checked.
      {"CorvenaRTC_6Axes", "setSpeedJoint 50", nullptr, ""},
      {"CorvenaRTC_6Axes", "wait 3", nullptr, ""},
      {"SomeOtherArm", "movePTPJointAbs 1", nullptr, ""},
  };
  for (const auto& c : cases) {
    std::string note;
    // The note is set only if checkCounts returns; after an error it stays empty and is not looked
    // at.
    const std::string e = usageErrorOf([&] { note = opcall::checkCounts(c.line, c.type); });
    if (c.error) {
      EXPECT_NE(e.find(c.error), std::string::npos) << c.type << " " << c.line << ": " << e;
    } else {
      EXPECT_EQ(e, "(no error)") << c.type << " " << c.line;
      EXPECT_NE(note.find(c.note), std::string::npos) << c.type << " " << c.line << ": " << note;
      // The search above finds an empty expected text in whatever note there is, so this
      // comparison is what catches a note where none belongs.
      EXPECT_EQ(note.empty(), std::string(c.note).empty()) << c.type << " " << c.line << ": " << note;
    }
  }
}

TEST(ModelOperations, ListsWhatEachModelOffersAndRefuses) {
  const std::set<std::string> single = {"moveLinearCartesianAbs", "moveLinearCartesianRel", "movePTPCartesianAbs",
                                        "movePTPCartesianRel"};
  // The one-axis model refuses the circular moves on top of the four that the two-axis model
  // refuses, so its set is built from the smaller one.
  std::set<std::string> singleAndCircle = single;
  singleAndCircle.insert({"moveCircularCartesianAbs", "moveCircularCartesianRel"});
  const struct {
    const char* type;
    const char* heading;
    const char* jointList;
    std::set<std::string> refused;
  } cases[] = {
      {"CorvenaRTC_6Axes", "RV-3SD, 6 axes", "movePTPJointAbs <joints:list of 6>", {}},
      {"CorvenaRTC_4Axes", "HS-4535G, 4 axes", "setMaxSpeedJoint <speeds:list of 5>", {}},
      {"CorvenaRTC_2Axes", "2 axes", "setSoftLimitJoint <limits:limits of 2>", single},
      {"CorvenaRTC_1Axis", "T412BK-200, 1 axis", "setHome <joints:list of 1>", singleAndCircle},
  };
  for (const auto& c : cases) {
    const std::string text = opcall::modelOperations(c.type);
    EXPECT_NE(text.find(c.heading), std::string::npos) << text;
    EXPECT_NE(text.find(c.jointList), std::string::npos) << text;
    // The two headings cannot be mixed up: "Not offered" does not contain "offers", and the search
    // is case-sensitive, so "Also not offered in live mode" does not match "Not offered".
    const auto offered = section(text, "offers");
    EXPECT_EQ(section(text, "Not offered"), c.refused) << c.type;
    // The extra 1 is the wait line. With 44 operations, a model that refuses 4 has to list 41 as
    // offered; an operation missing from both lists or present in both breaks the sum.
    EXPECT_EQ(offered.size() + c.refused.size(), static_cast<std::size_t>(opcall::operationCount()) + 1)
        << c.type << ": every operation and wait, in one of the two lists";
    EXPECT_EQ(offered.count("wait"), 1u);
    // The sentence must appear exactly when nothing is refused; comparing the two truth values
    // checks both directions.
    EXPECT_EQ(c.refused.empty(), text.find("Every operation is offered.") != std::string::npos) << text;
    // Only a model without any Cartesian motion loses the Cartesian speeds in live mode.
    EXPECT_EQ(
        c.refused == singleAndCircle,
        text.find("Also not offered in live mode (-6): setMaxSpeedCartesian, setSpeedCartesian\n") != std::string::npos)
        << text;
  }
  // An unknown type is an error here, whereas checkCounts lets one pass without checking.
  EXPECT_NE(usageErrorOf([] { opcall::modelOperations("CorvenaRTC_7Axes"); }).find("unknown component type"),
            std::string::npos);
}

// State 5 is 4 + 1, the alarm and servo bits. The whole text is compared, so the layout of the
// state line is fixed as well.
TEST(StateOperation, PrintsTheNamesOfTheBits) {
  ScriptedArm arm({5});
  ManipulatorCommonInterface_Common_var ref = arm.activate(testOrb());
  const auto r = opcall::callOperation(ref, ManipulatorCommonInterface_Middle::_nil(), "getState");
  EXPECT_EQ(r.text, "getState: 0 ok\n  state = 5 (servo on, alarm)\n");
}

// The script 3, 3, 3, 1 has the moving bit (2) set three times and then clear, so four calls are
// made. In 7, 7, 5 the last state still carries the alarm bit, which does not keep the wait going.
TEST(Wait, PollsUntilTheMovingBitIsClear) {
  const struct {
    std::vector<CORBA::ULong> states;
    const char* line;
    // -1 marks a case whose number of calls depends on timing; it is then only required to poll at
    // least twice.
    int calls;  // getState calls made
    bool timedOut;
    const char* text;   // the start of the printed result
    const char* state;  // the state line
  } cases[] = {
      {{3, 3, 3, 1}, "wait", 4, false, "wait: 0 no longer moving after ", "  state = 1 (servo on)\n"},
      {{0}, "wait 5", 1, false, "wait: 0 no longer moving after ", "  state = 0 (no bit set)\n"},
      {{7, 7, 5}, "wait 30", 3, false, "wait: 0 no longer moving after ", "  state = 5 (servo on, alarm)\n"},
      // Still moving at the limit; "wait 0" asks exactly once.
      {{3}, "wait 0", 1, true, "wait: timed out: still moving after ", "  state = 3 (servo on, moving)\n"},
      {{11},
       "wait 0.1",
       -1,
       true,
       "wait: timed out: still moving after ",
       "  state = 11 (servo on, moving, queue full)\n"},
  };
  for (const auto& c : cases) {
    ScriptedArm arm(c.states);
    ManipulatorCommonInterface_Common_var ref = arm.activate(testOrb());
    const auto r = opcall::callOperation(ref, ManipulatorCommonInterface_Middle::_nil(), c.line);
    EXPECT_EQ(r.operation, "wait");
    // The id is 0 after a timeout too, because getState itself succeeded; timedOut is what tells
    // the two endings apart.
    EXPECT_EQ(r.id, 0) << c.line;
    EXPECT_EQ(r.timedOut, c.timedOut) << c.line;
    // Only the start is compared, since the seconds printed after it differ from run to run.
    EXPECT_EQ(r.text.rfind(c.text, 0), 0u) << c.line << ": " << r.text;
    EXPECT_NE(r.text.find(c.state), std::string::npos) << c.line << ": " << r.text;
    if (c.calls >= 0) {
      EXPECT_EQ(arm.calls(), c.calls) << c.line;
    } else {
      EXPECT_GE(arm.calls(), 2) << c.line << ": polled more than once before the limit";
    }
  }
}

// The state has the moving bit set, but the id is looked at first: -2 ends the wait at the first
// poll, long before the 30 seconds, and does not count as a timeout.
TEST(Wait, AStateErrorEndsTheWaitWithItsId) {
  ScriptedArm arm({3}, -2);
  ManipulatorCommonInterface_Common_var ref = arm.activate(testOrb());
  const auto r = opcall::callOperation(ref, ManipulatorCommonInterface_Middle::_nil(), "wait 30");
  EXPECT_EQ(r.id, -2);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.text.rfind("wait: -2 not ready (getState after ", 0), 0u) << r.text;
  EXPECT_EQ(arm.calls(), 1);
}

// The nil reference is reported before any polling, and the message has to name the interface that
// is needed.
TEST(Wait, NeedsTheCommonInterface) {
  const std::string e = usageErrorOf([] {
    opcall::callOperation(ManipulatorCommonInterface_Common::_nil(), ManipulatorCommonInterface_Middle::_nil(),
                          "wait 1");
  });
  EXPECT_NE(e.find("ManipulatorCommonInterface_Common"), std::string::npos) << e;
}
