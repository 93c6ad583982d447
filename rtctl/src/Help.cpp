/*
 * Holds the help text of the subcommands in one table and looks entries up by command name. The
 * table is built on first use and not changed afterwards, so the references and pointers handed
 * out stay valid until the program's static objects are destroyed. The texts are written by hand
 * and not derived from the parsers, so a change to a command's options or defaults has to be made
 * here as well.
 */
#include "Commands.h"

namespace rtctl {

// The table is a local static, so it is initialised once, at the first call, even if several
// threads make that call together. It is also ready for code that runs during static
// initialisation, which a table at namespace scope would not be sure of.
const std::vector<CommandHelp>& commandHelp() {
  // Each entry is a name, a one-line summary and a usage text, in that order. The usage text is
  // many adjacent literals that the language joins into one, so every displayed line needs its own
  // \n, and a comma lost between summary and usage would silently merge the two. Several texts
  // repeat values set elsewhere: the connect properties and short keys come from doConnect and
  // expandKey, the file limits of up from FileLines.h, and the buffer size of print from Inbox. In
  // the ls text the backslash of \\xHH is doubled so that it is shown literally and not read as an
  // escape.
  static const std::vector<CommandHelp> table = {
      {"ls", "list the naming tree; -l adds states and ports",
       "Usage: rtctl ls [-l] [PATH]\n"
       "Lists every binding below PATH (default: the whole naming service), one\n"
       "path per line; empty naming contexts end with '/'.\n"
       "  -l   also each component's execution state per context (owned ones,\n"
       "       then participating ones, joined by '/') and its ports with their\n"
       "       connection counts, e.g.  Inactive  Common(1) Middle(0)\n"
       "Components whose object no longer answers are shown as 'dead (why)',\n"
       "with or without -l; one that does not answer within the call time limit\n"
       "(--call-timeout, default 10 s) as 'no answer within N s', and the rest\n"
       "are listed. A context bound a second time (or below itself) is listed\n"
       "once and shown again as 'same context as PATH'. Control characters in\n"
       "names are shown as \\xHH.\n"},
      {"cat", "show a component's profile, contexts, ports and configuration",
       "Usage: rtctl cat PATH[:PORT]\n"
       "Prints the component profile and properties, its execution contexts\n"
       "(state, kind, rate), its ports (type, interfaces, data type, properties,\n"
       "connectors) and its configuration sets. With :PORT only that port.\n"},
      {"connect", "connect two ports and print the connector id",
       "Usage: rtctl connect PATH:PORT PATH:PORT [-p KEY=VALUE]... [-i ID] [--name NAME]\n"
       "Connects the two ports with a connector profile listing both and prints\n"
       "the new connector id. Properties always sent: dataport.dataflow_type=push,\n"
       "dataport.interface_type=corba_cdr; for data ports also\n"
       "dataport.subscription_type=flush (periodic when a push rate is given).\n"
       "  -p KEY=VALUE   a connector property; the short keys dataflow_type,\n"
       "                 interface_type, subscription_type get the prefix\n"
       "                 dataport., push_rate, push_policy, skip_count the\n"
       "                 prefix dataport.publisher.\n"
       "  -i ID          the connector id (default: chosen by the port)\n"
       "  --name NAME    the connector name (default: PORT_PORT)\n"
       "A refusal prints the returned code and its meaning (exit status 1).\n"},
      {"disconnect", "remove connections of a port",
       "Usage: rtctl disconnect PATH:PORT [PATH:PORT] [-i ID]\n"
       "With -i, removes that connector; with two ports, every connector\n"
       "between them; with one port, every connector of the port. Prints the\n"
       "ids removed.\n"},
      {"activate", "activate components and wait until they are active",
       "Usage: rtctl activate PATH... [-e EC_INDEX] [-t SECONDS]\n"
       "Activates each component in its execution context EC_INDEX (default 0;\n"
       "1000 and up are participating contexts) and waits until it is Active,\n"
       "at most SECONDS (default 10); says why when it is not.\n"},
      {"deactivate", "deactivate components and wait until they are inactive",
       "Usage: rtctl deactivate PATH... [-e EC_INDEX] [-t SECONDS]\n"
       "Deactivates each component and waits until it is Inactive.\n"},
      {"reset", "reset components from the error state",
       "Usage: rtctl reset PATH... [-e EC_INDEX] [-t SECONDS]\n"
       "Resets each component in the Error state and waits until it is Inactive.\n"},
      {"exit", "make a component finalize and exit",
       "Usage: rtctl exit PATH [-t SECONDS]\n"
       "Calls exit() on the component and waits until its object is gone.\n"},
      {"conf", "read and change configuration parameters",
       "Usage: rtctl conf PATH [get [SET]]\n"
       "       rtctl conf PATH sets\n"
       "       rtctl conf PATH set [-s SET] PARAM VALUE\n"
       "       rtctl conf PATH activate SET\n"
       "get       prints 'PARAM = VALUE' for each parameter of SET (default: the\n"
       "          active set)\n"
       "sets      lists the configuration sets, '*' marking the active one\n"
       "set       changes one existing parameter of SET (default: the active\n"
       "          set) and activates that set, so the component takes the value;\n"
       "          a change of another set keeps the active one active. With no\n"
       "          set active (OpenRTM-aist after values were set and no set was\n"
       "          activated) name the set, or activate one first\n"
       "activate  makes SET the active set\n"},
      {"print", "print the values a data out port writes",
       "Usage: rtctl print PATH:PORT [-n COUNT] [--rate HZ]\n"
       "Connects rtctl's own in port to the data out port and prints each value\n"
       "as '[SECONDS.NANOSECONDS] VALUE' (sequences as [a, b, c]) until Ctrl-C or\n"
       "COUNT values. Basic data types (TimedLong, TimedDoubleSeq, TimedString,\n"
       "...) are shown as values, others as their bytes in hex.\n"
       "  -n COUNT   stop after COUNT values printed (0: no limit, the default)\n"
       "  --rate HZ  at most HZ values a second: periodic delivery of the newest\n"
       "             value, each value printed once, when it arrives (default:\n"
       "             every value as it is written)\n"
       "Values wait in a buffer of 64 values (16 MiB at most) while the output\n"
       "is slow; past it the oldest are dropped and the number dropped is said\n"
       "on standard error. A component that is not active is said so once on\n"
       "standard error: its ports write nothing until it is activated.\n"},
      {"save", "write the running system to a system file",
       "Usage: rtctl save FILE\n"
       "Writes the connections between the components of the naming service,\n"
       "their configuration values and which of them are active, as a system\n"
       "file that 'rtctl up' brings up again. FILE '-' is standard output.\n"},
      {"up", "bring up a system file: connect, configure, activate",
       "Usage: rtctl up FILE [-t SECONDS]\n"
       "Runs a system file: first every connect line, then every conf line,\n"
       "then every activate line, each in file order, reporting each step.\n"
       "Connections that exist already and components already active are\n"
       "left as they are. The whole file is checked first; it stops at the\n"
       "first step that fails.\n"
       "\n"
       "A system file is at most 16 MiB, a line at most 1 MiB; a NUL in a line\n"
       "is refused (a name or value would be cut off there).\n"
       "\n"
       "A system file holds one rtctl command per line (words split at blanks,\n"
       "double quotes group, # starts a comment), paths relative to the naming\n"
       "service in use:\n"
       "  connect PATH:PORT PATH:PORT [-p KEY=VALUE]... [-i ID] [--name NAME]\n"
       "  conf PATH set [-s SET] PARAM VALUE\n"
       "  conf PATH activate SET\n"
       "  activate PATH... [-e EC_INDEX]\n"},
  };
  // Handed out by const reference, so callers share the one table and its order, and no texts are
  // copied.
  return table;
}

// The result points into the shared table: the caller doesn't own it and must not delete it, but
// may keep it. That holds because the vector is static and const; if entries were added at run
// time, a reallocation would leave earlier pointers dangling.
const CommandHelp* findCommand(const std::string& name) {
  // A plain scan in table order is enough for so few entries. Iterating by reference matters here,
  // because the address of c is returned: a copy would be gone when the function returns.
  for (const CommandHelp& c : commandHelp()) {
    // The whole name must match, with case: "activate" is found, "act" and "Activate" are not, and
    // "activate" doesn't match "deactivate". Were a name entered twice, the first entry would win.
    if (name == c.name) {
      return &c;
    }
  }
  // An unknown or empty name ends here as null and not as an exception, so the caller has to test
  // the result before using it and decides itself how to report the name.
  return nullptr;
}

}  // namespace rtctl
