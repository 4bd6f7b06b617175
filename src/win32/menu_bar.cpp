/*
 * Numbers the items of a menu as Win32 commands and keeps the maps that lead from a key to a
 * command and from a command to an item's identifier. install builds all of this state, and the
 * other methods only read it. A key reaches its command through translate_accelerator, which lets
 * Windows match the table, or through accelerator_command, which searches the same chords by hand;
 * item_of then names the item. Each install numbers from 1000 again, so a bar from menu_for_window
 * fits only the menu it was built from.
 */
#include "win32/menu_bar.hpp"

#include <cctype>
#include <cstdlib>
#include <utility>

#include "base/win32/text.hpp"
#include "lib/desktop/accelerator.hpp"

namespace orvalis::win32 {

namespace {

// The virtual key of a key named as X names it, or 0.
UINT virtual_key(const std::string& key) {
  if (key.size() == 1) {
    const char c = key[0];
    if (c >= 'a' && c <= 'z') return static_cast<UINT>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return static_cast<UINT>(c);
  }
  // "F5" gives 5 and so VK_F1 + 4; "F25" is out of range and falls through to 0, as does a name
  // not listed below.
  if (key.size() >= 2 && key[0] == 'F') {
    const int n = std::atoi(key.c_str() + 1);
    if (n >= 1 && n <= 24) return static_cast<UINT>(VK_F1 + n - 1);
  }
  if (key == "comma") return VK_OEM_COMMA;
  if (key == "period") return VK_OEM_PERIOD;
  // Both names stand for one physical key, so chords on "plus" and "equal" with the same modifiers
  // become the same accelerator.
  if (key == "plus" || key == "equal") return VK_OEM_PLUS;
  if (key == "minus") return VK_OEM_MINUS;
  if (key == "KP_Add") return VK_ADD;
  if (key == "KP_Subtract") return VK_SUBTRACT;
  if (key == "KP_0") return VK_NUMPAD0;
  if (key == "Escape") return VK_ESCAPE;
  if (key == "Delete") return VK_DELETE;
  return 0;
}

// How the menu shows an accelerator: "Ctrl+Q", "F11", "Ctrl++".
std::string accelerator_text(const KeyChord& chord) {
  std::string text;
  if (chord.control) text += "Ctrl+";
  if (chord.alt) text += "Alt+";
  if (chord.shift) text += "Shift+";
  if (chord.key == "plus") return text + "+";
  if (chord.key == "minus") return text + "-";
  if (chord.key == "comma") return text + ",";
  if (chord.key == "equal") return text + "=";
  if (chord.key.size() == 1) return text + static_cast<char>(std::toupper(chord.key[0]));
  return text + chord.key;
}

}  // namespace

bool MenuBar::translate_accelerator(MSG& message) const {
  if (!accelerator_table_ || message.message < WM_KEYFIRST || message.message > WM_KEYLAST) {
    return false;
  }
  // The key message goes to the focused window, often a child; the menu belongs to its top-level
  // window.
  HWND root = ::GetAncestor(message.hwnd, GA_ROOT);
  if (!root || !::GetMenu(root)) return false;
  // On a match Windows sends the command to the root window, and true tells the caller not to
  // dispatch the message as well.
  return ::TranslateAcceleratorW(root, accelerator_table_, &message) != 0;
}

void MenuBar::install(const std::vector<Submenu>& menu) {
  menu_ = menu;
  commands_.clear();
  accelerators_.clear();
  // The exchange leaves null behind, so a new menu without usable chords ends with no table rather
  // than a destroyed one.
  if (accelerator_table_) ::DestroyAcceleratorTable(std::exchange(accelerator_table_, nullptr));
  UINT next = 1000;
  std::vector<ACCEL> table;
  for (auto& submenu : menu_) {
    for (auto& item : submenu.items) {
      if (item.kind == MenuItem::Kind::kSeparator) continue;
      // Separators take no number: Open, separator, Quit become 1000 and 1001.
      const UINT command = next++;
      commands_[command] = item.id;
      for (const auto& chord : accelerator_chords(item.accelerator)) {
        const UINT key = virtual_key(chord.key);
        // A chord whose key has no virtual key is dropped, but the item keeps its command and
        // still works from the menu.
        if (!key) continue;
        accelerators_.push_back({key, chord.control, chord.shift, chord.alt, command});
        BYTE flags = FVIRTKEY;
        if (chord.control) flags |= FCONTROL;
        if (chord.shift) flags |= FSHIFT;
        if (chord.alt) flags |= FALT;
        table.push_back({flags, static_cast<WORD>(key), static_cast<WORD>(command)});
      }
    }
  }
  if (!table.empty()) {
    accelerator_table_ = ::CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
  }
}

// The caller owns the returned bar until it is set on a window, which then destroys it with
// itself; the popups go with the bar.
HMENU MenuBar::menu_for_window() const {
  if (menu_.empty()) return nullptr;
  HMENU bar = ::CreateMenu();
  std::map<std::string, UINT> ids;
  for (const auto& [command, id] : commands_) ids[id] = command;
  for (const auto& submenu : menu_) {
    HMENU popup = ::CreatePopupMenu();
    for (const auto& item : submenu.items) {
      if (item.kind == MenuItem::Kind::kSeparator) {
        ::AppendMenuW(popup, MF_SEPARATOR, 0, nullptr);
        continue;
      }
      std::string text = item.label;
      const auto chords = accelerator_chords(item.accelerator);
      // The tab puts the shortcut in the menu's right-hand column. Only the first chord is shown,
      // though install registers the others too.
      if (!chords.empty()) text += "\t" + accelerator_text(chords.front());
      UINT flags = MF_STRING;
      if (item.kind == MenuItem::Kind::kCheck && item.checked) flags |= MF_CHECKED;
      ::AppendMenuW(popup, flags, ids[item.id], widen(text).c_str());
    }
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(popup), widen(submenu.label).c_str());
  }
  return bar;
}

std::optional<UINT> MenuBar::accelerator_command(UINT key, bool control, bool shift,
                                                 bool alt) const {
  for (const auto& accelerator : accelerators_) {
    // Shift is ignored for the plus key, since many layouts need it to type "+": a Ctrl+plus chord
    // stored without Shift also matches when Shift is down. The first match in menu order wins.
    if (accelerator.key == key && accelerator.control == control && accelerator.alt == alt &&
        (accelerator.shift == shift || key == VK_OEM_PLUS)) {
      return accelerator.command;
    }
  }
  return std::nullopt;
}

std::optional<std::string> MenuBar::item_of(UINT command) const {
  const auto found = commands_.find(command);
  if (found == commands_.end()) return std::nullopt;
  return found->second;
}

}  // namespace orvalis::win32
