/*
 * Checks when the display is kept awake. keeps_display_awake decides from a window's snapshot and
 * address, and follow_keep_awake applies that decision to a window of the desktop. The fake's
 * keep_awake is empty until it is first asked, then holds the last request, so "never asked" and
 * "asked to stop" can be told apart.
 */
#include "lib/app/keep_awake.hpp"

#include <gtest/gtest.h>

#include "lib/core/config.hpp"
#include "support/fake_desktop.hpp"

namespace orvalis {
namespace {

const std::string kOrigin(config::kServiceOrigin);
const std::string kLoader(config::kLoaderUrl);

// The defaults describe a window on screen, so each further argument a case gives breaks one
// condition.
WindowSnapshot window(bool fullscreen, bool visible = true, bool minimized = false) {
  WindowSnapshot s;
  s.fullscreen = fullscreen;
  s.visible = visible;
  s.minimized = minimized;
  return s;
}

TEST(KeepAwake, OnlyAServicePageFullScreenOnScreen) {
  struct Case {
    WindowSnapshot snapshot;
    std::string url;
    bool awake;
  };
  // The service on port 8443 still counts, so the host decides rather than the whole origin.
  const Case cases[] = {
      {window(true), kOrigin + "/mosaico", true},
      {window(false), kOrigin + "/mosaico", false},               // windowed
      {window(true, false), kOrigin + "/mosaico", false},         // hidden in the tray
      {window(true, true, true), kOrigin + "/mosaico", false},    // minimised
      {window(true), kLoader, false},                             // the program's own page
      {window(true), "orvalis://localhost/offline.html", false},  // the offline page
      {window(true), "https://outro.example/mosaico", false},
      {window(true), "https://" + std::string(config::kServiceHost) + ":8443/x", true},
      {window(true), "", false},
      {window(true), "não é url", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keeps_display_awake(c.snapshot, c.url), c.awake)
        << c.url << " " << c.snapshot.fullscreen << c.snapshot.visible << c.snapshot.minimized;
  }
}

TEST(KeepAwake, FollowsTheMainWindowOnly) {
  testing::FakeDesktop desktop;
  auto main = desktop.add_window("main", kOrigin + "/grade");
  auto settings = desktop.add_window("settings", kLoader);
  settings->state().fullscreen = true;
  follow_keep_awake(desktop, *settings);
  EXPECT_FALSE(desktop.keep_awake);  // not asked at all

  main->state().fullscreen = true;
  follow_keep_awake(desktop, *main);
  EXPECT_EQ(desktop.keep_awake, true);
  // Still full screen: leaving the service page is enough to release the display.
  main->navigate(kLoader);
  follow_keep_awake(desktop, *main);
  EXPECT_EQ(desktop.keep_awake, false);

  desktop.log.failing = {"main.url"};  // an address it cannot read: not a service page
  // The window is full screen on a service page again, so only the failed read can explain the
  // false below.
  main->navigate(kOrigin + "/grade");
  follow_keep_awake(desktop, *main);
  EXPECT_EQ(desktop.keep_awake, false);
}

}  // namespace
}  // namespace orvalis
