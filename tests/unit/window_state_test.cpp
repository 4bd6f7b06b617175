/*
 * Checks how window sizes and places are saved and brought back. The WindowState tests cover the
 * plain functions: encoding to JSON text, decoding that rejects damaged input, and moving a saved
 * place onto the monitors at hand. The WindowStateKeeper tests drive the object that follows fake
 * windows, writes what it saw to a file and applies saved entries to new windows. Both halves
 * depend on the placed flag, which separates a known position from one that could not be read.
 */
#include "lib/store/window_state.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "lib/store/window_state_keeper.hpp"
#include "support/client_fixture.hpp"

namespace orvalis {
namespace {

TEST(WindowState, FileHoldsTenFieldsPerLabelInOrder) {
  WindowStates states;
  // The values run in field order, width to fullscreen. The six numbers all differ, so two swapped
  // fields would show in the text.
  states["main"] = {1366, 768, -5, 20, 10, 30, true, false, true, false};
  EXPECT_EQ(encode_window_states(states),
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 1366,\n"
            "    \"height\": 768,\n"
            "    \"x\": -5,\n"
            "    \"y\": 20,\n"
            "    \"prev_x\": 10,\n"
            "    \"prev_y\": 30,\n"
            "    \"maximized\": true,\n"
            "    \"visible\": false,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
  EXPECT_EQ(decode_window_states(encode_window_states(states)), states);
}

// A window whose place was never known (a Wayland session) is saved with
// its size and state alone; reading it back gives no place to move it to.
TEST(WindowState, AnEntryWithoutAPlaceHasNoPositionFields) {
  WindowStates states;
  // Fields not named here keep their defaults, which is why the text below has visible and
  // decorated as true.
  states["main"] = {.width = 1200, .height = 700, .maximized = true, .placed = false};
  const auto text = encode_window_states(states);
  EXPECT_EQ(text,
            "{\n"
            "  \"main\": {\n"
            "    \"width\": 1200,\n"
            "    \"height\": 700,\n"
            "    \"maximized\": true,\n"
            "    \"visible\": true,\n"
            "    \"decorated\": true,\n"
            "    \"fullscreen\": false\n"
            "  }\n"
            "}");
  EXPECT_EQ(decode_window_states(text), states);
  // x = 9000 lies far outside the 1600 wide monitor and would otherwise be corrected; placed =
  // false makes the function return the geometry untouched.
  const auto unplaced = WindowGeometry{.width = 1200, .height = 700, .x = 9000, .placed = false};
  EXPECT_EQ(bring_onto_monitors(unplaced, {{0, 0, 1600, 1000}}), unplaced);
}

TEST(WindowState, DamagedFilesAndEntriesGiveBuiltInSizes) {
  // No object at the top, missing fields, a negative width, a width given as a string: each gives
  // an empty result instead of a partly filled entry.
  const char* damaged[] = {
      "",
      "{",
      "[]",
      "null",
      R"({"main": {"width": 10}})",
      R"({"main": {"width": -1, "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
          "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
      R"({"main": {"width": "1", "height": 1, "x": 0, "y": 0, "prev_x": 0, "prev_y": 0,
          "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
      // Part of a position is no position.
      R"({"main": {"width": 1, "height": 1, "x": 0, "y": 0,
          "maximized": false, "visible": true, "decorated": true, "fullscreen": false}})",
  };
  for (const char* text : damaged) EXPECT_TRUE(decode_window_states(text).empty()) << text;
  // A geometry stops counting as defaults once a field such as width is set. The keeper skips
  // entries that are defaults only.
  EXPECT_TRUE(WindowGeometry{}.is_default_only());
  EXPECT_FALSE((WindowGeometry{.width = 1}).is_default_only());
}

TEST(WindowState, PositionsOffEveryMonitorComeBack) {
  // Side by side: the first covers x from 0 to 1600, the second x from 1600 to 2880, and the
  // second is 24 pixels taller.
  const std::vector<Rect> monitors{{0, 0, 1600, 1000}, {1600, 0, 1280, 1024}};
  const WindowGeometry on_screen{.width = 1366, .height = 768, .x = 100, .y = 50};
  EXPECT_EQ(bring_onto_monitors(on_screen, monitors), on_screen);
  const WindowGeometry on_second{.width = 800, .height = 600, .x = 1700, .y = 100};
  EXPECT_EQ(bring_onto_monitors(on_second, monitors), on_second);

  // First case: on the second monitor the right edge would allow x = 2880 - 1366 = 1514, which is
  // left of that monitor, so x becomes 1600; y becomes 1024 - 768 = 256. The third moves although
  // its lowest 68 rows (-700 + 768) would still show. The last is larger than either monitor and
  // gets the top left corner.
  const std::pair<WindowGeometry, std::pair<int, int>> cases[] = {
      {{.width = 1366, .height = 768, .x = 9000, .y = 9000}, {1600, 256}},
      {{.width = 1366, .height = 768, .x = -5000, .y = 40}, {0, 40}},
      {{.width = 1366, .height = 768, .x = 100, .y = -700}, {100, 0}},
      {{.width = 3000, .height = 2000, .x = -4000, .y = -4000}, {0, 0}},
  };
  for (const auto& [saved, place] : cases) {
    const auto fixed = bring_onto_monitors(saved, monitors);
    EXPECT_EQ(std::pair(fixed.x, fixed.y), place) << saved.x << "," << saved.y;
    // Only the place is corrected; even a window too large for the monitor keeps its saved size.
    EXPECT_EQ(std::pair(fixed.width, fixed.height), std::pair(saved.width, saved.height));
  }
}

