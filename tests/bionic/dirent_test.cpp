/*
 * Checks directory listing over the temporary data and user roots through the "files" fixture.
 * Decode reads one guest record: 8-byte inode, 8-byte offset, 2-byte length, 1-byte type, then the
 * name at byte 19. The tests cover how the two roots are merged, how the record is reused and
 * padded, and what happens with missing, hidden or null paths.
 */
#include <cstring>
#include <map>
#include <set>

#include "tests/bionic/file_rig.h"

namespace {

namespace fs = std::filesystem;

using DirentTest = FileRigTest;

struct Entry {
  uint64_t ino, off;
  uint16_t reclen;
  uint8_t type;
  std::string name;
};

// Copies each field by memcpy, since the record's fields are not aligned for direct reads.
Entry Decode(const uint8_t* d) {
  Entry e;
  std::memcpy(&e.ino, d, 8);
  std::memcpy(&e.off, d + 8, 8);
  std::memcpy(&e.reclen, d + 16, 2);
  e.type = d[18];
  e.name = reinterpret_cast<const char*>(d + 19);
  return e;
}

// Data holds a.trk, shared.trk, Shared.trk and sub, and user holds shared.trk, mine.trk and sub.
// Names are matched case-sensitively, so the merge gives 7 entries with "." and ".." first. Inode
// and offset count 1 to 7, every record is 280 bytes, and the types are 4 for folders and 8 for
// files.
TEST_F(DirentTest, MergesBothRootsEachNameOnce) {
  roots.Put(roots.data / "tracks" / "a.trk", "");
  roots.Put(roots.data / "tracks" / "shared.trk", "");
  roots.Put(roots.data / "tracks" / "Shared.trk", "");
  roots.Put(roots.data / "tracks" / "sub" / "x", "");
  roots.Put(roots.user / "tracks" / "shared.trk", "");
  roots.Put(roots.user / "tracks" / "mine.trk", "");
  fs::create_directories(roots.user / "tracks" / "sub");

  uint64_t dir = Call("g_opendir", "/storage/qxv/tracks");
  ASSERT_NE(dir, 0u);
  std::vector<Entry> entries;
  uint64_t previous = 0;
  // readdir hands back the same pointer every time, so each record is decoded before the next call
  // overwrites it.
  for (uint64_t d; (d = Call("g_readdir", dir)) != 0;) {
    if (previous) {
      EXPECT_EQ(d, previous) << "one dirent, reused";
    }
    previous = d;
    entries.push_back(Decode(reinterpret_cast<const uint8_t*>(d)));
  }
  // Once the listing is exhausted, further reads keep answering null.
  EXPECT_EQ(Call("g_readdir", dir), 0u);
  EXPECT_EQ(CallInt("g_closedir", dir), 0);

  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries[0].name, ".");
  EXPECT_EQ(entries[1].name, "..");
  std::map<std::string, uint8_t> types;
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].ino, i + 1);
    EXPECT_EQ(entries[i].off, i + 1);
    EXPECT_EQ(entries[i].reclen, 280);
    EXPECT_TRUE(types.emplace(entries[i].name, entries[i].type).second) << "twice: " << entries[i].name;
  }
  EXPECT_EQ(types, (std::map<std::string, uint8_t>{{".", 4}, {"..", 4}, {"a.trk", 8}, {"shared.trk", 8},
                                                   {"Shared.trk", 8}, {"sub", 4}, {"mine.trk", 8}}));
}

// The first two reads return "." and "..". The third record holds a 255-byte name, and bytes 274
// to 279 after it must all be zero.
TEST_F(DirentTest, LongNamesAndTheRestOfTheRecordAreClean) {
  std::string longName(255, 'n');
  roots.Put(roots.user / "long" / longName, "");
  uint64_t dir = Call("g_opendir", "/storage/qxv/long");
  ASSERT_NE(dir, 0u);
  Call("g_readdir", dir);
  Call("g_readdir", dir);
  auto* d = reinterpret_cast<const uint8_t*>(Call("g_readdir", dir));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Decode(d).name, longName);
  for (size_t i = 19 + 255; i < 280; ++i) EXPECT_EQ(d[i], 0) << i;
  CallInt("g_closedir", dir);
}

// A missing folder, /etc, /proc and the empty path each fail with ENOENT. Null arguments answer
// null or 0 without faulting.
TEST_F(DirentTest, MissingAndHiddenFolders) {
  for (const char* path : {"/storage/qxv/none", "/etc", "/proc", ""}) {
    SetGuestErrno(0);
    EXPECT_EQ(Call("g_opendir", path), 0u) << path;
    EXPECT_EQ(GuestErrno(), ENOENT) << path;
  }
  EXPECT_EQ(Call("g_opendir", 0), 0u);
  EXPECT_EQ(Call("g_readdir", 0), 0u);
  EXPECT_EQ(CallInt("g_closedir", 0), 0);
}

}  // namespace
