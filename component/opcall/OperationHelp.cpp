/*
 * Builds the help text from the operation table, so an entry added there appears here without
 * further edits.
 */
#include "OperationHelp.h"

#include <sstream>

#include "Arguments.h"
#include "WaitLoop.h"

namespace corvena::opcall {

std::string usageLine(const Operation& op, const std::string& count) {
  std::string usage = std::string("  ") + op.name;
  for (const Param& p : op.params) {
    usage += std::string(" <") + p.name + ":" + kindName(p.kind) + (count.empty() ? "" : " of " + count) + ">";
  }
  if (*op.outputs) {
    // Pads to 44 characters so that the arrows line up: a usage of 30 gets 14 spaces, one of 44 or
    // more gets a single space.
    usage += std::string(usage.size() < 44 ? 44 - usage.size() : 1, ' ') + "-> " + op.outputs;
  }
  return usage;
}

std::string operationHelp() {
  std::ostringstream out;
  for (Interface iface : {Interface::common, Interface::middle}) {
    out << interfaceName(iface) << ":\n";
    // One pass over the table per interface keeps the groups together whatever the order of the
    // entries.
    for (const Operation& op : operations()) {
      if (op.interface == iface) {
        out << usageLine(op, "") << '\n';
      }
    }
  }
  out << waitHelp() << argumentHelp();
  return out.str();
}

}  // namespace corvena::opcall