TEST(WindowStateKeeper, RestoresASavedEntryOntoTheScreensAndSaysIfItWasVisible) {
  testing::ClientFixture f;
  WindowStates saved;
  saved["main"] = {.width = 1000, .height = 700, .x = 9000, .y = 9000, .visible = false};
  saved["settings"] = {};  // defaults only: skipped
  ASSERT_TRUE(write_window_states(f.temp.path() / "states.json", saved));
  WindowStateKeeper keeper(f.temp.path() / "states.json");

  auto main = f.desktop.add_window("main");
  // The result is the saved visible flag, not a sign of failure: the geometry is applied all the
  // same.
  EXPECT_FALSE(keeper.restore(*main, {{0, 0, 1600, 1000}}));
  ASSERT_TRUE(main->applied());
  // Pushed back just far enough to fit: 1600 - 1000 = 600 and 1000 - 700 = 300.
  EXPECT_EQ(std::pair(main->applied()->x, main->applied()->y), std::pair(600, 300));
  EXPECT_EQ(main->applied()->width, 1000u);

  auto settings = f.desktop.add_window("settings");
  // Without an entry the answer is true and the window stays as it was created.
  EXPECT_TRUE(keeper.restore(*settings, {{0, 0, 1600, 1000}}));
  EXPECT_FALSE(settings->applied());
  EXPECT_TRUE(keeper.has_entry("main"));
  EXPECT_FALSE(keeper.has_entry("settings"));
}

TEST(WindowStateKeeper, RemembersThePlaceBeforeMaximisingAndWritesEveryWindowSeen) {
  testing::ClientFixture f;
  auto main = f.desktop.add_window("main");
  // A reference into the fake window, so the assignments below change what the keeper reads at its
  // next follow.
  auto& state = main->state();
  state.normal = Rect{120, 80, 1366, 768};
  f.windows.follow(*main);
  // Maximised: the backend has no normal place to report.
  state = {.normal = std::nullopt, .maximized = true, .visible = true};
  f.windows.follow(*main);
  auto settings = f.desktop.add_window("settings");
  settings->state() = {.normal = Rect{5, 6, 560, 660}, .visible = true};
  f.windows.follow(*settings);
  // Closing a window must not lose its entry: the save below still writes the size followed just
  // before.
  f.windows.forget(*settings);
  f.desktop.remove_window("settings");

  ASSERT_TRUE(f.windows.save(f.desktop));
  const auto states = read_window_states(f.temp.path() / ".window-state.json");
  ASSERT_EQ(states.size(), 2u);
  const auto& g = states.at("main");
  EXPECT_TRUE(g.maximized);
  // Both pairs come from the first follow, since the maximised state had no place to offer.
  EXPECT_EQ(std::pair(g.prev_x, g.prev_y), std::pair(120, 80));
  EXPECT_EQ(std::pair(g.x, g.y), std::pair(120, 80));
  EXPECT_EQ(states.at("settings").width, 560u);
}

// Where the window system tells no position, the keeper writes none for a
// window it meets there, and keeps the one an earlier session read.
TEST(WindowStateKeeper, WritesNoMadeUpPositionWhereNoneCanBeRead) {
  testing::ClientFixture f;
  WindowStates saved;
  saved["main"] = {.width = 1000, .height = 700, .x = 150, .y = 120, .prev_x = 150, .prev_y = 120};
  ASSERT_TRUE(write_window_states(f.temp.path() / ".window-state.json", saved));
  WindowStateKeeper keeper(f.temp.path() / ".window-state.json");
  auto main = f.desktop.add_window("main");
  // With placed = false the 0, 0 in the rectangle means nothing; the keeper may take the size from
  // it but not the position.
  main->state() = {.normal = Rect{0, 0, 1200, 800}, .visible = true, .placed = false};
  keeper.follow(*main);
  main->state() = {.normal = std::nullopt, .maximized = true, .visible = true, .placed = false};
  keeper.follow(*main);
  auto settings = f.desktop.add_window("settings");
  settings->state() = {.normal = Rect{0, 0, 560, 660}, .visible = true, .placed = false};
  keeper.follow(*settings);
  ASSERT_TRUE(keeper.save(f.desktop));

  const auto states = read_window_states(f.temp.path() / ".window-state.json");
  const auto& g = states.at("main");
  // The size is this session's, 1200 by 800 instead of the saved 1000 by 700, while the position
  // below is still the one from the file.
  EXPECT_EQ(std::pair(g.width, g.height), std::pair(1200u, 800u));
  EXPECT_TRUE(g.maximized && g.placed);
  EXPECT_EQ(std::tuple(g.x, g.y, g.prev_x, g.prev_y), std::tuple(150, 120, 150, 120));
  // No earlier session left a place for this window, so there is none to fall back on.
  EXPECT_FALSE(states.at("settings").placed);
  EXPECT_EQ(states.at("settings").width, 560u);

  // Back in a session that reads positions, the window gets one.
  settings->state() = {.normal = Rect{30, 40, 560, 660}, .visible = true};
  // placed is left at its default here, and a single follow turns the unplaced entry into a placed
  // one.
  keeper.follow(*settings);
  EXPECT_TRUE(keeper.states().at("settings").placed);
  EXPECT_EQ(keeper.states().at("settings").x, 30);
}

}  // namespace
}  // namespace orvalis
