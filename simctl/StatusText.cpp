/*
 * Turns one LiveStatus into text, either as lines or as a single JSON object. Both forms build one
 * string in a fixed order of fields and share the helpers for time, lists and state names. They
 * differ in how values that are not finite and alarm texts are written.
 */
#include "StatusText.h"

#include <charconv>
#include <cstdio>

namespace corvena::simctl {

namespace {

// The shortest text that reads back as the same double.
std::string number(double v) {
  // The shortest form of a double takes at most 24 characters, so the conversion cannot run out of
  // room and r.ec needs no test.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// NaN fails v == v; an infinity passes that but fails the second test, since inf - inf is NaN.
std::string jsonNumber(double v) {
  // JSON has no infinities or NaN.
  return v == v && v - v == 0 ? number(v) : "null";
}

std::string jsonString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out + "\"";
}

std::string seconds(const LiveStatus& s) {
  // The padding to nine digits matters: 0 s and 5000000 ns must read 0.005000000, not 0.5000000.
  // JSON takes the result unquoted, as a number.
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld.%09lld", static_cast<long long>(s.seconds),
                static_cast<long long>(s.nanoseconds));
  return buf;
}

// The caller keeps n within the array; zero or less gives an empty string.
template <typename Array>
std::string list(const Array& values, int n, const char* separator, std::string (*format)(double)) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    if (i) out += separator;
    out += format(values[static_cast<std::size_t>(i)]);
  }
  return out;
}

}  // namespace

std::string stateNames(std::uint32_t w) {
  std::string out;
  const auto add = [&](std::uint32_t bit, const char* name) {
    if (!(w & bit)) return;
    if (!out.empty()) out += ' ';
    out += name;
  };
  add(state::servoOn, "servoOn");
  add(state::moving, "moving");
  add(state::alarm, "alarm");
  add(state::queueFull, "queueFull");
  return out.empty() ? "-" : out;
}

std::string statusText(const LiveStatus& s) {
  char word[16];
  std::snprintf(word, sizeof word, "0x%02x", static_cast<unsigned>(s.state));
  std::string out;
  out += "frame " + std::to_string(s.frame) + "\n";
  out += "time " + seconds(s) + "\n";
  out += std::string("state ") + word + " " + stateNames(s.state) + "\n";
  out += "joints " + list(s.joints, s.jointCount, " ", number) + "\n";
  out += "hand " + list(s.hand, kLiveHandValueCount, " ", number) + "\n";
  out += "motion " + std::to_string(s.step) + " " + std::to_string(s.stepCount) + " " + std::to_string(s.queueLength) +
         "\n";
  for (const LiveAlarm& a : s.alarms)
    out += "alarm " + std::to_string(a.code) + (a.text.empty() ? "" : " " + a.text) + "\n";
  return out;
}

std::string statusJson(const LiveStatus& s) {
  std::string out = "{";
  out += "\"frame\": " + std::to_string(s.frame);
  out += ", \"time\": " + seconds(s);
  out += ", \"state\": " + std::to_string(s.state);
  out += ", \"stateNames\": [";
  // A zero word would come back as "-", which must not enter the array as a name.
  const std::string names = s.state ? stateNames(s.state) : "";
  // For "servoOn moving" the first end is 7 and at becomes 8; the next find gives npos, clamped to
  // 14, and at = 15 ends the loop.
  for (std::size_t at = 0, n = 0; at < names.size(); ++n) {
    const std::size_t end = std::min(names.find(' ', at), names.size());
    out += (n ? ", " : "") + jsonString(names.substr(at, end - at));
    at = end + 1;
  }
  out += "]";
  out += ", \"joints\": [" + list(s.joints, s.jointCount, ", ", jsonNumber) + "]";
  out += ", \"hand\": [" + list(s.hand, kLiveHandValueCount, ", ", jsonNumber) + "]";
  out += ", \"motion\": {\"step\": " + std::to_string(s.step) + ", \"stepCount\": " + std::to_string(s.stepCount) +
         ", \"queued\": " + std::to_string(s.queueLength) + "}";
  out += ", \"alarms\": [";
  for (std::size_t i = 0; i < s.alarms.size(); ++i)
    out += std::string(i ? ", " : "") + "{\"code\": " + std::to_string(s.alarms[i].code) +
           ", \"text\": " + jsonString(s.alarms[i].text) + "}";
  out += "]}\n";
  return out;
}

}  // namespace corvena::simctl
