#include "gamefiles/saves_game_lock.h"

#include <gtest/gtest.h>

#include <fstream>

#include "game_fixtures.h"
#include "game_holding_saves.h"
#include "gamefiles/save_files.h"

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

}  // namespace
