/*
 * Cuts a program text into its operation lines: programLines walks the text line by line and keeps
 * those in which splitWords finds a word.
 */
#include "ProgramLines.h"

#include <sstream>

namespace corvena::opcall {

std::vector<std::string> splitWords(const std::string& line) {
  // Without a '#', find gives npos and substr takes the whole line.
  std::string body = line.substr(0, line.find('#'));
  std::istringstream in(body);
  std::vector<std::string> words;
  std::string w;
  while (in >> w) {
    words.push_back(w);
  }
  return words;
}

std::vector<ProgramLine> programLines(const std::string& program) {
  std::vector<ProgramLine> lines;
  std::istringstream in(program);
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Counts blank and comment lines too, so a number matches the line's place in the text.
    ++n;
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (!splitWords(line).empty()) {
      lines.push_back({n, line});
    }
  }
  return lines;
}

}  // namespace corvena::opcall
