// The pure parts of rtctl: component paths, words of a system file line,
// exit codes and the meanings of RTC return codes.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace rtctl {

// Exit codes scripts can rely on.
enum Exit : int {
  kDone = 0,
  kRefused = 1,      // a component or port refused, or a state was not reached
  kUsage = 2,        // bad command line or system file
  kNotFound = 3,     // no such name, port, context or configuration set
  kUnreachable = 4,  // naming service or component does not answer
};

// An error that ends a subcommand with `code`.
class Failure : public std::runtime_error {
 public:
  Failure(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

inline Failure usage(const std::string& what) { return Failure(kUsage, what); }

// A component (or naming context) path with an optional port:
//   /HOST[:PORT]/a.host_cxt/Name.rtc[:PORT]   naming service given
//   a.host_cxt/Name.rtc[:PORT]                below the default naming service
//   Name[.rtc][:PORT]                         bound there, or the one binding of that name
//   /                                         the root of the default naming service
struct Target {
  std::string server;  // "" for the default naming service
  std::string name;    // below the root, no leading or trailing slash; "" is the root
  std::string port;    // "" when none was given
};

// Throws usage() for an empty path, an empty port or a port where none is allowed.
Target parseTarget(const std::string& text, bool allowPort);
// A component path (no port).
Target componentTarget(const std::string& text);
// PATH:PORT; throws usage() when the port or the path before it is missing.
Target portTarget(const std::string& text);

// Splits a line into words: blanks separate, double quotes group (with \" and
// \\ inside), a word starting with # ends the line. Throws usage() for an
// unterminated quote and for a NUL in the line (a name or value would be cut
// off there on the wire).
std::vector<std::string> splitWords(const std::string& line);
// The word as splitWords() reads it back (quoted only when needed).
std::string quoteWord(const std::string& word);

// Text from a peer (a name, id, property or configuration value) as rtctl
// shows it: control characters (below 0x20, and 0x7f) written as \xHH, so
// it can neither forge a line nor drive the terminal.
std::string printable(const std::string& text);

// "RTC_OK", "BAD_PARAMETER", ... and what the code means to a user.
std::string returnCodeName(int code);
std::string returnCodeMeaning(int code);
// "Created", "Inactive", "Active", "Error".
std::string stateName(int state);

// A number of seconds or hertz > 0; throws usage() naming `what` otherwise.
double positiveNumber(const std::string& text, const std::string& what);
// A whole number >= 0.
long countNumber(const std::string& text, const std::string& what);

}  // namespace rtctl
