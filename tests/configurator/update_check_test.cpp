// The release check started by the window, against a local TLS server: the
// result comes back through the mailbox, and in popup-test mode the window
// ends by itself when there is no update to show, naming the picture and why.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "../updater/net_rig.h"
#include "configurator_rig.h"

namespace {

// A release tagged v1.3.1, which the expected messages treat as the running version, so the check
// finds nothing newer.
const std::string kUpToDate = R"({"tag_name":"v1.3.1","name":"Same","body":"","assets":[]})";

// Ends a loop that would otherwise wait for ever; `fired` tells whether it had to.
class Watchdog {
 public:
  // The thread starts in the initializer list. thread_ is declared last, so mutex_, cv_ and the
  // flags exist before it runs. If done_ is not set within the limit, the thread records that it
  // fired and pushes SDL_QUIT, which ends the loop under test.
  explicit Watchdog(std::chrono::milliseconds limit)
      : thread_([this, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) {
            fired_ = true;
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
          }
        }) {}
  ~Watchdog() { Stop(); }
  // Sets done_ under the lock so the waiting thread cannot miss it, then wakes it and joins; a
  // second call only sets the flag again.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  // Read only after Stop, because the join is what makes the thread's write visible.
  bool fired() const { return fired_; }

 private:
  std::mutex mutex_;  // guards done_
  std::condition_variable cv_;
  bool done_ = false;
  bool fired_ = false;
  std::thread thread_;
};

TEST(ConfiguratorUpdateCheck, PopupTestModeEndsWhenThereIsNothingToShow) {
  struct Case {
    const char* name;
    bool rogue;
    std::string status;
    std::string badge;
  };
  // The rogue server makes the check fail, so the check's error text is expected in place of a
  // fixed status.
  const Case cases[] = {
      {"up to date", false, "You're up to date (v1.3.1)", "v1.3.1 · Up to date"},
      {"check failed", true, "", "v1.3.1 · Offline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own server, answering every request with the up-to-date release.
    TlsTestServer server(UpdateServerOptions(c.rogue), [](const TlsTestRequest&, TlsTestConnection& conn) {
      conn.Write(TlsTestServer::Answer(200, kUpToDate));
    });
    SettingsRig settings;
    ConfiguratorOptions options = settings.Options();
    options.no_update_check = false;
    options.test_update_popup = (settings.folder.path / "popup.png").string();
    options.update_net = NetOptionsFor(server);
    StartVideo("dummy");
    ConfiguratorState s(options);
    ASSERT_TRUE(s.CreateWindow());
    EXPECT_TRUE(s.model.checking_update) << "popup-test mode checks at once, as a manual check";
    EXPECT_EQ(s.model.status_message, "Checking for updates...");
    Watchdog watchdog(kHangLimit);
    // stderr is captured around the loop, which in this mode should end by itself and explain on
    // stderr why no screenshot was written.
    testing::internal::CaptureStderr();
    s.RunMessageLoop();
    const std::string err = testing::internal::GetCapturedStderr();
    // The watchdog is stopped right after the loop, so it cannot push a quit during later steps or
    // a later case.
    watchdog.Stop();
    const std::string why = c.rogue ? "the update check failed: " + s.model.release.error
                                    : "there is no update to show: v1.3.1 is up to date";
    EXPECT_EQ(err, "[QXV] Screenshot not written: " + options.test_update_popup + " (" + why + ")\n");
    EXPECT_TRUE(s.screenshot_failed) << "the run ends as failed";
    EXPECT_FALSE(std::filesystem::exists(options.test_update_popup));
    EXPECT_FALSE(watchdog.fired()) << "the window did not end by itself";
    EXPECT_FALSE(s.model.checking_update);
    EXPECT_EQ(s.model.update_badge, c.badge);
    if (c.status.empty()) {
      EXPECT_FALSE(s.model.status_message.empty()) << "the check's error text";
      EXPECT_EQ(s.model.status_color, kStatusAttention);
    } else {
      EXPECT_EQ(s.model.status_message, c.status);
    }
    EXPECT_FALSE(s.play_chosen);
    EXPECT_EQ(s.window, nullptr);
  }
}

TEST(ConfiguratorUpdateCheck, NoCheckWhenSwitchedOff) {
  struct Case {
    const char* name;
    bool no_update_check;
    bool auto_check;
    std::string popup_test;
    bool checks;
  };
  const Case cases[] = {
      {"no_update_check with a popup test", true, true, "x.png", false},
      {"automatic checks off", false, false, "", false},
      {"automatic checks on", false, true, "", true},
  };
  // One server serves all three cases; each creates a window but never runs the loop.
  TlsTestServer server(UpdateServerOptions(false), [](const TlsTestRequest&, TlsTestConnection& conn) {
    conn.Write(TlsTestServer::Answer(200, kUpToDate));
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PcConfig config;
    SettingsRig settings(config);
    // The stored config is changed and saved first, so the setting is in place before the state
    // and window are created.
    PcConfig stored = LoadPcConfig(settings.path);
    stored.auto_check_updates = c.auto_check;
    ASSERT_TRUE(SavePcConfig(settings.path, stored));
    ConfiguratorOptions options = settings.Options();
    // no_update_check switches the check off even when a popup test is asked for.
    options.no_update_check = c.no_update_check;
    options.test_update_popup = c.popup_test;
    options.update_net = NetOptionsFor(server);
    StartVideo("dummy");
    ConfiguratorState s(options);
    ASSERT_TRUE(s.CreateWindow());
    EXPECT_EQ(s.model.checking_update, c.checks);
    EXPECT_EQ(s.model.update_badge, c.checks ? "v1.3.1 · Checking..." : "");
    EXPECT_EQ(s.model.status_message, "") << "an automatic check says nothing while it runs";
  }
}

}  // namespace
