/*
 * Finds candidates close to a mistyped word and phrases the suggestion. closeNames lowers both
 * sides, so case costs nothing, measures them with editDistance and keeps up to three of the
 * nearest; didYouMean turns such a list into text.
 */
#include "names/CloseNames.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace corvena::names {

namespace {

std::string lower(const std::string& s) {
  std::string out;
  for (char c : s) {
    out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return out;
}

// Edits (insert, delete, replace, swap of neighbours) from a to b.
std::size_t editDistance(const std::string& a, const std::string& b) {
  const std::size_t n = a.size(), m = b.size();
  // d[i][j] is the distance between the first i letters of a and the first j of b.
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      // Swapped neighbours cost one edit instead of two replacements: "form" to "from" is 1.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

}  // namespace

std::vector<std::string> closeNames(const std::string& word, const std::vector<std::string>& candidates) {
  const std::string w = lower(word);
  std::vector<std::pair<std::size_t, std::string>> close;
  for (const std::string& c : candidates) {
    if (c == word) {
      continue;
    }
    // The limit grows with the word: up to 3 letters just a difference in case passes, 4 or 5
    // letters allow one edit, 6 or more allow two.
    const std::size_t d = editDistance(w, lower(c));
    // Two edits are too many for a short word: they would match most names.
    if (d == 0 || (d <= 2 && d < std::max<std::size_t>(1, w.size() / 2))) {
      close.emplace_back(d, c);
    }
  }
  // Stable, so names at the same distance keep the order of candidates.
  std::stable_sort(close.begin(), close.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::string> out;
  for (std::size_t i = 0; i < close.size() && i < 3; ++i) {
    out.push_back(close[i].second);
  }
  return out;
}

std::string didYouMean(const std::vector<std::string>& names) {
  if (names.empty()) {
    return "";
  }
  std::string out = " (did you mean ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    out += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  }
  return out + "?)";
}

}  // namespace corvena::names
