/*
 * Parses, resolves and serialises URLs the way browsers do, so that addresses can be compared and
 * opened in one normal form. Url::parse trims and repairs the text and gives it to UrlParser,
 * whose run() walks the bytes with one state per part and fills the fields of a Url; a relative
 * text borrows its missing parts from the base. Host text goes through parse_host, which chooses
 * between IPv6, opaque, domain and IPv4 handling. A failure anywhere gives nullopt, never a
 * half-filled Url. The getters join the stored fields, which are already encoded.
 */
#include "lib/core/url.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>

namespace orvalis {

namespace {

// ---------------------------------------------------------------------------
// Character classes and percent-encoding

constexpr bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
// Call only after is_hex: 'B' is lowered and gives 1 + 10 = 11, while 'g' would give 16.
constexpr int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return to_lower(c) - 'a' + 10;
}

// A percent-encode set as a table over bytes; every byte >= 0x80 is in every set.
using EncodeSet = std::array<bool, 256>;

// Starts from `base`, or without one from the control characters, DEL and all non-ASCII bytes,
// then adds `extra`. The sets build on each other, so a character added to kQuery also reaches
// kSpecialQuery, kPath and kUserinfo.
constexpr EncodeSet make_set(std::string_view extra, const EncodeSet* base = nullptr) {
  EncodeSet set{};
  if (base) {
    set = *base;
  } else {
    for (int c = 0; c < 256; ++c) set[c] = c < 0x20 || c > 0x7E;
  }
  for (char c : extra) set[static_cast<unsigned char>(c)] = true;
  return set;
}

// None of these sets holds '%', so text that is already encoded is not encoded twice: "%20" stays
// "%20".
constexpr EncodeSet kC0Control = make_set("");
constexpr EncodeSet kFragment = make_set(" \"<>`");
constexpr EncodeSet kQuery = make_set(" \"#<>");
// Special schemes also encode the apostrophe: the query "a='b'" becomes "a=%27b%27" under https
// and stays as it is under a custom scheme.
constexpr EncodeSet kSpecialQuery = make_set("'", &kQuery);
constexpr EncodeSet kPath = make_set("?`{}", &kQuery);
constexpr EncodeSet kUserinfo = make_set("/:;=@[\\]^|", &kPath);

void percent_encode(std::string& out, char c, const EncodeSet& set) {
  // A plain char may be negative and would index outside the table. Byte 0xE9 splits into 14 and 9
  // and is written "%E9".
  const auto byte = static_cast<unsigned char>(c);
  if (!set[byte]) {
    out += c;
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

std::string percent_encode(std::string_view text, const EncodeSet& set) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) percent_encode(out, c, set);
  return out;
}

// Replaces every ill-formed UTF-8 sequence with U+FFFD, as a browser does
// when it turns text into a string of scalar values.
std::string well_formed_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const auto n = text.size();
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < n) {
    const unsigned char b = byte(i);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // The number of continuation bytes the lead byte calls for. It stays zero for bytes that
    // cannot start a sequence: 0x80 to 0xC1, and 0xF5 and up.
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // Four lead bytes narrow the range of the byte after them: 0xE0 and 0xF0 would otherwise
      // admit overlong forms, 0xED surrogates, and 0xF4 values above U+10FFFF.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    std::size_t k = i + 1;
    bool ok = need > 0;
    for (std::size_t j = 0; ok && j < need; ++j, ++k) {
      const unsigned char lower = j == 0 ? lo : 0x80, upper = j == 0 ? hi : 0xBF;
      if (k >= n || byte(k) < lower || byte(k) > upper) ok = false;
    }
    if (ok) {
      out.append(text.substr(i, need + 1));
      i += need + 1;
    } else {
      // E2 82 41 gives one U+FFFD for the first two bytes and keeps the 'A'. ED A0 80 gives three,
      // because A0 is refused after ED and each remaining byte is then judged on its own.
      out += "\xEF\xBF\xBD";
      // Skip the lead byte and the continuation bytes that were valid so far.
      std::size_t skip = i + 1;
      if (need > 0) {
        for (std::size_t j = 0; j < need && skip < n; ++j, ++skip) {
          const unsigned char lower = j == 0 ? lo : 0x80, upper = j == 0 ? hi : 0xBF;
          if (byte(skip) < lower || byte(skip) > upper) break;
        }
      }
      i = skip;
    }
  }
  return out;
}

