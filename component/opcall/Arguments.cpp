/*
 * Turns the words of an operation line into numbers and lists. parseArg picks the grammar by the
 * parameter's kind and appends one entry to each vector of Args, so one index serves both. The
 * list, limit, matrix and pose forms are cut up by the helpers here, and their values all end in
 * parseNumber, which accepts a word only as a whole. Bad input leaves as a UsageError naming the
 * parameter.
 */
#include "Arguments.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace corvena::opcall {

namespace {

// Keeps empty parts: "1,,2" gives "1", "" and "2", and a trailing comma gives a last "".
// parseNumber then refuses the empty part, so a missing value cannot shift the ones after it.
std::vector<std::string> splitOn(const std::string& text, char sep) {
  std::vector<std::string> parts;
  std::string cur;
  for (char ch : text) {
    if (ch == sep) {
      parts.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(ch);
    }
  }
  parts.push_back(cur);
  return parts;
}

// Takes off one matched pair only. A lone bracket stays in the word and fails later as part of a
// number.
std::string stripBrackets(const std::string& w) {
  if (w.size() >= 2 && w.front() == '[' && w.back() == ']') {
    return w.substr(1, w.size() - 2);
  }
  return w;
}

std::vector<double> parseList(const std::string& word, const std::string& what) {
  const std::string body = stripBrackets(word);
  std::vector<double> v;
  // Splitting an empty body would still give one empty part, which parseNumber refuses; returning
  // here is what lets [] mean an empty list.
  if (body.empty()) {
    return v;
  }
  for (const std::string& p : splitOn(body, ',')) {
    v.push_back(parseNumber(p, what));
  }
  return v;
}

std::vector<double> parseLimit(const std::string& word, const std::string& what) {
  const auto parts = splitOn(word, ':');
  if (parts.size() != 2) {
    throw UsageError("'" + word + "' is not upper:lower (in " + what + ")");
  }
  return {parseNumber(parts[0], what), parseNumber(parts[1], what)};
}

std::vector<double> parseMatrix(const std::string& word, const std::string& what) {
  std::vector<double> v = parseList(word, what);
  // Three values fill the last column beside an identity rotation: 10,20,30 becomes 1,0,0,10,
  // 0,1,0,20, 0,0,1,30.
  if (v.size() == 3) {
    return {1, 0, 0, v[0], 0, 1, 0, v[1], 0, 0, 1, v[2]};
  }
  if (v.size() != 12) {
    throw UsageError(what + " needs 12 values (row by row) or 3 (x,y,z), got " + std::to_string(v.size()));
  }
  return v;
}

}  // namespace

const char* kindName(Kind k) {
  switch (k) {
    case Kind::number:
      return "number";
    case Kind::ratio:
      return "ratio";
    case Kind::list:
      return "list";
    case Kind::limit:
      return "limit";
    case Kind::limits:
      return "limits";
    case Kind::matrix:
      return "matrix";
    case Kind::pose:
      return "pose";
    case Kind::speed:
      return "speed";
  }
  return "?";
}

double parseNumber(const std::string& word, const std::string& what) {
  if (word.empty()) {
    throw UsageError("empty value in " + what);
  }
  // strtod sets errno on a range error but does not clear it on success, so an old ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(word.c_str(), &end);
  // The end test refuses trailing text such as "10mm"; ERANGE refuses values such as 1e999. Words
  // like "inf" and "nan" are valid to strtod and pass.
  if (end != word.c_str() + word.size() || errno == ERANGE) {
    throw UsageError("'" + word + "' is not a number (in " + what + ")");
  }
  return v;
}

// Kinds held in lists put 0 in numbers, and plain numbers put an empty list in lists, which keeps
// positions equal. Some cases append the 0 before parsing, so args is usable only if nothing was
// thrown.
void parseArg(const Param& p, const std::string& word, Args& args) {
  const std::string what = std::string(p.name);
  switch (p.kind) {
    case Kind::number:
      args.numbers.push_back(parseNumber(word, what));
      args.lists.emplace_back();
      break;
    case Kind::ratio: {
      const double v = parseNumber(word, what);
      // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
      // upper bound is the largest 32-bit unsigned value.
      if (!(v >= 0 && v <= 4294967295.0) || v != std::floor(v)) {
        throw UsageError(what + " must be a whole number from 0 to 4294967295");
      }
      args.numbers.push_back(v);
      args.lists.emplace_back();
      break;
    }
    case Kind::list:
      args.numbers.push_back(0);
      args.lists.push_back(parseList(word, what));
      break;
    case Kind::limit:
      args.numbers.push_back(0);
      args.lists.push_back(parseLimit(word, what));
      break;
    case Kind::limits: {
      std::vector<double> flat;
      const std::string body = stripBrackets(word);
      if (!body.empty()) {
        for (const std::string& part : splitOn(body, ',')) {
          // Pairs are laid end to end, upper first: 170:-170,135:-90 becomes 170, -170, 135, -90.
          const auto l = parseLimit(part, what);
          flat.insert(flat.end(), l.begin(), l.end());
        }
      }
      args.numbers.push_back(0);
      args.lists.push_back(flat);
      break;
    }
    case Kind::matrix:
      args.numbers.push_back(0);
      args.lists.push_back(parseMatrix(word, what));
      break;
    case Kind::pose: {
      const auto parts = splitOn(word, '/');
      if (parts.size() > 3) {
        throw UsageError(what + " is matrix[/elbow[/structFlag]]");
      }
      // The result has 14 values: the matrix at 0 to 11, elbow at 12, structFlag at 13.
      // "10,20,30/5" gives an identity rotation with that position, elbow 5 and flag 0.
      std::vector<double> v = parseMatrix(parts[0], what);
      double elbow = parts.size() > 1 ? parseNumber(parts[1], what + " elbow") : 0.0;
      double flag = parts.size() > 2 ? parseNumber(parts[2], what + " structFlag") : 0.0;
      if (!(flag >= 0 && flag <= 4294967295.0) || flag != std::floor(flag)) {
        throw UsageError(what + " structFlag must be a whole number from 0 to 4294967295");
      }
      v.push_back(elbow);
      v.push_back(flag);
      args.numbers.push_back(0);
      args.lists.push_back(v);
      break;
    }
    case Kind::speed: {
      std::vector<double> v = parseList(word, what);
      if (v.size() != 2) {
        throw UsageError(what + " is translation,rotation");
      }
      args.numbers.push_back(0);
      args.lists.push_back(v);
      break;
    }
  }
}

std::string argumentHelp() {
  return "Arguments (no blanks inside one argument):\n"
         "  number   10.5  -3  1e2\n"
         "  ratio    whole number 0 ... 4294967295 (the component accepts 0 ... 100)\n"
         "  list     10,20,30,0,0,0  or  [10,20,30]  ([] is empty)\n"
         "  limit    upper:lower, e.g. 170:-170\n"
         "  limits   170:-170,135:-90,...  ([] is empty)\n"
         "  matrix   12 values row by row r00,r01,r02,x,r10,r11,r12,y,r20,r21,r22,z\n"
         "           or x,y,z (identity rotation)\n"
         "  pose     matrix[/elbow[/structFlag]] (elbow, structFlag default 0)\n"
         "  speed    translation,rotation\n";
}

}  // namespace corvena::opcall
