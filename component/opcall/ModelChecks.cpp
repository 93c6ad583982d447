/*
 * Compares operation lines with the description of a component type's model. checkCounts and
 * modelOperations look the model up by type name and share the rules for operations whose list
 * length depends on the model; modelOperations also uses a table of the moves a model may lack. An
 * unknown type passes checkCounts without a word but makes modelOperations throw with the list of
 * known types.
 */
#include "ModelChecks.h"

#include <link/CommandCodes.h>

#include <map>
#include <sstream>
#include <utility>

#include "ModelDescription.h"
#include "OperationCall.h"
#include "OperationHelp.h"
#include "ProgramLines.h"
#include "Texts.h"
#include "WaitLoop.h"

namespace corvena::opcall {

namespace {

// A list argument whose length the model fixes.
struct CountRule {
  const char* operation;
  const char* what;  // the values, as the message names them
  bool pairs;        // limits: two numbers per value
  bool speeds;       // the model's speed count, else its joint count
};

// Each operation named here has exactly one parameter, a list, which is why checkCounts can look
// at lists[0] alone. A new rule has to keep to that.
const CountRule kCountRules[] = {
    {"movePTPJointAbs", "joint values", false, false}, {"movePTPJointRel", "joint values", false, false},
    {"setHome", "joint values", false, false},         {"setSoftLimitJoint", "limits", true, false},
    {"setMaxSpeedJoint", "speeds", false, true},
};

const CountRule* countRule(const std::string& name) {
  for (const CountRule& r : kCountRules) {
    if (name == r.operation) {
      return &r;
    }
  }
  return nullptr;
}

int neededCount(const CountRule& r, const component::ModelDescription& m) {
  return r.speeds ? m.maxSpeedCount : m.arm.jointCount;
}

// Code of an operation whose encoding the model may refuse; 0 for the others.
int refusableCode(const std::string& name, bool& circle) {
  static const std::map<std::string, std::pair<int, bool>> codes = {
      {"moveLinearCartesianAbs", {code::moveLinearCartesianAbs, false}},
      {"moveLinearCartesianRel", {code::moveLinearCartesianRel, false}},
      {"movePTPCartesianAbs", {code::movePTPCartesianAbs, false}},
      {"movePTPCartesianRel", {code::movePTPCartesianRel, false}},
      {"moveCircularCartesianAbs", {code::moveCircularCartesianAbs, true}},
      {"moveCircularCartesianRel", {code::moveCircularCartesianRel, true}},
  };
  const auto it = codes.find(name);
  // On a miss `circle` is left untouched, so callers set it to false beforehand.
  if (it == codes.end()) {
    return 0;
  }
  circle = it->second.second;
  return it->second.first;
}

// Whether the model sends the operation at all: the catalogue says which
// arms offer Cartesian and circular moves.
bool offered(const component::ModelDescription& m, const std::string& name) {
  bool circle = false;
  // Operations outside the table do not depend on the arm's kinds of motion and count as offered.
  if (refusableCode(name, circle) == 0) {
    return true;
  }
  return circle ? m.arm.circularMoves : m.arm.cartesianMoves;
}

}  // namespace

bool knownModel(const std::string& typeName) { return component::findModel(typeName.c_str()) != nullptr; }

std::string checkCounts(const std::string& line, const std::string& typeName) {
  const component::ModelDescription* m = component::findModel(typeName.c_str());
  const auto words = splitWords(line);
  // A wait line has to leave here: it is not in the operation table, so parseLine would reject it
  // as unknown.
  if (!m || words.empty() || words[0] == kWait) {
    return "";
  }
  Args args;
  // Parsing comes before the rule lookup, so a malformed line throws even when its operation has
  // no count rule.
  const Operation& op = parseLine(words, args);
  const CountRule* rule = countRule(op.name);
  if (!rule) {
    return "";
  }
  // A limit is two numbers, so twelve numbers count as six limits.
  const std::size_t given = args.lists[0].size() / (rule->pairs ? 2 : 1);
  const int needed = neededCount(*rule, *m);
  // Too few values are an error, too many only a note. For a model with 6 joints, 5 values throw,
  // 6 return an empty string and 7 return the note.
  if (given < static_cast<std::size_t>(needed)) {
    throw UsageError(std::string(op.name) + " needs " + std::to_string(needed) + " " + rule->what + " for " + typeName +
                     ", got " + std::to_string(given));
  }
  if (given > static_cast<std::size_t>(needed)) {
    return std::string(op.name) + ": " + typeName + " uses the first " + std::to_string(needed) + " of the " +
           std::to_string(given) + " " + rule->what;
  }
  return "";
}

std::string modelOperations(const std::string& typeName) {
  const component::ModelDescription* m = component::findModel(typeName.c_str());
  if (!m) {
    std::string known;
    for (const arms::ArmEntry& a : arms::allArms()) {
      known += (known.empty() ? "" : ", ") + std::string(a.componentType);
    }
    throw UsageError("unknown component type " + typeName + " (known: " + known + ")");
  }
  std::ostringstream out;
  out << typeName << " (" << m->manipType << ", " << m->axisNum << (m->axisNum == 1 ? " axis" : " axes")
      << ") offers:\n";
  std::vector<std::string> refused;
  for (const Operation& op : operations()) {
    // Refused names are held back until the offered operations are printed; both groups keep the
    // order of the table.
    if (!offered(*m, op.name)) {
      refused.push_back(op.name);
      continue;
    }
    // With a rule the needed count shows in the usage line, such as " of 6"; the empty string
    // leaves that part out.
    const CountRule* rule = countRule(op.name);
    out << usageLine(op, rule ? std::to_string(neededCount(*rule, *m)) : "") << "\n";
  }
  out << "  wait [<seconds:number>]\n";
  if (refused.empty()) {
    out << "Every operation is offered.\n";
  } else {
    out << "Not offered (answered -1 \"" << component::utf8Text(component::Text::refused) << "\"; -6 in live mode):\n";
    for (const std::string& r : refused) {
      out << "  " << r << "\n";
    }
  }
  // Without any Cartesian motion the Cartesian speeds have nothing to act
  // on: the live simulator answers them as not offered.
  bool anyCartesian = false;
  for (const Operation& op : operations()) {
    bool circle = false;
    // One offered move of the table is enough, circular or not. The test of the code is needed
    // because offered() is also true for operations outside the table, which would make the result
    // true for every model.
    anyCartesian = anyCartesian || (refusableCode(op.name, circle) != 0 && offered(*m, op.name));
  }
  if (!anyCartesian) {
    out << "Also not offered in live mode (-6): setMaxSpeedCartesian, setSpeedCartesian\n";
  }
  return out.str();
}

}  // namespace corvena::opcall