// Accepts "C|" as well as "C:"; kPath rewrites the bar to a colon when it stores the first segment
// of a file URL.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && s[1] == ':';
}
// The pair must also end its segment: "C:/x" and "C|" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

// Only `a` is lowered, so `b` must be given in lower case: ("%2E", "%2e") matches, the reverse
// does not.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return to_lower(x) == y; });
}
bool is_single_dot(std::string_view s) { return s == "." || iequals(s, "%2e"); }
// Encoded dots count as dots, so "a/%2E%2e/b" climbs just like "a/../b" instead of keeping a
// literal segment.
bool is_double_dot(std::string_view s) {
  return s == ".." || iequals(s, ".%2e") || iequals(s, "%2e.") || iequals(s, "%2e%2e");
}

// ---------------------------------------------------------------------------
// Hosts

bool is_forbidden_host_code_point(char c) {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}
// Domains are tested after percent-decoding, so a '%' still present at that point refuses the
// host. Opaque hosts are not decoded and may keep theirs.
bool is_forbidden_domain_code_point(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return is_forbidden_host_code_point(c) || byte <= 0x1F || c == '%' || byte == 0x7F;
}

// Reads the text between the brackets into eight 16-bit pieces and writes them in the short form:
// "2001:DB8:0:0:0:0:0:1" gives "[2001:db8::1]". `piece` is the next index to fill, `compress` the
// index of the first piece after the "::".
std::optional<std::string> parse_ipv6(std::string_view input) {
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  std::optional<int> compress;
  std::size_t p = 0;
  const auto n = input.size();
  // Reading past the end gives NUL, which is no colon, dot or digit, so the look-ahead tests need
  // no bounds checks of their own.
  auto at = [&](std::size_t k) { return k < n ? input[k] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (p < n) {
    if (piece == 8) return std::nullopt;
    if (input[p] == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < n && is_hex(input[p])) {
      value = value * 16 + static_cast<unsigned>(hex_value(input[p]));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (p < n) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (input[p] == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const unsigned number = static_cast<unsigned>(input[p] - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // A second digit after a leading zero is refused: "0" passes, "01" does not.
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        // Two numbers share one piece: for 192.168 the first leaves 0xC0, the second makes 0xC0 *
        // 0x100 + 0xA8 = 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end announces a piece that never comes, so "1:" fails. In "1::" the
      // second colon is still ahead here and the loop takes it as the compression.
      if (p >= n) return std::nullopt;
    } else if (p < n) {
      return std::nullopt;
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces written after the "::" to the end and leaves the zeros in the gap. "1::2"
    // is stored as 1, 0, 2 with compress = 2, so swaps is 1 and pieces 2 and 7 change places.
    int swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }

  // Serialise, compressing the first longest run of two or more zero pieces.
  int best_start = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best_length) {
      best_start = i;
      best_length = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && address[i] == 0) continue;
    ignore0 = false;
    if (best_start == i) {
      // A piece before the run has already written its own colon, so one more completes the "::";
      // a run at the very start has to write both.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, address[i], 16);
    out.append(buf, end);
    if (i != 7) out += ':';
  }
  return out + "]";
}

// An IPv4 number: decimal, octal with a leading 0, or hexadecimal with 0x.
// Saturates above 2^32 so that huge inputs stay detectable as too large.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // Only the hexadecimal prefix was there: "0x" counts as zero.
  if (input.empty()) return 0;
  std::uint64_t value = 0;
  for (char c : input) {
    int digit;
    if (radix == 16 && is_hex(c)) {
      digit = hex_value(c);
    } else if (radix == 10 && is_digit(c)) {
      digit = c - '0';
    } else if (radix == 8 && c >= '0' && c <= '7') {
      digit = c - '0';
    } else {
      return std::nullopt;
    }
    // The cap also keeps the next multiplication far inside 64 bits, however many digits follow.
    value =
        std::min<std::uint64_t>(value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit),
                                std::uint64_t{1} << 40);
  }
  return value;
}

// Empty parts are kept: "a..b" gives "a", "" and "b", and an empty text gives one empty part. The
// result is therefore never empty, and callers may use back() at once.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  return parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // With n numbers the last one has 5 - n bytes: it must stay below 256 when there are four, below
  // 65536 when there are three and below 2^32 when it stands alone.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    address += numbers[i] << (8 * (3 - i));
  }
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

