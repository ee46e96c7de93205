/*
 * Tests App through a headless shell that records what reaches it, so no display is needed. The
 * fixture joins the two with the lifecycle hooks, and shell.start() is what gives App its shell;
 * tests call App before and after that point and compare the recorded counts and events. The
 * version record and the link check are tested on their own.
 */
#include <gtest/gtest.h>

#include "app/app.hpp"
#include "shell/headless.hpp"

namespace qrv {
namespace {

TEST(AppVersionRecord, DisplayAndDevFlagFollowTheChannel) {
  struct Case {
    const char* channel;
    const char* display;
    bool isDev;
  };
  // Only "prod" clears the dev flag. An empty channel shows the plain version yet still counts as
  // dev, and other names are appended as a suffix.
  const Case cases[] = {
      {"dev", "v0.5.81-dev", true},
      {"prod", "v0.5.81", false},
      {"", "v0.5.81", true},
      {"uat", "v0.5.81-uat", true},
  };
  for (const auto& c : cases) {
    const AppVersion v = makeAppVersion("0.5.81", c.channel, "11e6c4d");
    EXPECT_EQ(v.display, c.display) << c.channel;
    EXPECT_EQ(v.isDev, c.isDev) << c.channel;
    EXPECT_EQ(v.channel, c.channel);
    EXPECT_EQ(v.version, "0.5.81");
    EXPECT_EQ(v.commit, "11e6c4d");
  }
}

class AppWithShell : public ::testing::Test {
 protected:
  // Declared before the shell, whose hooks call into it: members are destroyed in reverse order,
  // so app is still there while the shell goes.
  std::unique_ptr<App> app = App::NewApp();
  shell::HeadlessShell shell{{[this](shell::Shell& s) { app->Startup(s); },
                              [this] { return app->OnBeforeClose(); },
                              [this] { app->DetachShell(); }}};
};

TEST_F(AppWithShell, WindowMethodsBeforeStartupDoNothing) {
  app->WindowMinimise();
  app->WindowToggleMaximise();
  app->WindowClose();
  EXPECT_EQ(shell.minimised(), 0);
  EXPECT_EQ(shell.maximiseToggles(), 0);
  EXPECT_FALSE(shell.quitted());
  EXPECT_TRUE(shell.events().empty());
}

TEST_F(AppWithShell, CloseIsRefusedDuringACallOncePerAttempt) {
  shell.start();
  app->SetCallActive(true);
  app->WindowClose();
  shell.quit();  // the frame's close button takes the same path
  EXPECT_FALSE(shell.quitted());
  const auto events = shell.events();
  // One event for each of the two refused attempts, whether it came from App or from the shell.
  ASSERT_EQ(events.size(), 2u);
  for (const auto& e : events) {
    EXPECT_EQ(e.name, "app:exit-blocked");
    EXPECT_EQ(e.payloadJson, "null");
  }
  app->SetCallActive(false);
  app->WindowClose();
  EXPECT_TRUE(shell.quitted());
  // Still two: the close that succeeded sent no event.
  EXPECT_EQ(shell.events().size(), 2u);
}

TEST_F(AppWithShell, WindowMethodsReachTheShellAfterStartup) {
  shell.start();
  app->WindowMinimise();
  app->WindowToggleMaximise();
  app->WindowToggleMaximise();
  EXPECT_EQ(shell.minimised(), 1);
  EXPECT_EQ(shell.maximiseToggles(), 2);
}

TEST_F(AppWithShell, AnIncomingCallNotificationIsOnePlainLine) {
  app->NotifyIncomingCall("Jordan Reyes");  // before start-up: no shell yet
  shell.start();
  app->NotifyIncomingCall("Jordan Reyes");
  app->NotifyIncomingCall("  \n ");
  app->NotifyIncomingCall("Line\none\x7f" + std::string(400, 'x'));
  const auto shown = shell.notifications();
  // Four requests, three shown: the one made before start() is dropped, not kept for later.
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], "Incoming call|Jordan Reyes");
  // A name that is blank after trimming is replaced by a general one.
  EXPECT_EQ(shown[1], "Incoming call|A member");
  // The newline and the 0x7f byte each come out as a space. The 14 characters of "Incoming call|"
  // and 14 of the name make 28.
  EXPECT_EQ(shown[2].substr(0, 28), "Incoming call|Line one xxxxx");
  // The name has 9 + 400 = 409 characters and is cut to 160; the heading is not counted.
  EXPECT_EQ(shown[2].size(), std::string("Incoming call|").size() + 160);
}

TEST_F(AppWithShell, NothingReachesADetachedShell) {
  shell.start();
  app->DetachShell();
  app->SetCallActive(true);
  // The close is still refused during a call, although the event announcing it has nowhere to go.
  EXPECT_TRUE(app->OnBeforeClose());
  app->WindowMinimise();
  EXPECT_TRUE(shell.events().empty());
  EXPECT_EQ(shell.minimised(), 0);
}

TEST(AppBasics, PlatformAndMediaCapture) {
  auto app = App::NewApp();
  EXPECT_EQ(app->Platform(), "linux");
  EXPECT_FALSE(app->MediaCaptureStats().handlerInstalled);
  EXPECT_EQ(app->MediaCaptureStats().requests, 0);
  EXPECT_FALSE(app->DiagnosticsPath().empty());
}

TEST(HeadlessShell, OpensOnlyWebLinks) {
  shell::HeadlessShell shell{{}};
  // Covers other schemes, a missing host and a space inside the link.
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "app://quorvel/",
                          "mailto:a@b.c", "https://", "http:///x", "https://a b"})
    EXPECT_FALSE(shell.openURL(bad).ok()) << bad;
  EXPECT_TRUE(shell.openURL("https://example.com/a?b=c").ok());
  EXPECT_TRUE(shell.openURL("HTTP://example.com").ok());
  // Only the two accepted links were recorded; the refused ones left no trace.
  EXPECT_EQ(shell.openedURLs().size(), 2u);
}

}  // namespace
}  // namespace qrv
