// Program files: the whole-text check, the run loop and its summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "OperationHelp.h"
#include "Program.h"
#include "corvena/testsupport/ScriptedArm.h"

using namespace tessmark;

namespace {

// Tests the program logic without a manager or a running component. checkProgram turns a text into
// numbered lines or a list of errors, runProgram hands the lines one by one to a step function and
// fills a report, and summaryLine words that report. The loop is tested with a fake step, so it
// needs no ORB; callLine, the real step, is tried with nil references, a scripted arm and an
// address where nobody listens. The helper below reduces lines to their numbers for comparison.
std::vector<int> numbers(const std::vector<ProgramLine>& lines) {
  std::vector<int> n;
  for (const ProgramLine& l : lines) {
    n.push_back(l.number);
  }
  return n;
}

}  // namespace

TEST(CheckProgram, KeepsOperationLinesWithTheirNumbers) {
  // The text mixes a CR LF ending, an empty line, a line of blanks and a last line without a
  // newline. Skipped lines still count, so the operations are numbered 2, 5 and 6.
  const CheckedProgram p = checkProgram(
      "# a program\n"
      "servoON\r\n"
      "\n"
      "   \t\n"
      "movePTPJointAbs 10,20,30,0,45,30   # first pose\n"
      "getFeedbackPosJoint");
  // The message is evaluated only when the check fails, so errors[0] is not touched while the list
  // is empty.
  ASSERT_TRUE(p.ok()) << p.errors[0];
  EXPECT_EQ(numbers(p.lines), (std::vector<int>{2, 5, 6}));
  // The line is kept as written, trailing comment included; whatever runs it later has to cope
  // with the comment.
  EXPECT_EQ(p.lines[1].text, "movePTPJointAbs 10,20,30,0,45,30   # first pose");
  // Runs parallel to the lines, one entry each. The activation can thus name the first line that
  // needs an unconnected port.
  EXPECT_EQ(p.interfaces, (std::vector<Interface>{Interface::common, Interface::middle, Interface::common}));
  EXPECT_TRUE(p.needsCommon);
  EXPECT_TRUE(p.needsMiddle);
}

// A program without operations is valid, not an error, and asks for no connection at all.
TEST(CheckProgram, EmptyTextHasNoLinesAndNeedsNoPort) {
  for (const char* text : {"", "\n\n", "# only a comment\n  # another\n"}) {
    const CheckedProgram p = checkProgram(text);
    EXPECT_TRUE(p.ok());
    EXPECT_TRUE(p.lines.empty());
    EXPECT_FALSE(p.needsCommon);
    EXPECT_FALSE(p.needsMiddle);
  }
}

TEST(CheckProgram, ReportsEveryBadLineWithItsNumber) {
  const CheckedProgram p = checkProgram(
      "servoON\n"
      "flyAway 1\n"  // unknown operation
      "\n"
      "servoON 5\n"                // too many arguments
      "movePTPJointAbs 10,x,30\n"  // not a number
      "getFeedbackPosJoint\n");
  ASSERT_EQ(p.errors.size(), 3u);
  EXPECT_EQ(p.errors[0].rfind("line 2: ", 0), 0u) << p.errors[0];
  EXPECT_NE(p.errors[0].find("flyAway"), std::string::npos);
  EXPECT_EQ(p.errors[1].rfind("line 4: ", 0), 0u) << p.errors[1];
  EXPECT_NE(p.errors[1].find("servoON"), std::string::npos);
  EXPECT_EQ(p.errors[2].rfind("line 5: ", 0), 0u) << p.errors[2];
  // The message quotes the one list element that is no number, not the whole argument.
  EXPECT_NE(p.errors[2].find("'x'"), std::string::npos);
}

