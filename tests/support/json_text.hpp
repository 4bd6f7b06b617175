// Helpers for reading JSON test data.
#pragma once

#include <cstddef>
#include <string>

namespace orvalis::testing {

namespace json_text_detail {

// The UTF-16 unit of the escape "\uXXXX" at text[at], or -1 when there is none.
inline long escaped_unit(const std::string& text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
  long unit = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const char ch = text[k];
    int digit = 0;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10;
    } else if (ch >= 'A' && ch <= 'F') {
      digit = ch - 'A' + 10;
    } else {
      return -1;
    }
    unit = unit * 16 + digit;
  }
  return unit;
}

}  // namespace json_text_detail

// JSON allows lone surrogate escapes; a browser's string holds them and its
// URL parser sees U+FFFD in their place. Rewrites them so before decoding.
// One pass over the text: an escaped backslash is copied as it is, so that
// "\\uD800" in the JSON text stays plain text.
inline std::string replace_lone_surrogates(const std::string& text) {
  using json_text_detail::escaped_unit;
  const auto high = [](long unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
  const auto low = [](long unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '\\' || at + 1 >= text.size()) {
      out += text[at++];
      continue;
    }
    const long unit = escaped_unit(text, at);
    if (unit < 0) {  // another escape, "\\" among them: both characters as they are
      out.append(text, at, 2);
      at += 2;
    } else if (high(unit) && low(escaped_unit(text, at + 6))) {  // a pair
      out.append(text, at, 12);
      at += 12;
    } else if (high(unit) || low(unit)) {
      out += "\\uFFFD";
      at += 6;
    } else {
      out.append(text, at, 6);
      at += 6;
    }
  }
  return out;
}

}  // namespace orvalis::testing
