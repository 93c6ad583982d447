/*
 * Turns typed paths, system file lines and numbers into values, and turns codes, states and text
 * from peers into words for the user. Component and port paths share one parser and differ in
 * whether a port is refused or required. Splitting and quoting are a pair: a word without a NUL
 * that is quoted into a line is read back unchanged. Bad input is thrown as a usage Failure, and
 * nothing is kept between calls.
 */
#include "Text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace rtctl {

// Cuts the server off the front, then the port off the end; the rest is the name.
// /h:2809/a.host_cxt/C.rtc:in gives server h:2809, name a.host_cxt/C.rtc and port in.
Target parseTarget(const std::string& text, bool allowPort) {
  if (text.empty()) {
    throw usage("empty path");
  }
  Target t;
  std::string rest = text;
  if (rest == "/") {
    return t;  // the root of the default naming service
  }
  if (rest[0] == '/') {
    const std::size_t slash = rest.find('/', 1);
    // The server goes first so that its own colon is not taken for a port separator. /h:2809 alone
    // leaves the name empty, which is that server's root.
    t.server = rest.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    rest = slash == std::string::npos ? "" : rest.substr(slash + 1);
    if (t.server.empty()) {
      throw usage("no naming service in path " + text + " (write /HOST:PORT/...)");
    }
  }
  const std::size_t lastSlash = rest.rfind('/');
  // Only the part after the last slash is searched, so a colon in an earlier name stays there. The
  // first colon splits: C.rtc:x:y has port x:y.
  const std::size_t colon = rest.find(':', lastSlash == std::string::npos ? 0 : lastSlash + 1);
  if (colon != std::string::npos) {
    t.port = rest.substr(colon + 1);
    rest = rest.substr(0, colon);
    if (!allowPort) {
      throw usage("a port is not expected here: " + text);
    }
    if (t.port.empty()) {
      throw usage("empty port name in " + text);
    }
  }
  // Trailing slashes go before the check for empty names, so a/b// is read as a/b while a//b is
  // refused.
  while (!rest.empty() && rest.back() == '/') {
    rest.pop_back();
  }
  if (rest.find("//") != std::string::npos) {
    throw usage("empty name in path " + text);
  }
  t.name = rest;
  return t;
}

Target componentTarget(const std::string& text) { return parseTarget(text, false); }

Target portTarget(const std::string& text) {
  Target t = parseTarget(text, true);
  if (t.port.empty()) {
    throw usage("a port is needed: " + text + " (write PATH:PORT)");
  }
  if (t.name.empty()) {
    throw usage("a component path is needed before the port: " + text);
  }
  return t;
}

std::vector<std::string> splitWords(const std::string& line) {
  if (line.find('\0') != std::string::npos) {
    throw usage("a NUL character in the line");
  }
  std::vector<std::string> words;
  std::size_t i = 0;
  const std::size_t n = line.size();
  while (true) {
    while (i < n && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\n')) {
      ++i;
    }
    // # starts a comment only at the beginning of a word; a#b is an ordinary word.
    if (i >= n || line[i] == '#') {
      return words;
    }
    std::string word;
    while (i < n && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n') {
      // Quotes may open inside a word: ab"c d"e is the single word abc de. An empty pair gives an
      // empty word.
      if (line[i] == '"') {
        ++i;
        bool closed = false;
        while (i < n) {
          // A backslash escapes only a quote or another backslash; before anything else it is kept
          // as it is.
          if (line[i] == '\\' && i + 1 < n && (line[i + 1] == '"' || line[i + 1] == '\\')) {
            word += line[i + 1];
            i += 2;
          } else if (line[i] == '"') {
            ++i;
            closed = true;
            break;
          } else {
            word += line[i++];
          }
        }
        if (!closed) {
          throw usage("unterminated quote");
        }
      } else {
        word += line[i++];
      }
    }
    words.push_back(word);
  }
}

std::string quoteWord(const std::string& word) {
  // An empty word would vanish and a leading # would end the line, so both need quotes even
  // without blanks.
  bool plain = !word.empty() && word[0] != '#';
  for (char c : word) {
    if (c == ' ' || c == '\t' || c == '"' || c == '\\' || c == '\r' || c == '\n') {
      plain = false;
    }
  }
  if (plain) {
    return word;
  }
  std::string q = "\"";
  for (char c : word) {
    if (c == '"' || c == '\\') {
      q += '\\';
    }
    q += c;
  }
  return q + "\"";
}

std::string printable(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters;
    // the cast lets UTF-8 text through unchanged. A tab becomes \x09.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

std::string returnCodeName(int code) {
  // The order must follow the numbering of RTC::ReturnCode_t, whose values callers pass as int.
  static const char* names[] = {"RTC_OK",      "RTC_ERROR",        "BAD_PARAMETER",
                                "UNSUPPORTED", "OUT_OF_RESOURCES", "PRECONDITION_NOT_MET"};
  return code >= 0 && code < 6 ? names[code] : "code " + std::to_string(code);
}

std::string returnCodeMeaning(int code) {
  switch (code) {
    case 0:
      return "done";
    case 1:
      return "the component reported an error";
    case 2:
      return "a parameter was not acceptable (wrong port kind, unknown id or bad property)";
    case 3:
      return "the operation is not supported";
    case 4:
      return "the component is out of resources";
    case 5:
      return "not possible in the present state (already connected, or not in the state it needs)";
    default:
      return "unknown return code";
  }
}

std::string stateName(int state) {
  // Indexed by RTC::LifeCycleState, so the order is fixed in the same way.
  static const char* names[] = {"Created", "Inactive", "Active", "Error"};
  return state >= 0 && state < 4 ? names[state] : "Unknown";
}

double positiveNumber(const std::string& text, const std::string& what) {
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // errno is cleared above because strtod sets it only on failure. The end test refuses 5s, and
  // isfinite refuses nan, which v <= 0 would let through.
  if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v) || v <= 0) {
    throw usage(what + " must be a number above 0, not '" + text + "'");
  }
  return v;
}

long countNumber(const std::string& text, const std::string& what) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // Empty text needs its own test, since end then already points at the terminator. Base 10 reads
  // 010 as 10.
  if (text.empty() || *end != '\0' || errno != 0 || v < 0) {
    throw usage(what + " must be a whole number of 0 or more, not '" + text + "'");
  }
  return v;
}

}  // namespace rtctl