// Opened on first use and kept for the life of the process. The initialisation of a local static
// is thread-safe, so concurrent first calls still open it once.
const UIDNA* uts46() {
  static const UIDNA* idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    const UIDNA* made =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    if (U_FAILURE(status)) std::abort();  // ICU without its IDNA data is a broken install
    return made;
  }();
  return idna;
}

// UTS #46 ToASCII without hyphen checks, STD3 rules or DNS length checks.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  const bool ascii = std::all_of(domain.begin(), domain.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // Plain ASCII needs nothing but lowering, which spares the ICU call. A label starting with
  // "xn--" still goes to ICU, because its encoded content has to be validated.
  if (ascii) {
    bool punycode = false;
    for (auto label : split_dots(domain)) {
      if (label.size() >= 4 && iequals(label.substr(0, 4), "xn--")) punycode = true;
    }
    if (!punycode) {
      std::string lowered = domain;
      for (char& c : lowered) c = to_lower(c);
      return lowered;
    }
  }
  std::string out(std::max<std::size_t>(domain.size() * 4, 64), '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(uts46(), domain.data(), static_cast<int32_t>(domain.size()),
                               out.data(), static_cast<int32_t>(out.size()), &info, &status);
    // On overflow ICU returns the length it needs, so the second attempt has room for the whole
    // name; a second overflow counts as a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.resize(static_cast<std::size_t>(length) + 1);
      continue;
    }
    if (U_FAILURE(status)) return std::nullopt;
    // ICU reports these length and hyphen findings even though they are no reason to refuse a host
    // here, such as a label ending in a hyphen. Any other error bit rejects the domain.
    constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (info.errors & ~kIgnored) return std::nullopt;
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

// Hosts of non-special schemes keep their case and their escapes, and an empty one is allowed.
std::optional<std::string> parse_opaque_host(std::string_view input) {
  if (std::any_of(input.begin(), input.end(), is_forbidden_host_code_point)) return std::nullopt;
  return percent_encode(input, kC0Control);
}

std::optional<std::string> parse_host(std::string_view input, bool not_special) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  if (not_special) return parse_opaque_host(input);
  // Decoding can produce ill-formed bytes even though the whole input was repaired before, so the
  // repair runs again.
  const auto domain = well_formed_utf8(percent_decode(input));
  auto ascii = domain_to_ascii(domain);
  if (!ascii || ascii->empty()) return std::nullopt;
  // The conversion applies no STD3 rules, so the space from "a%20b" is still there at this point
  // and refuses the host.
  if (std::any_of(ascii->begin(), ascii->end(), is_forbidden_domain_code_point)) {
    return std::nullopt;
  }
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// For these schemes a backslash counts as a slash, the host follows the domain rules, and an empty
// path becomes "/". Only `file` among them may have an empty host.
bool special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

}  // namespace

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The basic URL parser, as a state machine over the bytes of the input.
// Every character that matters to it is ASCII, so bytes serve as well as code
// points: the bytes of a non-ASCII character are always copied or encoded
// together.

class UrlParser {
 public:
  UrlParser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  std::optional<Url> run();

 private:
  enum class State {
    kSchemeStart,
    kScheme,
    kNoScheme,
    kSpecialRelativeOrAuthority,
    kPathOrAuthority,
    kRelative,
    kRelativeSlash,
    kSpecialAuthoritySlashes,
    kSpecialAuthorityIgnoreSlashes,
    kAuthority,
    kHost,
    kPort,
    kFile,
    kFileSlash,
    kFileHost,
    kPathStart,
    kPath,
    kOpaquePath,
    kQuery,
    kFragment,
  };

  // Outside the range of a byte, so even 0xFF cannot be mistaken for it. The states treat the end
  // of the text as one more character.
  static constexpr int kEof = -1;