// The number of seconds may be left out or be a fraction. A negative number, a second argument and
// a capital W are errors; names are case-sensitive, but the message suggests the right spelling.
TEST(CheckProgram, WaitLinesAreCheckedWithTheRest) {
  const CheckedProgram p = checkProgram(
      "servoON\n"
      "movePTPJointAbs 10,20,30,0,45,30\n"
      "wait\n"
      "wait 2.5   # the long move\n"
      "wait -1\n"
      "wait 1 2\n"
      "Wait 3\n"
      "getFeedbackPosJoint\n");
  ASSERT_EQ(p.errors.size(), 3u);
  EXPECT_EQ(p.errors[0].rfind("line 5: wait: seconds must be 0 or more", 0), 0u) << p.errors[0];
  EXPECT_EQ(p.errors[1].rfind("line 6: wait takes at most 1 argument", 0), 0u) << p.errors[1];
  EXPECT_EQ(p.errors[2].rfind("line 7: unknown operation 'Wait' (did you mean wait?)", 0), 0u) << p.errors[2];
  // A wait asks getState: it needs the Common port even in a program of moves.
  const CheckedProgram moves = checkProgram("movePTPJointAbs 10,20,30,0,45,30\nwait 10\n");
  ASSERT_TRUE(moves.ok());
  EXPECT_EQ(moves.interfaces, (std::vector<Interface>{Interface::middle, Interface::common}));
  EXPECT_TRUE(moves.needsCommon);
}

TEST(InterfaceOf, NamesTheInterfaceOfEachOperation) {
  const struct {
    const char* line;
    Interface expected;
  } cases[] = {
      {"servoON", Interface::common},
      {"servoOFF", Interface::common},
      {"getFeedbackPosJoint", Interface::common},
      {"getManipInfo", Interface::common},
      {"movePTPJointAbs 1,2,3,4,5,6", Interface::middle},
      {"setSpeedJoint 50", Interface::middle},
      {"getHome", Interface::middle},
      {"goHome", Interface::middle},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(interfaceOf(c.line), c.expected) << c.line;
  }
  // An unknown operation throws instead of falling back to one of the two interfaces.
  EXPECT_THROW(interfaceOf("flyAway"), corvena::opcall::UsageError);
}

// Every operation of the help text, called with sample arguments of its
// kinds, belongs to the interface whose section lists it.
TEST(InterfaceOf, AgreesWithTheSectionsOfTheHelpText) {
  // Maps each kind of argument in the help text to a value of that kind. A new kind in the help
  // text needs an entry here, or the test stops at its row.
  const std::map<std::string, std::string> samples = {{"number", "1"},   {"ratio", "50"},    {"list", "1,2,3,4,5,6"},
                                                      {"limit", "1:-1"}, {"limits", "1:-1"}, {"matrix", "1,2,3"},
                                                      {"pose", "1,2,3"}, {"speed", "1,1"}};
  std::istringstream in(corvena::opcall::operationHelp());
  std::string row;
  int seen = 0;
  bool middle = false;
  // Reads the operation sections only and stops at the heading that begins with "Waiting".
  while (std::getline(in, row) && row.rfind("Waiting", 0) != 0) {
    // From this heading on, every operation belongs to the middle interface; rows before it count
    // as common.
    if (row == "ManipulatorCommonInterface_Middle:") {
      middle = true;
    }
    // Operation rows are indented by two spaces; headings and blank lines are passed over.
    if (row.rfind("  ", 0) != 0) {
      continue;
    }
    // Takes the part before the arrow: the operation's name and its arguments. A row without an
    // arrow is taken whole.
    std::istringstream words(row.substr(0, row.find("->")));
    std::string word, line;
    words >> line;
    while (words >> word) {
      // Cuts the kind out from between the colon and the last character. For a word like
      // <speed:ratio>, 13 characters with the colon at 6, it takes 5 characters from position 7:
      // ratio.
      const std::string kind = word.substr(word.find(':') + 1, word.size() - word.find(':') - 2);
      ASSERT_EQ(samples.count(kind), 1u) << row;
      line += " " + samples.at(kind);
    }
    ++seen;
    EXPECT_EQ(interfaceOf(line), middle ? Interface::middle : Interface::common) << line;
  }
  // Guards the parsing itself: if the layout of the help text changed and rows were passed over,
  // the loop would succeed without having checked them.
  EXPECT_EQ(seen, corvena::opcall::operationCount());
}

