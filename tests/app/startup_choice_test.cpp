#include "app/startup_choice.h"

#include <gtest/gtest.h>

namespace {

TEST(StartupChoice, DecisionTable) {
  struct Case {
    bool direct, ready, stop_limit;
    StartupStep step;
  } cases[] = {
      {false, false, false, StartupStep::kConfigurator},
      {false, true, false, StartupStep::kConfigurator},
      {false, false, true, StartupStep::kConfigurator},
      {true, true, false, StartupStep::kGame},
      {true, true, true, StartupStep::kGame},
      {true, false, false, StartupStep::kConfiguratorOnFiles},
      {true, false, true, StartupStep::kExitNotReady},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(ChooseStartupStep(c.direct, c.ready, c.stop_limit), c.step) << c.direct << c.ready << c.stop_limit;
  }
  EXPECT_EQ(AfterConfigurator(true), -1);
  EXPECT_EQ(AfterConfigurator(false), 0);
}

TEST(StartupChoice, ReadyNeedsLibrariesAndDataOrAPrivateServer) {
  struct Case {
    bool libraries, depot, private_server, ready;
  } cases[] = {
      {true, true, false, true},   {true, false, true, true},   {true, false, false, false},
      {false, true, false, false}, {false, false, true, false}, {true, true, true, true},
  };
  for (const Case &c : cases) {
    GameDataStatus s;
    s.libraries_present = c.libraries;
    s.depot_present = c.depot;
    s.private_server_build = c.private_server;
    EXPECT_EQ(IsGameDataReady(s), c.ready) << c.libraries << c.depot << c.private_server;
  }
}

}  // namespace
