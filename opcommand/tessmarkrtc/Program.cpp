/*
 * Checks and runs a text of manipulator operations line by line. checkProgram sorts a text into
 * lines, errors and needed interfaces without calling anything; runProgram then takes the lines
 * through a step function, and callLine can serve as that step by turning one operation and its
 * exceptions into a StepResult. The RunReport that comes out is what summaryLine puts into words.
 * The line syntax and the calls themselves come from corvena::opcall, and no state is kept here
 * between calls.
 */
#include "Program.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>

#include "OperationCall.h"

namespace tessmark {

namespace opcall = corvena::opcall;

namespace {

std::string operationName(const std::string& line) {
  const auto words = opcall::splitWords(line);
  return words.empty() ? std::string() : words[0];
}

std::string plural(int n, const char* word) { return std::to_string(n) + " " + word + (n == 1 ? "" : "s"); }

}  // namespace

Interface interfaceOf(const std::string& line) {
  // Throws UsageError for a bad line, so the dereference below is reached just for a line that
  // passed the check.
  opcall::checkLine(line);
  return *opcall::interfaceOf(operationName(line));
}

CheckedProgram checkProgram(const std::string& text) {
  CheckedProgram p;
  p.lines = opcall::programLines(text);
  for (const ProgramLine& line : p.lines) {
    try {
      opcall::checkLine(line.text);
      const Interface i = *opcall::interfaceOf(operationName(line.text));
      p.interfaces.push_back(i);
      (i == Interface::common ? p.needsCommon : p.needsMiddle) = true;
    } catch (const opcall::UsageError& e) {
      p.errors.push_back("line " + std::to_string(line.number) + ": " + e.what());
      // Placeholder that keeps interfaces as long as lines, so that an index means the same line
      // in both. The needs flags stay untouched.
      p.interfaces.push_back(Interface::common);
    }
  }
  return p;
}

std::optional<bool> parseSwitch(const std::string& value) {
  const auto b = value.find_first_not_of(" \t");
  const auto e = value.find_last_not_of(" \t");
  std::string v;
  // A blank value leaves v empty and ends at nullopt.
  if (b != std::string::npos) {
    for (char c : value.substr(b, e - b + 1)) {
      v.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
  }
  if (v == "on" || v == "yes" || v == "true" || v == "1") {
    return true;
  }
  if (v == "off" || v == "no" || v == "false" || v == "0") {
    return false;
  }
  return std::nullopt;
}

std::optional<double> parseSeconds(const std::string& value) {
  char* end = nullptr;
  const double v = std::strtod(value.c_str(), &end);
  while (end && (*end == ' ' || *end == '\t')) {
    ++end;
  }
  // "10 " gives 10, while "10s" leaves text after the number and is refused. Writing !(v > 0)
  // instead of v <= 0 also refuses NaN.
  if (value.empty() || end == value.c_str() || *end != '\0' || !(v > 0) || v > opcall::kMaxCallSeconds) {
    return std::nullopt;
  }
  return v;
}

StepResult callLine(ManipulatorCommonInterface_Common_ptr common, ManipulatorCommonInterface_Middle_ptr middle,
                    const std::string& line, const CallLimits& limits) {
  StepResult r;
  const std::string op = operationName(line);
  try {
    opcall::OperationResult result = opcall::callOperation(common, middle, line, &limits);
    r.ok = result.id == 0 && !result.timedOut;
    r.text = result.text;
  } catch (const opcall::UsageError& e) {
    r.text = op + ": not called: " + e.what() + "\n";
  } catch (const CORBA::SystemException& e) {
    // A timeout gets its own message, which names the parameter to change: move_timeout for an
    // operation that moves the arm, call_timeout otherwise.
    if (opcall::timedOut(e)) {
      r.text = op + ": " + opcall::noAnswerText("the manipulator component", op, limits) + "; parameter " +
               (opcall::movesTheArm(op) ? "move_timeout" : "call_timeout") + " sets the limit\n";
      return r;
    }
    std::ostringstream s;
    s << op << ": call failed: CORBA system exception " << e._name() << " (minor 0x" << std::hex << e.minor() << ")\n";
    r.text = s.str();
  } catch (const CORBA::Exception& e) {
    r.text = op + ": call failed: CORBA exception " + e._name() + "\n";
  } catch (const std::exception& e) {
    r.text = op + ": call failed: " + e.what() + "\n";
  }
  return r;
}

RunReport runProgram(const std::vector<ProgramLine>& lines, const std::function<StepResult(const ProgramLine&)>& step,
                     bool stopOnError, const std::function<bool()>& cancelled, std::ostream& out) {
  RunReport report;
  report.total = static_cast<int>(lines.size());
  for (const ProgramLine& line : lines) {
    // Asked before the step, so a cancellation lets the operation in progress finish and records
    // the first line not run.
    if (cancelled && cancelled()) {
      report.cancelledAtLine = line.number;
      break;
    }
    StepResult r = step(line);
    ++report.run;
    out << "line " << line.number << ": " << r.text;
    if (r.text.empty() || r.text.back() != '\n') {
      out << '\n';
    }
    // Shows this result before the next operation, which may take long.
    out.flush();
    if (r.ok) {
      ++report.succeeded;
      continue;
    }
    ++report.failed;
    report.failedLines.push_back(line.number);
    if (stopOnError) {
      // Set even when the failure is on the last line, so stoppedByError() then holds with nothing
      // left to run.
      report.stoppedAtLine = line.number;
      break;
    }
  }
  return report;
}

std::string summaryLine(const std::string& who, const RunReport& r) {
  std::ostringstream s;
  s << who << ": program ";
  const int notRun = r.total - r.run;
  if (r.stoppedByError()) {
    s << "stopped at line " << r.stoppedAtLine << ": ";
  } else if (r.cancelledAtLine != 0) {
    s << "cancelled before line " << r.cancelledAtLine << ": ";
  } else if (r.failed > 0) {
    s << "finished with errors: ";
  } else {
    s << "finished: ";
  }
  s << r.succeeded << " of " << plural(r.total, "operation") << " succeeded";
  if (r.failed > 0 || notRun > 0) {
    s << ", " << r.failed << " failed";
  }
  if (notRun > 0) {
    s << ", " << notRun << " not run";
  }
  if (!r.failedLines.empty() && !r.stoppedByError()) {
    s << " (failed: line" << (r.failedLines.size() == 1 ? "" : "s");
    for (std::size_t i = 0; i < r.failedLines.size(); ++i) {
      s << (i == 0 ? " " : ", ") << r.failedLines[i];
    }
    s << ")";
  }
  return s.str();
}

}  // namespace tessmark