// Case does not matter and outer blanks are dropped, but a blank inside the word is not. Anything
// else, the empty text included, gives no value, so the caller can tell a bad setting from off.
TEST(ParseSwitch, AcceptsTheUsualSpellings) {
  const struct {
    const char* text;
    std::optional<bool> expected;
  } cases[] = {
      {"on", true},   {"ON", true},       {"yes", true},           {"true", true},      {"1", true},
      {" On ", true}, {"off", false},     {"OFF", false},          {"no", false},       {"False", false},
      {"0", false},   {"", std::nullopt}, {"maybe", std::nullopt}, {"2", std::nullopt}, {"o n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseSwitch(c.text), c.expected) << "'" << c.text << "'";
  }
}

namespace {

// A program of `count` lines numbered 1, 3, 5, ...; the lines named in
// `failing` fail.
struct FakeRun {
  std::vector<ProgramLine> lines;
  std::vector<int> failing;
  std::vector<int> called;
  int cancelAfter = -1;  // calls after which the run is cancelled

  // The numbers 1, 3, 5 differ from the indexes 0, 1, 2, so code that mixed up a line's number
  // with its place in the list would be caught.
  explicit FakeRun(int count, std::vector<int> fail = {}) : failing(std::move(fail)) {
    for (int i = 0; i < count; ++i) {
      lines.push_back({2 * i + 1, "op" + std::to_string(i)});
    }
  }

  // Records each call, then answers with a text that has a second line on success. Calls add up
  // over several runs, so a test uses a fresh FakeRun for each.
  RunReport run(bool stopOnError, std::ostream& out) {
    return runProgram(
        lines,
        [this](const ProgramLine& l) {
          called.push_back(l.number);
          const bool bad = std::find(failing.begin(), failing.end(), l.number) != failing.end();
          return StepResult{!bad, l.text + (bad ? ": -3 bad\n" : ": 0 ok\n  value = 1\n")};
        },
        stopOnError, [this] { return cancelAfter >= 0 && static_cast<int>(called.size()) >= cancelAfter; }, out);
  }
};

}  // namespace

TEST(RunProgram, RunsEveryLineInOrderAndPrintsEachResult) {
  FakeRun f(3);
  std::ostringstream out;
  const RunReport r = f.run(true, out);
  EXPECT_EQ(f.called, (std::vector<int>{1, 3, 5}));
  // Only the first line of a result gets the "line N: " prefix; the lines after it are printed as
  // they come.
  EXPECT_EQ(out.str(),
            "line 1: op0: 0 ok\n  value = 1\n"
            "line 3: op1: 0 ok\n  value = 1\n"
            "line 5: op2: 0 ok\n  value = 1\n");
  EXPECT_EQ(r.total, 3);
  EXPECT_EQ(r.run, 3);
  EXPECT_EQ(r.succeeded, 3);
  EXPECT_EQ(r.failed, 0);
  EXPECT_FALSE(r.stoppedByError());
  EXPECT_EQ(summaryLine("T0", r), "T0: program finished: 3 of 3 operations succeeded");
}

TEST(RunProgram, StopsAtTheFirstFailureWhenAsked) {
  FakeRun f(4, {3, 5});
  std::ostringstream out;
  const RunReport r = f.run(true, out);
  EXPECT_EQ(f.called, (std::vector<int>{1, 3}));
  EXPECT_EQ(out.str(), "line 1: op0: 0 ok\n  value = 1\nline 3: op1: -3 bad\n");
  EXPECT_EQ(r.stoppedAtLine, 3);
  EXPECT_EQ(summaryLine("T0", r), "T0: program stopped at line 3: 1 of 4 operations succeeded, 1 failed, 2 not run");
}

TEST(RunProgram, GoesOnAfterFailuresWhenNotStopping) {
  FakeRun f(4, {3, 5});
  std::ostringstream out;
  const RunReport r = f.run(false, out);
  EXPECT_EQ(f.called, (std::vector<int>{1, 3, 5, 7}));
  // Failures alone do not count as a stop; the failed lines are listed in the report instead.
  EXPECT_FALSE(r.stoppedByError());
  EXPECT_EQ(r.failedLines, (std::vector<int>{3, 5}));
  EXPECT_EQ(summaryLine("T0", r),
            "T0: program finished with errors: 2 of 4 operations succeeded, 2 failed (failed: lines 3, 5)");
}

TEST(RunProgram, ACancelledRunEndsBeforeItsNextLine) {
  FakeRun f(3);
  f.cancelAfter = 1;
  std::ostringstream out;
  const RunReport r = f.run(true, out);
  EXPECT_EQ(f.called, (std::vector<int>{1}));
  EXPECT_EQ(r.cancelledAtLine, 3);
  EXPECT_FALSE(r.stoppedByError());
  EXPECT_EQ(summaryLine("T0", r),
            "T0: program cancelled before line 3: 1 of 3 operations succeeded, 0 failed, 2 not run");
}

TEST(RunProgram, AnEmptyProgramFinishesAtOnce) {
  FakeRun f(0);
  std::ostringstream out;
  const RunReport r = f.run(true, out);
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(summaryLine("T0", r), "T0: program finished: 0 of 0 operations succeeded");
}

TEST(RunProgram, OneOperationIsSingular) {
  FakeRun f(1, {1});
  std::ostringstream out;
  const RunReport r = f.run(false, out);
  EXPECT_EQ(summaryLine("T0", r),
            "T0: program finished with errors: 0 of 1 operation succeeded, 1 failed (failed: line 1)");
}

// With a nil reference the result is a failed step whose text names the missing interface. The
// text ends in a newline because the run loop prints it unchanged.
TEST(CallLine, AMissingReferenceIsAFailureNotACall) {
  const StepResult r =
      callLine(ManipulatorCommonInterface_Common::_nil(), ManipulatorCommonInterface_Middle::_nil(), "servoON");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text.rfind("servoON: not called: ", 0), 0u) << r.text;
  EXPECT_NE(r.text.find("ManipulatorCommonInterface_Common"), std::string::npos) << r.text;
  EXPECT_EQ(r.text.back(), '\n');
}

