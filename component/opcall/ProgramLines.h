// Operation lines in a text: the words of one line ('#' starts a comment
// that runs to the end of the line) and the non-blank lines of a program.
#pragma once

#include <string>
#include <vector>

namespace corvena::opcall {

// Splits a line into words, dropping a '#' comment. Empty for a blank line.
std::vector<std::string> splitWords(const std::string& line);

// The non-blank lines of a program text, with their line numbers.
struct ProgramLine {
  int number = 0;
  std::string text;
};
std::vector<ProgramLine> programLines(const std::string& program);

}  // namespace corvena::opcall
