// A start of the program while a game already runs on the same saves: it is
// refused before the game loads, in one line naming the saves and the game's
// process, whichever way it reaches them; a game on other saves starts, and a
// game that was killed holds nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "config/settings_file.h"
#include "gamefiles/saves_game_lock.h"
#include "program_run.h"
#include "synthetic_layout.h"
#include "temp_folder.h"
#include "unwritable_folder.h"
#include "user_folder_as.h"

namespace {

namespace fs = std::filesystem;

// The layout's settings with another user folder, in a file of its own.
fs::path SettingsWithUserFolder(const SyntheticLayout& layout, const fs::path& userdata, const fs::path& file) {
  PcConfig config = LoadPcConfig(layout.settings);
  config.userdata_dir = userdata.string();
  SavePcConfig(file, config);
  return file;
}

std::vector<std::string> LinesHolding(const std::string& text, const std::string& part) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.find(part) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

TEST(SecondStartTest, ASecondStartOnSavesAGameHoldsIsRefusedInOneLine) {
  TempFolder temp;
  SyntheticLayout layout = BuildSyntheticLayout(temp.path / "layout", QXV_SYNTHETIC_DIR);
  SyntheticLayout other = BuildSyntheticLayout(temp.path / "other", QXV_SYNTHETIC_DIR);
  temp.Put("layout/userdata/doc/character.2.dat", "progress");
  fs::create_directory_symlink(layout.user_data, temp.path / "linked-userdata");
  fs::create_directories(temp.path / "b-userdata");
  fs::create_directory_symlink(layout.user_data / "doc", temp.path / "b-userdata" / "doc");
  struct Way {
    const char* label;
    fs::path settings;
    fs::path userdata;
  };
  const std::vector<Way> ways = {
      {"the same settings", layout.settings, layout.user_data},
      {"a link to the user folder",
       SettingsWithUserFolder(layout, temp.path / "linked-userdata", temp.path / "linked.ini"),
       temp.path / "linked-userdata"},
      {"a user folder whose doc links to the saves",
       SettingsWithUserFolder(layout, temp.path / "b-userdata", temp.path / "b.ini"), temp.path / "b-userdata"},
  };

  std::vector<ProgramResult> seconds;
  ProgramResult beside;
  pid_t first = 0;
  ProgramResult r = RunProgramPolling(
      {"--config", layout.settings.string(), "--play"}, temp.path,
      [&](pid_t pid) {
        // The game's own state file: it runs.
        if (first != 0 || !fs::exists(layout.user_data / "synthetic_state.txt")) return;
        first = pid;
        for (const Way& way : ways) {
          fs::path folder = temp.path / ("second " + std::string(way.label));
          fs::create_directories(folder);
          seconds.push_back(RunProgram({"--config", way.settings.string(), "--play", "--max-frames", "2"}, folder));
        }
        fs::create_directories(temp.path / "beside");
        beside = RunProgram({"--config", other.settings.string(), "--play", "--max-frames", "2"}, temp.path / "beside");
        kill(pid, SIGKILL);
      });
  ASSERT_NE(first, 0) << r.err;
  ASSERT_EQ(seconds.size(), ways.size());
  for (size_t i = 0; i < ways.size(); ++i) {
    SCOPED_TRACE(ways[i].label);
    const ProgramResult& second = seconds[i];
    EXPECT_EQ(second.exit_code, 1) << second.err;
    const std::string line = "[QXV] " + SecondGameText(ways[i].userdata / "doc", first);
    EXPECT_EQ(LinesHolding(second.err, "A game is running"), std::vector<std::string>{line}) << second.err;
    // Refused before the game loads.
    EXPECT_EQ(second.out.find("Depot profile"), std::string::npos) << second.out;
  }
  EXPECT_EQ(beside.exit_code, 0) << beside.err;
  EXPECT_NE(beside.out.find("Depot profile"), std::string::npos) << beside.out;
  EXPECT_EQ(TempFolder::Read(layout.user_data / "doc" / "character.2.dat"), "progress");

  // Killed, the first game holds nothing: the next start plays.
  fs::create_directories(temp.path / "after");
  ProgramResult after = RunProgram({"--config", ways[1].settings.string(), "--play", "--max-frames", "2"},
                                   temp.path / "after");
  EXPECT_EQ(after.exit_code, 0) << after.err;
  EXPECT_EQ(after.err.find("A game is running"), std::string::npos) << after.err;
}

// Saves linked into a folder whose own folder cannot be written (a shared or
// admin-made folder): the game's lock falls back to the user's own folder,
// and a second game is still refused there. Where no lock can be made at
// all, the game starts and says in one line that its saves are not guarded.
TEST(SecondStartTest, SavesBesideWhichNoLockCanBeMadeAreStillKeptFromASecondGame) {
  TempFolder temp;
  SyntheticLayout layout = BuildSyntheticLayout(temp.path / "layout", QXV_SYNTHETIC_DIR);
  temp.Put("shared/saves/character.2.dat", "progress");
  fs::remove_all(layout.user_data / "doc");
  fs::create_directories(layout.user_data);
  fs::create_directory_symlink(temp.path / "shared" / "saves", layout.user_data / "doc");
  fs::create_directories(temp.path / "home");
  UserFolderAs home(temp.path / "home");
  UnwritableFolder shared(temp.path / "shared");
  if (!shared.holds()) GTEST_SKIP() << "a folder cannot be made unwritable here";

  ProgramResult second;
  pid_t first = 0;
  ProgramResult r = RunProgramPolling({"--config", layout.settings.string(), "--play"}, temp.path, [&](pid_t pid) {
    if (first != 0 || !fs::exists(layout.user_data / "synthetic_state.txt")) return;
    first = pid;
    fs::create_directories(temp.path / "second");
    second = RunProgram({"--config", layout.settings.string(), "--play", "--max-frames", "2"}, temp.path / "second");
    kill(pid, SIGKILL);
  });
  ASSERT_NE(first, 0) << r.err;
  EXPECT_EQ(second.exit_code, 1) << second.err;
  EXPECT_EQ(LinesHolding(second.err, "A game is running"),
            std::vector<std::string>{"[QXV] " + SecondGameText(layout.user_data / "doc", first)})
      << second.err;
  EXPECT_EQ(second.out.find("Depot profile"), std::string::npos) << second.out;
  EXPECT_EQ(LinesHolding(r.err, "not guarded").size(), 0u) << r.err;

  temp.Put("not-a-folder", "");
  UserFolderAs nowhere(temp.path / "not-a-folder");
  fs::create_directories(temp.path / "alone");
  ProgramResult alone =
      RunProgram({"--config", layout.settings.string(), "--play", "--max-frames", "2"}, temp.path / "alone");
  EXPECT_EQ(alone.exit_code, 0) << alone.err;
  const std::vector<std::string> told = LinesHolding(alone.err, "not guarded against a second game");
  ASSERT_EQ(told.size(), 1u) << alone.err;
  EXPECT_TRUE(told[0].starts_with("[QXV] Warning: The saves in " + (layout.user_data / "doc").string() +
                                  " are not guarded against a second game: no lock could be made at "))
      << told[0];
  EXPECT_EQ(TempFolder::Read(temp.path / "shared" / "saves" / "character.2.dat"), "progress");
}

}  // namespace
