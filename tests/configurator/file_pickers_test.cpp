/*
 * Tests for the save, open and folder pickers against scripted dialogs and boxes.
 * ApplySaveExtension and FileNameHasExtension decide which extension a typed save name gets.
 * SplitFilterPatterns and CaseInsensitivePattern turn filters into patterns that match either
 * case. PickSaveFile ties these together: it asks the dialog, adds the chosen filter's extension,
 * asks before replacing an existing file, and reopens the dialog after a No. The remaining tests
 * cover a cancelled or unavailable dialog.
 */
#include "configurator/file_pickers.h"

#include <gtest/gtest.h>

#include "picker_fakes.h"
#include "temp_folder.h"

namespace {

// The filter index the dialog returns selects the extension: index 0 is .dat and index 1 is .zip.
const std::vector<FileFilter> kExportFilters = {{"QXV Save File (*.dat)", "*.dat"},
                                                {"Full Save Backup (*.zip)", "*.zip"}};

// The chosen filter's extension is added only when the last path part has none. A leading dot
// alone (".dat", "..") doesn't count as one, so "/t/.dat" becomes "/t/.dat.dat". A trailing dot
// does count, as in "x.". A dot in a folder name is ignored. An index past the list (2) falls back
// to the first filter.
TEST(PickerRules, ExtensionTable) {
  struct Case {
    const char *typed;
    size_t filter;
    const char *result;
  } cases[] = {
      {"/t/backup", 1, "/t/backup.zip"},     {"/t/backup", 0, "/t/backup.dat"},
      {"/t/my.save", 0, "/t/my.save"},       {"/t/my.save", 1, "/t/my.save"},
      {"/t/.dat", 0, "/t/.dat.dat"},         {"/t/.dat", 1, "/t/.dat.zip"},
      {"/t/a.b/name", 0, "/t/a.b/name.dat"}, {"/t/x.", 0, "/t/x."},
      {"/t/backup", 2, "/t/backup.dat"},     {"/t/..", 0, "/t/...dat"},
  };
  for (const auto &c : cases) EXPECT_EQ(ApplySaveExtension(c.typed, c.filter), c.result) << c.typed;
  EXPECT_FALSE(FileNameHasExtension("."));
  EXPECT_FALSE(FileNameHasExtension(".."));
  EXPECT_FALSE(FileNameHasExtension("/a/.hidden"));
  EXPECT_TRUE(FileNameHasExtension("/a/..x"));
}

// Empty pieces between semicolons are dropped. Each letter becomes a two-case bracket, digits stay
// as they are, and "*.*" becomes a plain "*".
TEST(PickerRules, PatternsMatchEitherCase) {
  EXPECT_EQ(SplitFilterPatterns("*.dat;*.zip"), (std::vector<std::string>{"*.dat", "*.zip"}));
  EXPECT_EQ(SplitFilterPatterns("*.apk"), (std::vector<std::string>{"*.apk"}));
  EXPECT_EQ(SplitFilterPatterns(";*.a;;"), (std::vector<std::string>{"*.a"}));
  EXPECT_EQ(CaseInsensitivePattern("*.apk"), "*.[aA][pP][kK]");
  EXPECT_EQ(CaseInsensitivePattern("*.DaT"), "*.[dD][aA][tT]");
  EXPECT_EQ(CaseInsensitivePattern("*.7z"), "*.7[zZ]");
  EXPECT_EQ(CaseInsensitivePattern("*.*"), "*");
}

// Typing "backup" with the zip filter gives backup.zip, which already exists. The check runs on
// that final name, so the user is warned about backup.zip rather than about "backup".
TEST(PickSaveFile, ExtensionComesBeforeTheOverwriteQuestion) {
  TempFolder tmp;
  tmp.Put("backup.zip", "old archive");
  FakeDialogs dialogs;
  FakeBoxes boxes;
  dialogs.save_answers = {{(tmp.path / "backup").string(), 1}};
  // A single No. The dialog then has no second answer, so the fake cancels it.
  boxes.answers = {false};
  std::string path = "untouched";
  // Declining returns to the dialog, which is then cancelled.
  EXPECT_FALSE(PickSaveFile(dialogs, boxes, "Export save file", kExportFilters, "character.2.dat", path));
  EXPECT_EQ(path, "untouched");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_TRUE(boxes.shown[0].question);
  EXPECT_EQ(boxes.shown[0].icon, BoxIcon::kWarning);
  EXPECT_NE(boxes.shown[0].text.find("backup.zip already exists"), std::string::npos);
  // The reopened dialog suggests the name the user last arrived at, not the original default.
  ASSERT_EQ(dialogs.suggested_names.size(), 2u);
  EXPECT_EQ(dialogs.suggested_names[0], "character.2.dat");
  EXPECT_EQ(dialogs.suggested_names[1], "backup.zip");
  // Declining leaves the existing file's contents as they were.
  EXPECT_EQ(TempFolder::Read(tmp.path / "backup.zip"), "old archive");
}

TEST(PickSaveFile, OutcomesTable) {
  TempFolder tmp;
  tmp.Put("taken.dat", "x");
  // questions counts every box shown, so each row also pins how many overwrite questions were
  // asked.
  struct Case {
    const char *name;
    std::deque<FakeDialogs::SaveAnswer> dialog;
    std::deque<bool> boxes;
    bool ok;
    std::string path;
    size_t questions;
  } cases[] = {
      {"new name, first filter", {{(tmp.path / "fresh").string(), 0}}, {}, true, (tmp.path / "fresh.dat").string(), 0},
      {"existing, replaced", {{(tmp.path / "taken").string(), 0}}, {true}, true, (tmp.path / "taken.dat").string(), 1},
      {"existing, then another name",
       {{(tmp.path / "taken.dat").string(), 0}, {(tmp.path / "other.zip").string(), 1}},
       {false},
       true,
       (tmp.path / "other.zip").string(),
       1},
      {"cancelled", {}, {}, false, "", 0},
  };
  // Each case gets new fakes so no scripted answer carries over. The shared folder is only read,
  // so the "taken.dat" file stays in place for every row.
  for (auto &c : cases) {
    FakeDialogs dialogs;
    FakeBoxes boxes;
    dialogs.save_answers = c.dialog;
    boxes.answers = c.boxes;
    std::string path;
    EXPECT_EQ(PickSaveFile(dialogs, boxes, "Export save file", kExportFilters, "character.2.dat", path), c.ok)
        << c.name;
    EXPECT_EQ(path, c.path) << c.name;
    EXPECT_EQ(boxes.shown.size(), c.questions) << c.name;
  }
}

// A cancelled single open keeps the caller's path, but a cancelled multiple open empties the list.
// The upper-case ".APK" name is accepted as returned.
TEST(Pickers, OpenAndFolderOutcomes) {
  FakeDialogs dialogs;
  std::vector<FileFilter> apk = {{"Android APK (*.apk)", "*.apk"}, {"All Files (*.*)", "*.*"}};
  std::string path = "kept";
  EXPECT_FALSE(PickOpenFile(dialogs, "Select Zentoro APK", apk, path));
  EXPECT_EQ(path, "kept");
  dialogs.open_answer = {"/x/game.APK"};
  EXPECT_TRUE(PickOpenFile(dialogs, "Select Zentoro APK", apk, path));
  EXPECT_EQ(path, "/x/game.APK");
  // The multiple flag tells the dialog whether several files may be picked: false for
  // PickOpenFile, true for PickOpenFiles.
  EXPECT_FALSE(dialogs.last_multiple);

  std::vector<std::string> files = {"stale"};
  dialogs.open_answer = {"/s/a.dat", "/s/b.zip"};
  EXPECT_TRUE(PickOpenFiles(dialogs, "Import save file", apk, files));
  EXPECT_EQ(files, dialogs.open_answer);
  EXPECT_TRUE(dialogs.last_multiple);
  dialogs.open_answer.clear();
  EXPECT_FALSE(PickOpenFiles(dialogs, "Import save file", apk, files));
  EXPECT_TRUE(files.empty());

  std::string folder = "kept";
  EXPECT_FALSE(PickFolder(dialogs, "Select com.qo.games.qv_row folder", folder));
  EXPECT_EQ(folder, "kept");
  dialogs.folder_answer = "/data/com.qo.games.qv_row";
  EXPECT_TRUE(PickFolder(dialogs, "Select com.qo.games.qv_row folder", folder));
  EXPECT_EQ(folder, "/data/com.qo.games.qv_row");
}

// When Available() is false, no picker opens a dialog, as the empty titles show. Each picker
// returns false even though scripted answers are waiting.
TEST(Pickers, UnavailableDialogsChooseNothing) {
  FakeDialogs dialogs;
  FakeBoxes boxes;
  dialogs.available = false;
  dialogs.open_answer = {"/x/a.apk"};
  dialogs.folder_answer = "/x";
  dialogs.save_answers = {{"/x/b", 0}};
  std::string path;
  std::vector<std::string> files;
  EXPECT_FALSE(PickOpenFile(dialogs, "t", {}, path));
  EXPECT_FALSE(PickOpenFiles(dialogs, "t", {}, files));
  EXPECT_FALSE(PickFolder(dialogs, "t", path));
  EXPECT_FALSE(PickSaveFile(dialogs, boxes, "t", kExportFilters, "c.dat", path));
  EXPECT_TRUE(dialogs.titles.empty());
  EXPECT_TRUE(path.empty());
}

}  // namespace
