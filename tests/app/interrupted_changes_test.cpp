// A start straight into the game after a kill or power cut: what an update
// apply or a save import left half done is completed or undone before the
// game runs, as the configurator's start does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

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

}  // namespace