  int at(std::size_t k) const {
    return k < input_.size() ? static_cast<unsigned char>(input_[k]) : kEof;
  }
  std::string_view remaining() const {
    return pointer_ + 1 <= input_.size() ? std::string_view(input_).substr(pointer_ + 1)
                                         : std::string_view();
  }
  std::string_view rest_from_pointer() const {
    return pointer_ <= input_.size() ? std::string_view(input_).substr(pointer_)
                                     : std::string_view();
  }
  bool special() const { return special_scheme(url_.scheme_); }
  // Drops the last segment for "..", but never the lone drive letter of a file URL: the path
  // "/C:/.." ends up as "/C:/".
  void shorten_path() {
    if (url_.scheme_ == "file" && url_.path_.size() == 1 &&
        is_normalized_windows_drive_letter(url_.path_[0])) {
      return;
    }
    if (!url_.path_.empty()) url_.path_.pop_back();
  }
  // Hands the same character to the next state, since the loop's increment undoes the step.
  void back() { --pointer_; }
  // Needs a base: its callers, kRelative and kRelativeSlash, are reached only through states that
  // have made sure of one.
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  std::string input_;
  const Url* base_;
  Url url_;
  std::size_t pointer_ = 0;
};

std::optional<Url> UrlParser::run() {
  State state = State::kSchemeStart;
  // An empty string is not the same as no value: it records that a '?' was present, so href()
  // writes it back even with nothing after it.
  const auto to_query = [&] {
    url_.query_ = "";
    state = State::kQuery;
  };
  const auto to_fragment = [&] {
    url_.fragment_ = "";
    state = State::kFragment;
  };
  // Holds the part being read. The states clear it when they finish a part, except that kFileHost
  // passes a drive letter on to kPath in it.
  std::string buffer;
  bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;

  // pointer_ may step back one before 0; it is unsigned and wraps, and the
  // loop's increment brings it back to 0.
  for (;; ++pointer_) {
    const int c = at(pointer_);
    switch (state) {
      case State::kSchemeStart:
        if (c != kEof && is_alpha(static_cast<char>(c))) {
          buffer += to_lower(static_cast<char>(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          back();
        }
        break;

      case State::kScheme:
        if (c != kEof && (is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)) ||
                          c == '+' || c == '-' || c == '.')) {
          buffer += to_lower(static_cast<char>(c));
        } else if (c == ':') {
          url_.scheme_ = std::move(buffer);
          buffer.clear();
          if (url_.scheme_ == "file") {
            state = State::kFile;
          } else if (special() && base_ && base_->scheme_ == url_.scheme_) {
            // With a base of the same scheme "https:a" is relative and turns a base path of /x/y
            // into /x/a. Otherwise the branch below reads "a" as the host.
            state = State::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state = State::kSpecialAuthoritySlashes;
          } else if (remaining().starts_with('/')) {
            state = State::kPathOrAuthority;
            ++pointer_;
          } else {
            url_.opaque_path_ = true;
            state = State::kOpaquePath;
          }
        } else {
          // A text such as "page.html" begins like a scheme but never reaches a colon, so reading
          // starts over from its first character.
          buffer.clear();
          state = State::kNoScheme;
          pointer_ = static_cast<std::size_t>(-1);
        }
        break;

      case State::kNoScheme:
        // A base with an opaque path has no segments to resolve against, so only a pure fragment
        // may refer to it.
        if (!base_ || (base_->opaque_path_ && c != '#')) return std::nullopt;
        if (base_->opaque_path_ && c == '#') {
          url_.scheme_ = base_->scheme_;
          url_.opaque_path_ = true;
          url_.opaque_ = base_->opaque_;
          url_.query_ = base_->query_;
          to_fragment();
        } else if (base_->scheme_ != "file") {
          state = State::kRelative;
          back();
        } else {
          state = State::kFile;
          back();
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining().starts_with('/')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state = State::kRelative;
          back();
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          back();
        }
        break;

      case State::kRelative:
        url_.scheme_ = base_->scheme_;
        if (c == '/' || (special() && c == '\\')) {
          state = State::kRelativeSlash;
        } else {
          // An empty reference keeps the base's path and query, "?q" replaces the query and "#f"
          // just adds a fragment. Anything else drops the query and the last segment: "c" against
          // "/a/b?q" gives "/a/c".
          copy_authority_from_base();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            to_query();
          } else if (c == '#') {
            to_fragment();
          } else if (c != kEof) {
            url_.query_.reset();
            shorten_path();
            state = State::kPath;
            back();
          }
        }
        break;

      case State::kRelativeSlash:
        // Two slashes replace the authority, one keeps it: "//h/x" takes only the scheme from the
        // base, "/x" its user, host and port as well.
        if (special() && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          copy_authority_from_base();
          state = State::kPath;
          back();
        }
        break;

      case State::kSpecialAuthoritySlashes:
        state = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining().starts_with('/')) {
          ++pointer_;
        } else {
          back();
        }
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          back();
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          // The earlier '@' turns out to belong to the user info and goes back in encoded form:
          // "a@b@h" gives the user "a%40b" and the host "h".
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first colon separates user and password. Later ones are encoded, so "u:p:q"
            // has the password "p%3Aq".
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            percent_encode(password_token_seen ? url_.password_ : url_.username_, b, kUserinfo);
          }
          buffer.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // The bytes since the last '@' are host and port and are read again from their first
          // one. With "h:80" in the buffer, 4 + 1 steps back and the loop's increment land on the
          // 'h'.
          pointer_ -= buffer.size() + 1;
          buffer.clear();
          state = State::kHost;
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kHost:
        // Inside brackets a colon belongs to an IPv6 address and does not start the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special());
          if (!host) return std::nullopt;
          url_.host_ = std::move(host);
          buffer.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          back();
          if (special() && buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer, !special());
          if (!host) return std::nullopt;
          url_.host_ = std::move(host);
          buffer.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPort:
        if (c != kEof && is_digit(static_cast<char>(c))) {
          buffer += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Tested after each digit, so a long run of digits cannot overflow `port`. Leading
              // zeros do no harm: "00080" is 80.
              if (port > 65535) return std::nullopt;
            }
            // Dropping the default port gives https URLs with ":443" and without a port the same
            // href() and host().
            if (default_port(url_.scheme_) == port) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::kPathStart;
          back();
        } else {
          return std::nullopt;
        }
        break;

      case State::kFile:
        url_.scheme_ = "file";
        url_.host_ = "";
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            to_query();
          } else if (c == '#') {
            to_fragment();
          } else if (c != kEof) {
            url_.query_.reset();
            // A drive letter opens a path of its own, so nothing of the base's path remains:
            // "D|/x" against "/C:/a" gives "/D:/x".
            if (!starts_with_windows_drive_letter(rest_from_pointer())) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state = State::kPath;
            back();
          }
        } else {
          state = State::kPath;
          back();
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            // A path from the root stays on the base's drive: "/x" against "/C:/a/b" gives
            // "/C:/x".
            if (!starts_with_windows_drive_letter(rest_from_pointer()) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state = State::kPath;
          back();
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          back();
          if (is_windows_drive_letter(buffer)) {
            // The buffer is kept and becomes the first path segment.
            state = State::kPath;
          } else if (buffer.empty()) {
            url_.host_ = "";
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer, false);
            if (!host) return std::nullopt;
            // Stored as the empty host, so that both spellings of a local file give the same URL.
            if (*host == "localhost") host = "";
            url_.host_ = std::move(host);
            buffer.clear();
            state = State::kPathStart;
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kPathStart:
        if (special()) {
          state = State::kPath;
          // Steps back at the end of the text too, so that kPath still runs there and stores one
          // empty segment, which prints as "/".
          if (c != '/' && c != '\\') back();
        } else if (c == '?') {
          to_query();
        } else if (c == '#') {
          to_fragment();
        } else if (c != kEof) {
          state = State::kPath;
          if (c != '/') back();
        }
        break;

      case State::kPath: {
        const bool slash = c == '/' || (special() && c == '\\');
        if (c == kEof || slash || c == '?' || c == '#') {
          if (is_double_dot(buffer)) {
            shorten_path();
            // Dots in the last place stand for a directory, so an empty segment keeps the closing
            // slash: "/a/b/.." gives "/a/".
            if (!slash) url_.path_.emplace_back();
          } else if (is_single_dot(buffer) && !slash) {
            url_.path_.emplace_back();
          } else if (!is_single_dot(buffer)) {
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer)) {
              buffer[1] = ':';
            }
            url_.path_.push_back(std::move(buffer));
          }
          buffer.clear();
          if (c == '?') {
            to_query();
          } else if (c == '#') {
            to_fragment();
          }
        } else {
          percent_encode(buffer, static_cast<char>(c), kPath);
        }
        break;
      }

      case State::kOpaquePath:
        if (c == '?') {
          to_query();
        } else if (c == '#') {
          to_fragment();
        } else if (c != kEof) {
          percent_encode(url_.opaque_, static_cast<char>(c), kC0Control);
        }
        break;

      case State::kQuery:
        if (c == '#' || c == kEof) {
          *url_.query_ += percent_encode(buffer, special() ? kSpecialQuery : kQuery);
          buffer.clear();
          if (c == '#') {
            to_fragment();
          }
        } else {
          buffer += static_cast<char>(c);
        }
        break;

      case State::kFragment:
        // Runs to the end of the text; a further '#' is ordinary fragment text and is not encoded.
        if (c != kEof) percent_encode(*url_.fragment_, static_cast<char>(c), kFragment);
        break;
    }
    // Tested after the state has run, so that the end of the text is handled as well; a state that
    // steps back there passes it on to the next one. A wrapped pointer_ is the largest value yet
    // stands before the text, so it must not end the loop.
    if (pointer_ != static_cast<std::size_t>(-1) && pointer_ >= input_.size()) break;
  }
  return std::move(url_);
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) {
  // Leading and trailing C0 controls and spaces go, and so does every tab and
  // newline inside the text.
  std::size_t begin = 0, end = input.size();
  while (begin < end && static_cast<unsigned char>(input[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string cleaned;
  cleaned.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') cleaned += input[i];
  }
  return UrlParser(well_formed_utf8(cleaned), base).run();
}

// The base is parsed without a base of its own, so a relative one fails the whole call, even when
// `input` is absolute.
std::optional<Url> Url::parse(std::string_view input, std::string_view base) {
  const auto parsed_base = parse(base);
  if (!parsed_base) return std::nullopt;
  return parse(input, &*parsed_base);
}

bool Url::is_special() const { return special_scheme(scheme_); }

std::string Url::href() const {
  std::string out = scheme_;
  out += ':';
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out += ':';
        out += password_;
      }
      out += '@';
    }
    out += host();
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without a host, a path that starts with an empty segment would print as "//x" and be read
    // back as a host; the "/." in front keeps it a path.
    out += "/.";
  }
  out += pathname();
  if (query_) {
    out += '?';
    out += *query_;
  }
  if (fragment_) {
    out += '#';
    out += *fragment_;
  }
  return out;
}

