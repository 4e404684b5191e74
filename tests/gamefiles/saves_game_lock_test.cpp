#include "gamefiles/saves_game_lock.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <optional>

#include "forked_child.h"
#include "game_fixtures.h"
#include "game_holding_saves.h"
#include "gamefiles/save_files.h"
#include "gamefiles/save_journal.h"
#include "unwritable_folder.h"
#include "user_folder_as.h"

namespace fs = std::filesystem;
using namespace game_fixtures;

namespace {

// Every way to one doc folder: the user folder itself, a link to it, and
// another user folder whose doc is a link to it.
struct Way {
  const char* label;
  fs::path userdata;
};

std::vector<Way> WaysToTheSaves(const TempFolder& t) {
  fs::create_directory_symlink(t.path / "u", t.path / "linked-u");
  fs::create_directories(t.path / "b");
  fs::create_directory_symlink(t.path / "u" / "doc", t.path / "b" / "doc");
  return {{"the folder itself", t.path / "u"},
          {"a link to the user folder", t.path / "linked-u"},
          {"a doc that links to it", t.path / "b"}};
}

TEST(SavesGameLock, ASecondGameOnTheSameSavesIsRefusedThroughEveryWayToThem) {
  TempFolder t;
  t.Put("u/doc/character.2.dat", "progress");
  const std::vector<Way> ways = WaysToTheSaves(t);
  GameHoldingSaves game(t.path / "u");
  ASSERT_TRUE(game.held());
  for (const Way& way : ways) {
    SCOPED_TRACE(way.label);
    const fs::path doc = way.userdata / "doc";
    const std::string refusal = "A game is running on the saves in " + doc.string() + " (process " +
                                std::to_string(game.pid()) +
                                "); a second game on them would overwrite its progress, so this one does not "
                                "start. Close that game first.";
    SavesInUse second;
    std::string message;
    EXPECT_FALSE(second.Take(way.userdata, message));
    EXPECT_TRUE(second.AnotherGameHoldsThem());
    EXPECT_EQ(message, refusal);
    EXPECT_EQ(SecondGameRefusal(doc), refusal);
    // Reading them beside the game goes on as before.
    EXPECT_TRUE(ExportSaveBackupZip(way.userdata, t.path / "export.dat", message)) << message;
    EXPECT_FALSE(ImportSaveFiles({t.path / "export.dat"}, way.userdata, message));
    EXPECT_EQ(message, "A game is running on the saves in " + doc.string() +
                           "; saves are not imported or put back under it. Close the game, then try again.");
  }
  EXPECT_EQ(TempFolder::Read(t.path / "u" / "doc" / "character.2.dat"), "progress");

  // Other saves are another game's.
  t.Put("v/doc/character.2.dat", "other progress");
  SavesInUse elsewhere;
  std::string message;
  EXPECT_TRUE(elsewhere.Take(t.path / "v", message)) << message;
  EXPECT_FALSE(elsewhere.AnotherGameHoldsThem());

  // A game that was killed holds nothing.
  game.Kill();
  for (const Way& way : ways) EXPECT_EQ(SecondGameRefusal(way.userdata / "doc"), "") << way.label;
  SavesInUse next;
  EXPECT_TRUE(next.Take(t.path / "linked-u", message)) << message;
  EXPECT_EQ(SecondGameRefusal(t.path / "b" / "doc"), SecondGameText(t.path / "b" / "doc", getpid()));
}

// The process is named only where it is known: a holder that has not
// written its own id leaves that of a game that has ended.
TEST(SavesGameLock, AnIdLeftByAGameThatEndedIsNotNamed) {
  TempFolder t;
  t.Put("u/doc/character.2.dat", "progress");
  pid_t ended = 0;
  {
    GameHoldingSaves game(t.path / "u");
    ASSERT_TRUE(game.held());
    ended = game.pid();
  }
  ASSERT_EQ(TempFolder::Read(SavesGameLockFile(t.path / "u" / "doc")), std::to_string(ended) + "\n");
  SavesGameLock look(t.path / "u" / "doc", SavesGameLock::kLook);
  ASSERT_FALSE(look.busy());
  const fs::path doc = t.path / "u" / "doc";
  EXPECT_EQ(SecondGameRefusal(doc),
            "A game is running on the saves in " + doc.string() +
                "; a second game on them would overwrite its progress, so this one does not start. Close that game "
                "first.");
}

// A child forked while this process held the saves (GLib's D-Bus start forks
// from a thread of its own, an opener from another) shares what was held
// until it ends. Once let go here, no later look of this process takes that
// for another game, a deletion, an import or an export.
TEST(SavesGameLock, WhatAChildForkedUnderAHoldSharesIsNotTakenForAnotherHolder) {
  using Take = std::function<std::shared_ptr<void>(const fs::path& userdata)>;
  struct Row {
    const char* label;
    Take take;
  };
  const std::vector<Row> rows = {
      {"a game",
       [](const fs::path& userdata) {
         auto game = std::make_shared<SavesInUse>();
         std::string message;
         EXPECT_TRUE(game->Take(userdata, message)) << message;
         return std::shared_ptr<void>(game);
       }},
      {"a version deletion's look",
       [](const fs::path& userdata) {
         auto look = std::make_shared<SavesGameLock>(userdata / "doc", SavesGameLock::kDeletion);
         EXPECT_FALSE(look->busy());
         return std::shared_ptr<void>(look);
       }},
      {"an import",
       [](const fs::path& userdata) {
         auto import = std::make_shared<SaveImportLock>(userdata / "doc");
         std::string message;
         EXPECT_TRUE(import->Held(message)) << message;
         return std::shared_ptr<void>(import);
       }},
      {"an export",
       [](const fs::path& userdata) {
         auto hold = std::make_shared<SavesHold>();
         std::string message;
         EXPECT_TRUE(HoldSaves(userdata, true, *hold, message)) << message;
         return std::shared_ptr<void>(hold);
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    TempFolder t;
    t.Put("u/doc/character.2.dat", "progress");
    t.Put("picked/character.2.dat", "imported");
    const fs::path userdata = t.path / "u";
    {
      // A game ran here before: its lock file is there for every look.
      SavesInUse earlier;
      std::string message;
      ASSERT_TRUE(earlier.Take(userdata, message)) << message;
    }
    std::shared_ptr<void> held = row.take(userdata);
    ForkedChild child;
    ASSERT_TRUE(child.running());
    held.reset();

    EXPECT_EQ(SecondGameRefusal(userdata / "doc"), "");
    std::string message;
    EXPECT_TRUE(ImportSaveFiles({t.path / "picked" / "character.2.dat"}, userdata, message)) << message;
    EXPECT_TRUE(ExportSaveBackupZip(userdata, t.path / "export.dat", message)) << message;
    // A game waits for an import: it would wait for the child.
    if (::testing::Test::HasFailure()) continue;
    SavesInUse game;
    EXPECT_TRUE(game.Take(userdata, message)) << message;
    EXPECT_EQ(TempFolder::Read(userdata / "doc" / "character.2.dat"), "imported");
  }
}

// Saves linked into a folder whose own folder cannot be written (a shared or
// admin-made folder, a mount root): the game's lock is taken in the user's
// own folder instead, and a second game is still refused through every way
// to the saves. Where no lock can be made at all, the game says so.
TEST(SavesGameLock, WhereNoLockFileCanBeMadeBesideTheSavesTheUserFolderHoldsIt) {
  TempFolder t;
  t.Put("shared/saves/character.2.dat", "progress");
  fs::create_directories(t.path / "u");
  fs::create_directory_symlink(t.path / "shared" / "saves", t.path / "u" / "doc");
  fs::create_directories(t.path / "b");
  fs::create_directory_symlink(t.path / "shared" / "saves", t.path / "b" / "doc");
  fs::create_directories(t.path / "home");
  UserFolderAs home(t.path / "home");
  UnwritableFolder shared(t.path / "shared");
  if (!shared.holds()) GTEST_SKIP() << "a folder cannot be made unwritable here";
  {
    GameHoldingSaves game(t.path / "u");
    ASSERT_TRUE(game.held());
    EXPECT_FALSE(fs::exists(SavesGameLockFile(t.path / "u" / "doc")));
    EXPECT_EQ(TempFolder::Read(SavesGameFallbackLockFile(t.path / "b" / "doc")), std::to_string(game.pid()) + "\n");
    for (const char* user : {"u", "b"}) {
      SCOPED_TRACE(user);
      const fs::path doc = t.path / user / "doc";
      SavesInUse second;
      std::string message;
      EXPECT_FALSE(second.Take(t.path / user, message));
      EXPECT_TRUE(second.AnotherGameHoldsThem());
      EXPECT_EQ(message, SecondGameText(doc, game.pid()));
      EXPECT_EQ(SecondGameRefusal(doc), SecondGameText(doc, game.pid()));
    }
  }
  SavesInUse next;
  std::string message;
  EXPECT_TRUE(next.Take(t.path / "b", message)) << message;
  EXPECT_EQ(next.Unguarded(), "");
  EXPECT_EQ(TempFolder::Read(t.path / "shared" / "saves" / "character.2.dat"), "progress");

  // No user folder to fall back to: the game runs unguarded, and says why.
  t.Put("not-a-folder", "");
  UserFolderAs nowhere(t.path / "not-a-folder");
  SavesInUse unguarded;
  EXPECT_TRUE(unguarded.Take(t.path / "b", message)) << message;
  const fs::path doc = t.path / "b" / "doc";
  const std::string said = unguarded.Unguarded();
  EXPECT_TRUE(said.starts_with("The saves in " + doc.string() +
                               " are not guarded against a second game: no lock could be made at " +
                               SavesGameLockFile(doc).string() + " ("))
      << said;
  EXPECT_TRUE(said.ends_with(" nor at " + SavesGameFallbackLockFile(doc).string() + " (Not a directory)."))
      << said;
}

}  // namespace