// A timed-out wait is a failed line; one that saw the arm stop is not.
TEST(CallLine, AWaitThatTimesOutFails) {
  int argc = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
  // The scripted states decide the outcome: 3, 3, 1 lets the wait end as no longer moving, while 3
  // alone with a limit of 0 seconds times out at once.
  const struct {
    std::vector<CORBA::ULong> states;
    const char* line;
    bool ok;
    const char* text;
  } cases[] = {
      {{3, 3, 1}, "wait 30", true, "wait: 0 no longer moving after "},
      {{3}, "wait 0", false, "wait: timed out: still moving after "},
  };
  for (const auto& c : cases) {
    corvena::testsupport::ScriptedArm arm(c.states);
    ManipulatorCommonInterface_Common_var common = arm.activate(orb);
    const StepResult r = callLine(common.in(), ManipulatorCommonInterface_Middle::_nil(), c.line);
    EXPECT_EQ(r.ok, c.ok) << c.line;
    // Only the beginning is compared, since the elapsed time that follows differs from run to run.
    EXPECT_EQ(r.text.rfind(c.text, 0), 0u) << r.text;
  }
}

TEST(CallLine, AnExceptionOfTheCallIsAFailureWithItsName) {
  // A reference to an address where nothing listens: the call raises TRANSIENT.
  int argc = 0;
  CORBA::ORB_var orb = CORBA::ORB_init(argc, nullptr);
  CORBA::Object_var obj = orb->string_to_object("corbaloc::127.0.0.1:1/Nothing");
  // An unchecked narrow makes no remote call. A plain narrow might ask the server for its type and
  // raise the exception here, outside the function under test.
  ManipulatorCommonInterface_Common_var common = ManipulatorCommonInterface_Common::_unchecked_narrow(obj.in());
  ManipulatorCommonInterface_Middle_var middle = ManipulatorCommonInterface_Middle::_unchecked_narrow(obj.in());
  // One line for each interface, so the exception is caught on both paths. The text must begin
  // with the operation's name, the first word of the line.
  for (const char* line : {"servoON", "movePTPJointAbs 1,2,3,4,5,6"}) {
    const StepResult r = callLine(common.in(), middle.in(), line);
    EXPECT_FALSE(r.ok);
    const std::string op = corvena::opcall::splitWords(line)[0];
    EXPECT_EQ(r.text.rfind(op + ": call failed: CORBA system exception TRANSIENT", 0), 0u) << r.text;
  }
}
