// A start straight into the game after a kill or power cut: what an update
// apply or a save import left half done is completed or undone before the
// game runs, as the configurator's start does.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "file_steps.h"
#include "gamefiles/save_files.h"
#include "gamefiles/save_journal.h"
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

  // Imports `picks` into the saves of `userData` in a child that is killed
  // once two saves are renamed into place, so the folder is left a mix.
  static std::string ImportKilledAfterTwoSaves(const std::vector<fs::path>& picks, const fs::path& userData) {
    const fs::path doc = fs::canonical(userData / "doc");
    int placed = 0;
    return fault_injection::RunInChildWatchingSteps(
        [&] {
          std::string message;
          return ImportSaveFiles(picks, userData, message) ? std::string("imported") : message;
        },
        [&](const fault_injection::FileStep& step) {
          if (placed == 2) return false;
          if (step.call.rfind("rename", 0) == 0 && step.paths.size() == 2 &&
              fs::path(step.paths[1]).parent_path() == doc) {
            ++placed;
          }
          return true;
        });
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

// An update unpacked whole and not applied: the next direct start tells it
// in one line, with the cause the apply left when it left one, and the start
// after it says nothing more.
TEST_F(InterruptedChangesTest, AnUpdateNotAppliedIsToldOnceInOneLine) {
  struct Case {
    const char* label;
    std::string note;   // what the apply script left, or empty
    std::string cause;  // in the line
  };
  const Case cases[] = {
      {"the script's note",
       "copying the new files into /p/_update_backup/new failed: cp: error writing 'x':\nNo space left on device.\n",
       "copying the new files into /p/_update_backup/new failed: cp: error writing 'x': No space left on device."},
      {"a script stopped before it wrote one", "",
       "the apply was stopped before it replaced any file, as by a logout, a crash or a power cut."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (const char* made : {"program", "layout"}) fs::remove_all(temp_.path / made);
    fs::path program = ProgramFolder();
    temp_.Put("program/_update_staging/qxv_pc", std::string(2048, 'P'));
    temp_.Put("program/_update_staging/_update_complete", "");
    if (!c.note.empty()) temp_.Put("program/_update_not_applied.txt", c.note);
    SyntheticLayout layout = BuildSyntheticLayout(temp_.path / "layout", QXV_SYNTHETIC_DIR);
    std::vector<std::string> told;
    for (int start = 0; start < 2; ++start) {
      ProgramResult r = Play(program, layout);
      ASSERT_EQ(r.exit_code, 0) << r.err;
      std::istringstream err(r.err);
      for (std::string line; std::getline(err, line);) {
        if (line.find("update was not applied") != std::string::npos) told.push_back(std::to_string(start) + line);
      }
    }
    ASSERT_EQ(told.size(), 1u) << testing::PrintToString(told);
    EXPECT_EQ(told[0], "0[QXV] Warning: The last update was not applied, and the program was left as it was: " +
                           c.cause + " Check for updates to try again.");
    EXPECT_FALSE(fs::exists(program / "_update_staging"));
  }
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
  std::string outcome = ImportKilledAfterTwoSaves(picks, layout.user_data);
  if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
  ASSERT_EQ(outcome, fault_injection::kKilled);
  ASSERT_NE(Saves(doc), before);

  ProgramResult r = Play(program, layout);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Saves(doc), before);
  // Nothing of the import's own is left; ".depot" is the game's cache and
  // ".doc_game" the lock it holds on its saves.
  for (const fs::directory_entry& entry : fs::directory_iterator(layout.user_data)) {
    const std::string name = entry.path().filename().string();
    if (name != ".depot" && name != ".doc_game") {
      EXPECT_NE(name[0], '.') << entry.path() << " was left behind";
    }
  }
}

// A save written since an import was cut short, by a way to the folder that
// met neither its journal nor its lock: the start undoes the rest, leaves
// that save as it is and says so in one line.
TEST_F(InterruptedChangesTest, AStartsUndoLeavesASaveWrittenSinceAloneAndSaysSo) {
  fs::path program = ProgramFolder();
  SyntheticLayout layout = BuildSyntheticLayout(temp_.path / "layout", QXV_SYNTHETIC_DIR);
  fs::path doc = layout.user_data / "doc";
  temp_.Put("layout/userdata/doc/a.dat", "old a");
  temp_.Put("layout/userdata/doc/b.dat", "old b");
  std::vector<fs::path> picks = {temp_.Put("picked/a.dat", "new a"), temp_.Put("picked/b.dat", "new b"),
                                 temp_.Put("picked/c.dat", "new c")};
  std::string outcome = ImportKilledAfterTwoSaves(picks, layout.user_data);
  if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
  ASSERT_EQ(outcome, fault_injection::kKilled);
  ASSERT_EQ(TempFolder::Read(doc / "a.dat"), "new a");
  std::ofstream(doc / "a.dat", std::ios::binary | std::ios::trunc) << "progress";

  ProgramResult r = Play(program, layout);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(TempFolder::Read(doc / "a.dat"), "progress");
  EXPECT_EQ(TempFolder::Read(doc / "b.dat"), "old b");
  EXPECT_FALSE(fs::exists(doc / "c.dat"));
  const std::string told =
      " was cut short and has been undone, except for saves written since then, which were left as they are: a.dat. "
      "The saves from before that import are in ";
  size_t at = r.out.find(told);
  ASSERT_NE(at, std::string::npos) << r.out;
  size_t line = r.out.rfind('\n', at);
  line = line == std::string::npos ? 0 : line + 1;
  EXPECT_EQ(r.out.compare(line, 35, "[QXV] An earlier save import into /"), 0) << r.out;
  EXPECT_EQ(r.out.find(told, at + 1), std::string::npos) << r.out;
}

// An import that cannot be finished (here a journal whose record names no
// kept copy): the game does not start, since saves it wrote would be
// replaced by a later undo of that import.
TEST_F(InterruptedChangesTest, AnImportThatCannotBeFinishedKeepsTheGameFromStarting) {
  fs::path program = ProgramFolder();
  SyntheticLayout layout = BuildSyntheticLayout(temp_.path / "layout", QXV_SYNTHETIC_DIR);
  temp_.Put("layout/userdata/doc/a.dat", "new a");
  {
    SaveJournal journal(layout.user_data / "doc");
    std::error_code ec;
    ASSERT_TRUE(journal.Create(ec)) << ec.message();
    ASSERT_TRUE(journal.Add({JournalStep::kFileReplaced, "a.dat", {}}, ec)) << ec.message();
  }
  const std::vector<std::string> before = Saves(layout.user_data / "doc");

  ProgramResult r = Play(program, layout);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("could not be undone"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("The game does not start while the import is half done."), std::string::npos) << r.err;
  EXPECT_EQ(Saves(layout.user_data / "doc"), before);
  EXPECT_TRUE(fs::exists(layout.user_data / ".doc_import"));
}

// A journal from before records had checks, its last record torn where a
// kept name began: the step never started, and the game starts.
TEST_F(InterruptedChangesTest, AnUncheckedJournalTornInItsLastRecordLetsTheGameStart) {
  fs::path program = ProgramFolder();
  SyntheticLayout layout = BuildSyntheticLayout(temp_.path / "layout", QXV_SYNTHETIC_DIR);
  temp_.Put("layout/userdata/doc/a.dat", "old a");
  temp_.Put("layout/userdata/.doc_import", std::string("Ra.dat\0\0\0\0", 10));
  const std::vector<std::string> before = Saves(layout.user_data / "doc");

  ProgramResult r = Play(program, layout);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(Saves(layout.user_data / "doc"), before);
  EXPECT_FALSE(fs::exists(layout.user_data / ".doc_import"));
}

// A record damaged before a whole one: nothing is changed, the game does not
// start, and one message says where the journal, the backup and the kept
// saves are and what to do.
TEST_F(InterruptedChangesTest, ADamagedJournalChangesNothingAndSaysWhatIsWhere) {
  fs::path program = ProgramFolder();
  SyntheticLayout layout = BuildSyntheticLayout(temp_.path / "layout", QXV_SYNTHETIC_DIR);
  fs::path userdata = layout.user_data;
  temp_.Put("layout/userdata/doc/a.dat", "new a");
  temp_.Put("layout/userdata/doc/.a.dat.kept1_0", "old a");
  temp_.Put("layout/userdata/doc_backup_20240101_000000/a.dat", "old a");
  std::vector<uintmax_t> ends;
  {
    SaveJournal journal(userdata / "doc");
    std::error_code ec;
    ASSERT_TRUE(journal.Create(ec)) << ec.message();
    for (const JournalRecord& r : {JournalRecord{JournalStep::kBackupNamed, "doc_backup_20240101_000000", {}},
                                   JournalRecord{JournalStep::kFileReplaced, "a.dat", ".a.dat.kept1_0"},
                                   JournalRecord{JournalStep::kTemporary, "a.dat", ".a.dat.part1_0"}}) {
      ASSERT_TRUE(journal.Add(r, ec)) << ec.message();
      ends.push_back(fs::file_size(journal.file()));
    }
  }
  fs::path journalFile = userdata / ".doc_import";
  std::string journal = TempFolder::Read(journalFile);
  journal[(ends[0] + ends[1]) / 2] ^= 0x01;  // inside the kept save's record
  temp_.Put("layout/userdata/.doc_import", journal);
  const std::vector<std::string> before = Saves(userdata / "doc");

  ProgramResult r = Play(program, layout);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "[QXV] The journal of an earlier save import, " + journalFile.string() +
                       ", is damaged, so that import can be neither completed nor undone; no save was changed. "
                       "The saves from before it are in " +
                       (userdata / "doc_backup_20240101_000000").string() +
                       ". Saves it replaced are kept beside the new ones in " + (userdata / "doc").string() +
                       " under hidden names that hold \".kept\". Put back the saves you want from there, then "
                       "delete " +
                       journalFile.string() + ". The game does not start while the import is half done.\n");
  EXPECT_EQ(Saves(userdata / "doc"), before);
  EXPECT_EQ(TempFolder::Read(journalFile), journal);
  EXPECT_TRUE(fs::exists(userdata / "doc_backup_20240101_000000" / "a.dat"));
}

