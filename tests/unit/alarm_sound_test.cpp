#include "lib/app/alarm_sound.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "lib/app/apply_settings.hpp"
#include "support/client_fixture.hpp"

namespace orvalis {
namespace {

// Minutes since midnight: 22:00 is 1320 and 23:59 is 1439. The arguments aren't checked.
MinuteOfDay at(int hours, int minutes) { return hours * 60 + minutes; }

// The sound is on unless a case says otherwise, so the quiet interval alone decides the result.
Settings quiet(std::string start, std::string end, bool sound = true) {
  Settings s;
  s.som_alarme = sound;
  s.silencio_inicio = std::move(start);
  s.silencio_fim = std::move(end);
  return s;
}

// A start later than the end means an interval across midnight. For 22:00 to 06:00 (1320 to 360),
// 23:59 is silent because 1439 is at or past the start, and 05:59 because 359 is before the end;
// 12:00, or 720, is neither. A missing or malformed bound cancels the interval, but never the
// switch.
TEST(AlarmSound, TheSwitchAndTheQuietInterval) {
  struct Case {
    Settings settings;
    MinuteOfDay now;
    bool silenced;
  };
  const Case cases[] = {
      // No quiet hours.
      {quiet("", ""), at(12, 0), false},
      // Inside, outside, and both ends: the start counts, the end does not.
      {quiet("13:00", "14:00"), at(13, 30), true},
      {quiet("13:00", "14:00"), at(12, 59), false},
      {quiet("13:00", "14:00"), at(13, 0), true},
      {quiet("13:00", "14:00"), at(13, 59), true},
      {quiet("13:00", "14:00"), at(14, 0), false},
      {quiet("00:00", "23:59"), at(0, 0), true},
      {quiet("00:00", "23:59"), at(23, 59), false},
      // Past midnight.
      {quiet("22:00", "06:00"), at(22, 0), true},
      {quiet("22:00", "06:00"), at(23, 59), true},
      {quiet("22:00", "06:00"), at(0, 0), true},
      {quiet("22:00", "06:00"), at(5, 59), true},
      {quiet("22:00", "06:00"), at(6, 0), false},
      {quiet("22:00", "06:00"), at(21, 59), false},
      {quiet("22:00", "06:00"), at(12, 0), false},
      // Equal bounds: no quiet hours at all.
      {quiet("08:00", "08:00"), at(8, 0), false},
      {quiet("08:00", "08:00"), at(20, 0), false},
      // One bound missing.
      {quiet("", "06:00"), at(3, 0), false},
      {quiet("22:00", ""), at(23, 0), false},
      // Texts that are not "HH:MM", each making an interval that would
      // otherwise hold `now`.
      {quiet("7:00", "09:00"), at(8, 0), false},
      {quiet("24:00", "09:00"), at(8, 0), false},
      {quiet("07:60", "09:00"), at(8, 0), false},
      {quiet("07-00", "09:00"), at(8, 0), false},
      {quiet("07:00:00", "09:00"), at(8, 0), false},
      {quiet(" 07:00", "09:00"), at(8, 0), false},
      {quiet("0a:00", "09:00"), at(8, 0), false},
      {quiet("07:0", "09:00"), at(8, 0), false},
      {quiet("07:00", "9h"), at(8, 0), false},
      {quiet("-1:00", "09:00"), at(8, 0), false},
      // The switch off wins over everything.
      {quiet("", "", false), at(12, 0), true},
      {quiet("13:00", "14:00", false), at(12, 0), true},
      {quiet("lixo", "08:00", false), at(12, 0), true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(alarms_silenced(c.settings, c.now), c.silenced)
        << c.settings.som_alarme << " [" << c.settings.silencio_inicio << ", "
        << c.settings.silencio_fim << ") at " << c.now;
  }
}

// The wait is the rest of the minute plus 250 ms, and at most 60 s. Thirty seconds in, 30,000 +
// 250 gives 30,250 ms; at 59,900 ms, 100 + 250 gives 350 ms. At 0 and 100 ms the sums are 60,250
// and 60,150 ms, so the limit applies.
TEST(AlarmSound, TheNextLookLandsJustPastTheTurnOfTheMinute) {
  using namespace std::chrono;
  // A whole number of minutes since the clock's epoch, so the offsets below count from the turn of
  // a minute.
  const system_clock::time_point minute{minutes(29'000'000)};
  const std::pair<milliseconds, milliseconds> cases[] = {
      {milliseconds(0), seconds(60)},
      {milliseconds(100), seconds(60)},
      {seconds(30), milliseconds(30'250)},
      {milliseconds(59'900), milliseconds(350)},
  };
  for (const auto& [into, wait] : cases) {
    EXPECT_EQ(until_next_minute(minute + into), wait) << into.count();
  }
}

struct Fixture : testing::ClientFixture {
  std::shared_ptr<testing::FakeWindow> main = desktop.add_window("main");
  std::shared_ptr<testing::FakeWindow> settings_window = desktop.add_window("settings");
};

// The steps share one fixture, so each result must come from its own settings and time. A mute
// left over from the step before would fail the rows that expect sound.
TEST(AlarmSound, EachApplyMutesTheMainWindowOnly) {
  Fixture f;
  struct Step {
    Settings settings;
    MinuteOfDay now;
    bool muted;
  };
  // One client, applied in turn: each apply sets the state anew.
  const Step steps[] = {
      {quiet("", "", false), at(10, 0), true},      // "Silenciar alarmes" on
      {quiet("", ""), at(10, 0), false},            // and off again
      {quiet("09:00", "11:00"), at(10, 0), true},   // quiet hours that hold now
      {quiet("09:00", "11:00"), at(11, 0), false},  // their end
      {quiet("23:00", "01:00"), at(0, 30), true},   // past midnight
      {quiet("23:00", "01:00", false), at(12, 0), true},
      {quiet("", ""), at(0, 30), false},
  };
  for (const auto& step : steps) {
    apply_settings(f.desktop, f.store, f.state, step.settings, step.now);
    EXPECT_EQ(f.main->muted(), step.muted)
        << step.settings.som_alarme << " [" << step.settings.silencio_inicio << ", "
        << step.settings.silencio_fim << ") at " << step.now;
  }
  // The settings window is open all along, and no call may have reached it.
  for (const auto& entry : f.desktop.log.entries()) {
    EXPECT_FALSE(entry.starts_with("settings.")) << entry;
  }
  // No main window: nothing to mute, nothing fails.
  f.desktop.remove_window("main");
  // There is no expectation after this call: the test passes if it returns without throwing.
  apply_settings(f.desktop, f.store, f.state, quiet("", "", false), at(10, 0));
}

TEST(AlarmSound, TheLookAtEachMinuteGoesByTheRecordInMemory) {
  Fixture f;
  apply_settings(f.desktop, f.store, f.state, quiet("09:00", "11:00"), at(8, 0));
  EXPECT_FALSE(f.main->muted());
  // The file rewritten behind the client's back: the record of the run holds.
  std::ofstream(f.temp.path() / "settings.json", std::ios::trunc)
      << R"({"config": {"som_alarme": false}})";
  const std::pair<MinuteOfDay, bool> looks[] = {
      {at(9, 0), true}, {at(10, 59), true}, {at(11, 0), false}, {at(8, 59), false}};
  for (const auto& [now, muted] : looks) {
    check_quiet_hours(f.desktop, f.store, f.state, now);
    EXPECT_EQ(f.main->muted(), muted) << now;
  }
  // A change through the tray or the page is what the next look sees.
  apply_settings(f.desktop, f.store, f.state, quiet("", "", false), at(12, 0));
  check_quiet_hours(f.desktop, f.store, f.state, at(12, 1));
  EXPECT_TRUE(f.main->muted());
}

}  // namespace
}  // namespace orvalis
