/*
 * Takes a line of text through splitting, parsing and calling. checkLine and callOperation share
 * parseLine, so a line is checked by the same rules it is later called with. Both branch off a
 * wait line first, since it has no entry in the operation table and its own parser.
 */
#include "OperationCall.h"

#include "ProgramLines.h"
#include "Texts.h"
#include "WaitLoop.h"
#include "names/CloseNames.h"

namespace corvena::opcall {

const Operation& parseLine(const std::vector<std::string>& words, Args& args) {
  // Reads the first word unchecked: callers must have ruled out an empty line.
  const Operation* op = findOperation(words[0]);
  if (!op) {
    const std::string suggestion = names::didYouMean(names::closeNames(words[0], operationNames()));
    throw UsageError("unknown operation '" + words[0] + "'" + (suggestion.empty() ? " (see --help)" : suggestion));
  }
  // The count must match exactly, which also keeps words[i + 1] below within the line.
  if (words.size() - 1 != op->params.size()) {
    std::string usage = op->name;
    for (const Param& p : op->params) {
      usage += std::string(" ") + p.name;
    }
    throw UsageError(std::string(op->name) + " takes " + std::to_string(op->params.size()) + " argument(s): " + usage);
  }
  for (std::size_t i = 0; i < op->params.size(); ++i) {
    parseArg(op->params[i], words[i + 1], args);
  }
  return *op;
}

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

OperationResult callOperation(ManipulatorCommonInterface_Common_ptr common,
                              ManipulatorCommonInterface_Middle_ptr middle, const std::string& line,
                              const CallLimits* limits) {
  const auto words = splitWords(line);
  if (words.empty()) {
    throw UsageError("no operation given");
  }
  if (limits) {
    // Done ahead of the wait branch, so that the state queries of a wait run under a limit too.
    applyLimits(common, middle, words[0], *limits);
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
  // The comment is copied into a string of its own, because the RETURN_ID is freed together with
  // `c`.
  r.comment = component::sjisToUtf8(static_cast<const char*>(c.result->comment));
  r.text = r.operation + ": " + std::to_string(r.id) + " " + r.comment + "\n" + c.outputs;
  return r;
}

}  // namespace corvena::opcall