// Another instance's configurator imports while the game runs: refused,
// with the saves as the game has them.
TEST_F(InterruptedChangesTest, AnotherInstanceCannotImportWhileTheGameRuns) {
  fs::path program = ProgramFolder();
  SyntheticLayout layout = BuildSyntheticLayout(temp_.path / "layout", QXV_SYNTHETIC_DIR);
  fs::path doc = layout.user_data / "doc";
  temp_.Put("layout/userdata/doc/a.dat", "old a");
  fs::path pick = temp_.Put("picked/a.dat", "new a");
  std::string refused;
  std::vector<std::string> underTheGame;
  std::vector<std::string> afterTheImport;
  ProgramResult r = RunProgramPolling(
      {"--config", layout.settings.string(), "--play"}, temp_.path,
      [&](pid_t pid) {
        // The game's own state file: it runs.
        if (!refused.empty() || !fs::exists(layout.user_data / "synthetic_state.txt")) return;
        underTheGame = Saves(doc);
        std::string message;
        refused = ImportSaveFiles({pick}, layout.user_data, message) ? std::string("imported") : message;
        afterTheImport = Saves(doc);
        kill(pid, SIGKILL);
      },
      (program / "qxv_pc").string());
  EXPECT_EQ(refused, "A game is running on the saves in " + doc.string() +
                         "; saves are not imported or put back under it. Close the game, then try again.")
      << r.err;
  EXPECT_EQ(afterTheImport, underTheGame);
  EXPECT_FALSE(fs::exists(layout.user_data / ".doc_import"));
  // Once the game has ended, the import goes ahead.
  std::string message;
  EXPECT_TRUE(ImportSaveFiles({pick}, layout.user_data, message)) << message;
  EXPECT_EQ(TempFolder::Read(doc / "a.dat"), "new a");
}

}  // namespace