// A port shows up only when it differs from the scheme's default, because parsing stores no other.
// A missing host and an empty one both give "".
std::string Url::host() const {
  if (!host_) return "";
  if (!port_) return *host_;
  return *host_ + ":" + std::to_string(*port_);
}

std::string Url::hostname() const { return host_.value_or(""); }

std::string Url::port() const { return port_ ? std::to_string(*port_) : ""; }

std::string Url::pathname() const {
  if (opaque_path_) return opaque_;
  std::string out;
  for (const auto& segment : path_) {
    out += '/';
    out += segment;
  }
  return out;
}

// A lone '?' gives "" here, although href() keeps it; hash() treats a lone '#' the same way.
std::string Url::search() const { return query_ && !query_->empty() ? "?" + *query_ : ""; }

std::string Url::hash() const { return fragment_ && !fragment_->empty() ? "#" + *fragment_ : ""; }

// A blob URL holds another URL as its path and takes its origin from that one if it is http or
// https. All remaining schemes, `file` and custom ones included, give the text "null", so two
// equal results of that kind do not show that the pages belong together.
std::string Url::origin() const {
  if (scheme_ == "blob") {
    const auto inner = parse(pathname());
    if (inner && (inner->scheme_ == "http" || inner->scheme_ == "https")) return inner->origin();
    return "null";
  }
  if (scheme_ == "http" || scheme_ == "https" || scheme_ == "ws" || scheme_ == "wss" ||
      scheme_ == "ftp") {
    return scheme_ + "://" + host();
  }
  return "null";
}

// Incomplete or invalid escapes stay as written, and '+' does not become a space. The result may
// hold any bytes, NUL and ill-formed UTF-8 included.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace orvalis
