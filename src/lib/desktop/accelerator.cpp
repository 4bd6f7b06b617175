/*
 * Turns accelerator text into key chords. The parser strips modifiers from the front one at a
 * time, ignoring case, and leaves the remainder to key_name, which accepts a fixed set of keys;
 * one unknown part rejects the whole text. accelerator_chords starts from that result and adds
 * equivalent keys, so text that does not parse gives an empty list.
 */
#include "lib/desktop/accelerator.hpp"

#include <cctype>

namespace orvalis {

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> key_name(std::string_view key) {
  if (key.empty()) return std::nullopt;
  auto name = lower(key);
  if (name == "plus" || key == "+") return "plus";
  if (name == "minus" || key == "-") return "minus";
  if (key == ",") return "comma";
  if (key == "=") return "equal";
  if (key == ".") return "period";
  // The length test lets a lone "f" fall through to the single-character case below.
  if (name.size() >= 2 && name[0] == 'f' && std::isdigit(static_cast<unsigned char>(name[1]))) {
    const auto number = name.substr(1);
    for (char c : number) {
      if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    const int n = std::stoi(number);
    if (n < 1 || n > 24) return std::nullopt;
    return "F" + number;
  }
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) return name;
  return std::nullopt;
}

}  // namespace

std::optional<KeyChord> parse_accelerator(std::string_view text) {
  KeyChord chord;
  while (true) {
    // The last part is the key; "+" alone (or after a "+") is the plus key.
    const auto plus = text.find('+', 1);
    if (plus == std::string_view::npos) break;
    const auto modifier = lower(text.substr(0, plus));
    if (modifier == "cmdorctrl" || modifier == "commandorcontrol" || modifier == "ctrl" ||
        modifier == "control") {
      chord.control = true;
    } else if (modifier == "shift") {
      chord.shift = true;
    } else if (modifier == "alt") {
      chord.alt = true;
    } else {
      return std::nullopt;
    }
    // For "Ctrl++" this leaves "+", which the search from index 1 skips, so it reaches key_name as
    // the key.
    text.remove_prefix(plus + 1);
  }
  auto key = key_name(text);
  if (!key) return std::nullopt;
  chord.key = std::move(*key);
  return chord;
}

std::vector<KeyChord> accelerator_chords(std::string_view text) {
  std::vector<KeyChord> chords;
  const auto chord = parse_accelerator(text);
  if (!chord) return chords;
  chords.push_back(*chord);
  const auto also = [&](const char* key) {
    // Copying the parsed chord keeps its modifiers: "CmdOrCtrl+Plus" gives plus, equal and KP_Add,
    // each with control set.
    auto other = *chord;
    other.key = key;
    chords.push_back(other);
  };
  if (chord->key == "plus") {
    also("equal");
    also("KP_Add");
  } else if (chord->key == "minus") {
    also("KP_Subtract");
  }
  return chords;
}

}  // namespace orvalis
