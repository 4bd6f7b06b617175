// Accelerators as the menu platform writes them ("F5", "CmdOrCtrl+,",
// "CmdOrCtrl+Plus"), parsed into a key and its modifiers that a backend maps
// to its own key codes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis {

struct KeyChord {
  bool control = false;  // CmdOrCtrl is the Control key on Linux and Windows
  bool shift = false;
  bool alt = false;
  // The key by its X keysym name, which the backends map: "F5", "comma",
  // "plus", "minus", "equal", "KP_Add", "KP_Subtract", "0", "q"...
  std::string key;

  bool operator==(const KeyChord&) const = default;
};

// The chord the text names; nothing when it is not an accelerator.
std::optional<KeyChord> parse_accelerator(std::string_view text);

// Every chord that triggers the accelerator, the one it names first: "Plus"
// also answers to "=" (the unshifted plus key) and the keypad's plus, and
// "-" to the keypad's minus, as browsers do.
std::vector<KeyChord> accelerator_chords(std::string_view text);

}  // namespace orvalis
