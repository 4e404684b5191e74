// A start straight into the game after a kill or power cut: what an update
// apply or a save import left half done is completed or undone before the
// game runs, as the configurator's start does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "file_steps.h"
#include "gamefiles/save_files.h"
#include "program_run.h"
#include "synthetic_layout.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

class InterruptedChangesTest : public ::testing::Test {
 protected:
  // The program in a folder of its own, which is then its program folder.
  fs::path ProgramFolder() {
    fs::path folder = temp_.path / "program";
    fs::create_directories(folder);
    fs::path program = folder / "qxv_pc";
    if (link(QXV_PROGRAM, program.c_str()) != 0) fs::copy_file(QXV_PROGRAM, program);
    return folder;
  }
  ProgramResult Play(const fs::path& programFolder, const SyntheticLayout& layout) {
    return RunProgramPolling({"--config", layout.settings.string(), "--max-frames", "2"}, temp_.path,
                             [](pid_t) {}, (programFolder / "qxv_pc").string());
  }

  TempFolder temp_;
};

TEST_F(InterruptedChangesTest, AnUpdateCutShortIsUndoneBeforeTheGameStarts) {
  fs::path program = ProgramFolder();
  // Cut during the swap: one file replaced and one added, each recorded in
  // the backup folder, the third still old.
  temp_.Put("program/data.txt", "new data");
  temp_.Put("program/_update_backup/old/data.txt", "old data");
  temp_.Put("program/lib/added.so", "new library");
  temp_.Put("program/_update_backup/added/lib/added.so", "");
  temp_.Put("program/notes.txt", "old notes");
  SyntheticLayout layout = BuildSyntheticLayout(temp_.path / "layout", QXV_SYNTHETIC_DIR);

  ProgramResult r = Play(program, layout);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(TempFolder::Read(program / "data.txt"), "old data");
  EXPECT_EQ(TempFolder::Read(program / "notes.txt"), "old notes");
  EXPECT_FALSE(fs::exists(program / "lib" / "added.so"));
  EXPECT_FALSE(fs::exists(program / "_update_backup"));
}

TEST_F(InterruptedChangesTest, AFinishedUpdateIsKeptWhenItsLeftoversGo) {
  fs::path program = ProgramFolder();
  temp_.Put("program/data.txt", "new data");
  temp_.Put("program/_update_finished/old/data.txt", "old data");
  temp_.Put("program/_update_staging/data.txt", "new data");
  SyntheticLayout layout = BuildSyntheticLayout(temp_.path / "layout", QXV_SYNTHETIC_DIR);

  ProgramResult r = Play(program, layout);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(TempFolder::Read(program / "data.txt"), "new data");
  EXPECT_FALSE(fs::exists(program / "_update_finished"));
  EXPECT_FALSE(fs::exists(program / "_update_staging"));
}

// A backup folder an undo cannot finish (a folder now stands where a kept
// file goes back): a direct start says so in one line that names the folder
// and what to do, and the game still starts.
TEST_F(InterruptedChangesTest, AKeptBackupIsToldInOneLine) {
  fs::path program = ProgramFolder();
  temp_.Put("program/_update_backup/old/c.txt", "old c");
  temp_.Put("program/c.txt/inside", "a folder now stands where c.txt was");
  SyntheticLayout layout = BuildSyntheticLayout(temp_.path / "layout", QXV_SYNTHETIC_DIR);

  ProgramResult r = Play(program, layout);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string backup = (program / "_update_backup").string();
  std::vector<std::string> lines;
  std::istringstream err(r.err);
  for (std::string line; std::getline(err, line);) {
    if (line.find(backup) != std::string::npos) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), 1u) << r.err;
  EXPECT_NE(lines[0].find("Put them back into the program folder and remove that folder"), std::string::npos)
      << lines[0];
  EXPECT_EQ(TempFolder::Read(program / "_update_backup" / "old" / "c.txt"), "old c");
}

// Every save of a folder as "name=bytes", in name order.
std::vector<std::string> Saves(const fs::path& doc) {
  std::vector<std::string> saves;
  for (const fs::directory_entry& entry : fs::directory_iterator(doc)) {
    saves.push_back(entry.path().filename().string() + "=" + TempFolder::Read(entry.path()));
  }
  std::sort(saves.begin(), saves.end());
  return saves;
}

TEST_F(InterruptedChangesTest, ASaveImportCutShortIsUndoneBeforeTheGameStarts) {
  fs::path program = ProgramFolder();
  SyntheticLayout layout = BuildSyntheticLayout(temp_.path / "layout", QXV_SYNTHETIC_DIR);
  fs::path doc = layout.user_data / "doc";
  temp_.Put("layout/userdata/doc/a.dat", "old a");
  temp_.Put("layout/userdata/doc/b.dat", "old b");
  ASSERT_EQ(fs::canonical(doc), fs::canonical(layout.user_data) / "doc");
  const std::vector<std::string> before = Saves(doc);
  std::vector<fs::path> picks = {temp_.Put("picked/a.dat", "new a"), temp_.Put("picked/b.dat", "new b"),
                                 temp_.Put("picked/c.dat", "new c")};

  // Killed once two saves are renamed into place: the folder is a mix.
  int placed = 0;
  std::string outcome = fault_injection::RunInChildWatchingSteps(
      [&] {
        std::string message;
        return ImportSaveFiles(picks, layout.user_data, message) ? std::string("imported") : message;
      },
      [&](const fault_injection::FileStep& step) {
        if (placed == 2) return false;
        if (step.call.rfind("rename", 0) == 0 && step.paths.size() == 2 &&
            fs::path(step.paths[1]).parent_path() == fs::canonical(doc)) {
          ++placed;
        }
        return true;
      });
  if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
  ASSERT_EQ(outcome, fault_injection::kKilled);
  ASSERT_NE(Saves(doc), before);

  ProgramResult r = Play(program, layout);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Saves(doc), before);
  // Nothing of the import's own is left; ".depot" is the game's cache.
  for (const fs::directory_entry& entry : fs::directory_iterator(layout.user_data)) {
    const std::string name = entry.path().filename().string();
    if (name != ".depot") {
      EXPECT_NE(name[0], '.') << entry.path() << " was left behind";
    }
  }
}

// An import that cannot be finished (here a journal whose record names no
// kept copy): the game does not start, since saves it wrote would be
// replaced by a later undo of that import.
TEST_F(InterruptedChangesTest, AnImportThatCannotBeFinishedKeepsTheGameFromStarting) {
  fs::path program = ProgramFolder();
  SyntheticLayout layout = BuildSyntheticLayout(temp_.path / "layout", QXV_SYNTHETIC_DIR);
  temp_.Put("layout/userdata/doc/a.dat", "new a");
  temp_.Put("layout/userdata/.doc_import", std::string("Ra.dat\0\0", 8));
  const std::vector<std::string> before = Saves(layout.user_data / "doc");

  ProgramResult r = Play(program, layout);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("could not be undone"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("The game does not start while the import is half done."), std::string::npos) << r.err;
  EXPECT_EQ(Saves(layout.user_data / "doc"), before);
  EXPECT_TRUE(fs::exists(layout.user_data / ".doc_import"));
}

}  // namespace
