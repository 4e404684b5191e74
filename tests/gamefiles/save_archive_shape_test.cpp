/*
 * Checks the two steps that read a ZIP archive's names before any file is touched. MeantEntryName
 * turns a raw entry name into the name it stands for. DecideArchiveSaves takes all of an archive's
 * names, and whether the archive carries the export's mark, and returns an ArchiveSaves: the rule
 * chosen, the folder to restore, the rival folders when the archive is refused, and one classified
 * entry per name. The tests work on name lists alone, with no archive and no disk, so each rule
 * and each entry's fate can be read straight from a table.
 */
#include "gamefiles/save_archive_shape.h"

#include <gtest/gtest.h>

namespace {

// Without the second argument, a leading "./" or "/" is dropped, backslashes become "/", and empty
// and "." components collapse, so "." or "./" alone becomes empty. ".." and hidden names stay as
// written. Traced: ".\\doc\\character.2.dat" has its separators turned to "/" and its leading "./"
// dropped, giving "doc/character.2.dat".
TEST(SaveArchiveShape, NamesAreTakenAsTheyAreMeant) {
  const std::pair<const char*, const char*> cases[] = {
      {"./garage.dat", "garage.dat"},
      {"./", ""},
      {".", ""},
      {"./replays/", "replays/"},
      {"replays\\r.dat", "replays/r.dat"},
      {"/z.dat", "z.dat"},
      {"a//b/./c.dat", "a/b/c.dat"},
      {".\\doc\\character.2.dat", "doc/character.2.dat"},
      {".DS_Store", ".DS_Store"},
      {"..", ".."},
      {"a/../b", "a/../b"},
  };
  // Streaming `raw` into the failure names the row that broke.
  for (const auto& [raw, meant] : cases) EXPECT_EQ(MeantEntryName(raw), meant) << raw;
  // The export writes "/" between folders: a "\\" there is the save's own.
  const std::pair<const char*, const char*> exported[] = {
      {"back\\slash.dat", "back\\slash.dat"},
      {"replays/race 12:30.dat", "replays/race 12:30.dat"},
      {"cars\\", "cars\\"},
  };
  // With the second argument true, each name here comes back unchanged, a trailing backslash
  // included.
  for (const auto& [raw, meant] : exported) EXPECT_EQ(MeantEntryName(raw, true), meant) << raw;
}

// The order of the rules, over names alone: the folder each shape gives, or
// the folders it is refused for.
TEST(SaveArchiveShape, TheFirstRuleThatFitsChoosesTheSavesFolder) {
  // One row: the names the archive lists, whether it carries the export's mark, and the choice,
  // folder and rival folders the rules must give. Rivals are non-empty only when the archive is
  // refused.
  struct Case {
    const char* label;
    std::vector<std::string> names;
    bool exported;
    SavesChoice choice;
    std::string folder;
    std::vector<std::string> rivals;
  };
  // Some rows traced. With the mark, "x/character.2.dat" does not matter and the top is kept.
  // Among "a/", "doc/" and "b/" at one depth, doc/ wins. Two plain folders at one depth give no
  // folder and list both as rivals. Hidden top-level names such as ".DS_Store" are not counted as
  // files of the top, so "a/" is chosen. With no main save at all, the earlier rule gives
  // "x/files/doc/" in the phone row.
  const Case cases[] = {
      {"the export's mark", {"doc/character.2.dat", "x/character.2.dat"}, true, SavesChoice::kTop, "", {}},
      {"the main save at the top", {"character.2.dat", "doc/character.2.dat"}, false, SavesChoice::kTop, "", {}},
      {"a doc folder beside files of the top", {"notes.txt", "doc/character.2.dat"}, false, SavesChoice::kMainSave,
       "doc/", {}},
      {"the doc folder among others at its depth", {"a/character.2.dat", "doc/character.2.dat", "b/character.2.dat"},
       false, SavesChoice::kMainSave, "doc/", {}},
      {"a doc folder deeper than a Mac's copy", {"__MACOSX/character.2.dat", "u/doc/character.2.dat"}, false,
       SavesChoice::kMainSave, "u/doc/", {}},
      {"files of the top, main saves in folders", {"g.dat", "a/character.2.dat", "b/character.2.dat"}, false,
       SavesChoice::kTop, "", {}},
      {"hidden files at the top do not count", {".DS_Store", ".hidden", "a/character.2.dat"}, false,
       SavesChoice::kMainSave, "a/", {}},
      {"one folder", {"a/character.2.dat", "a/g.dat", "b/x.dat"}, false, SavesChoice::kMainSave, "a/", {}},
      {"two folders", {"a/character.2.dat", "b/character.2.dat"}, false, SavesChoice::kMainSave, "",
       {"a/", "b/"}},
      {"two doc folders", {"p/doc/character.2.dat", "t/doc/character.2.dat"}, false, SavesChoice::kMainSave, "",
       {"p/doc/", "t/doc/"}},
      {"bsdtar's names", {"./", "./g.dat", "./r/character.2.dat"}, false, SavesChoice::kTop, "", {}},
      {"no main save: a phone's doc", {"x/files/doc/g.dat", "y.dat"}, false, SavesChoice::kEarlierRule,
       "x/files/doc/", {}},
      {"no main save, none", {"doc/g.dat"}, false, SavesChoice::kEarlierRule, "", {}},
      {"an installation with two played versions",
       {"qxv_pc", "qxv_pc.ini", "versions/b/userdata/doc/character.2.dat", "versions/a/userdata/doc/character.2.dat"},
       false, SavesChoice::kMainSave, "", {"versions/a/userdata/doc/", "versions/b/userdata/doc/"}},
      {"files of the top beside game data, one main save's folder",
       {"qxv_pc.ini", "data/files/.depot/p.bin", "userdata/doc_backup_1/character.2.dat"}, false,
       SavesChoice::kMainSave, "userdata/doc_backup_1/", {}},
      {"files of the top beside an empty game data folder, two main saves' folders",
       {"notes.txt", ".depot/", "a/character.2.dat", "b/character.2.dat"}, false, SavesChoice::kMainSave, "",
       {"a/", "b/"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ArchiveSaves saves = DecideArchiveSaves(c.names, c.exported);
    EXPECT_EQ(saves.choice, c.choice);
    EXPECT_EQ(saves.folder, c.folder);
    EXPECT_EQ(saves.rivals, c.rivals);
    // A refused archive, one with rivals listed, gets no classified entries. Any other gets
    // exactly one per name.
    EXPECT_EQ(saves.entries.size(), c.rivals.empty() ? c.names.size() : 0u);
  }
}

// Where each entry goes once the folder is chosen.
TEST(SaveArchiveShape, EachEntryIsASaveAFolderLeftOutOrAMacsDetail) {
  // The names mix a save, a folder entry, Mac details inside and outside doc, two names that climb
  // out, backslash separators, a "./" prefix, and "._" names with and without the file they
  // describe.
  const std::vector<std::string> names = {"notes.txt",        "doc/",          "doc/character.2.dat",
                                          "doc/.DS_Store",    "doc/../x.dat",  "__MACOSX/doc/._c.dat",
                                          "doc\\replays\\r.dat", "cache/c.tmp", "doc/a..b.dat",
                                          "doc/race 12:30.dat", "doc/._character.2.dat", "doc/._replays",
                                          "doc/._lonely.dat", "./doc/./._a..b.dat", "doc/.."};
  // doc/character.2.dat is the only main save and notes.txt lies at the top, so doc/ is chosen and
  // every name is judged against it.
  ArchiveSaves saves = DecideArchiveSaves(names, false);
  ASSERT_EQ(saves.entries.size(), names.size());
  // Each row is use, name and place. A save's name is relative to doc/ and its place is empty. A
  // left-out entry's place is its top folder or its own name. "doc/._lonely.dat" stays a save
  // because no "doc/lonely.dat" is listed, while "doc/._replays" is a detail because
  // "doc\\replays\\r.dat" makes a replays folder.
  const std::tuple<EntryUse, std::string, std::string> expected[] = {
      {EntryUse::kLeftOut, "notes.txt", "notes.txt"},
      {EntryUse::kFolder, "doc/", ""},
      {EntryUse::kSave, "character.2.dat", ""},
      {EntryUse::kMacDetails, "doc/.DS_Store", ".DS_Store"},
      {EntryUse::kClimbsOut, "doc/../x.dat", ""},
      {EntryUse::kLeftOut, "__MACOSX/doc/._c.dat", "__MACOSX/"},
      {EntryUse::kSave, "replays/r.dat", ""},
      {EntryUse::kLeftOut, "cache/c.tmp", "cache/"},
      {EntryUse::kSave, "a..b.dat", ""},
      {EntryUse::kSave, "race 12:30.dat", ""},
      {EntryUse::kMacDetails, "doc/._character.2.dat", "._ files"},
      {EntryUse::kMacDetails, "doc/._replays", "._ files"},
      {EntryUse::kSave, "._lonely.dat", ""},
      {EntryUse::kMacDetails, "doc/._a..b.dat", "._ files"},
      {EntryUse::kClimbsOut, "doc/..", ""},
  };
  for (size_t i = 0; i < names.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(saves.entries[i].use, std::get<0>(expected[i]));
    EXPECT_EQ(saves.entries[i].name, std::get<1>(expected[i]));
    EXPECT_EQ(saves.entries[i].place, std::get<2>(expected[i]));
  }
}

}  // namespace
