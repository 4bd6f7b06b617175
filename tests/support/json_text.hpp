// Helpers for reading JSON test data.
#pragma once

#include <regex>
#include <string>

namespace orvalis::testing {

// JSON allows lone surrogate escapes; a browser's string holds them and its
// URL parser sees U+FFFD in their place. Rewrites them so before decoding.
inline std::string replace_lone_surrogates(const std::string& text) {
  static const std::regex escape(
      R"(\\u([dD][89abAB][0-9a-fA-F]{2})(\\u[dD][c-fC-F][0-9a-fA-F]{2})?|\\u[dD][c-fC-F][0-9a-fA-F]{2})");
  std::string out;
  auto last = text.cbegin();
  for (std::sregex_iterator it(text.begin(), text.end(), escape), end; it != end; ++it) {
    const auto& match = *it;
    // An escape that is itself escaped ("\\uD800" in the JSON text) is plain text.
    std::size_t backslashes = 0;
    for (auto k = static_cast<std::size_t>(match.position()); k > 0 && text[k - 1] == '\\'; --k) {
      ++backslashes;
    }
    const bool paired = match[1].matched && match[2].matched;
    out.append(last, match[0].first);
    out += (backslashes % 2 == 1 || paired) ? match.str() : std::string("\\uFFFD");
    last = match[0].second;
  }
  out.append(last, text.cend());
  return out;
}

}  // namespace orvalis::testing
