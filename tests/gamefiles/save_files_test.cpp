/*
 * Drives the save import, export and recovery functions end to end on temporary folders.
 * ImportSaveFiles copies picked files or ZIP archives into userdata/doc, copying a non-empty doc
 * to a doc_backup_ folder first. ExportSaveBackupZip writes doc to one file or a ZIP, and
 * FinishInterruptedSaveImport, SavesInUse and CopySavesIntoNewUserFolder end or guard work another
 * run left. An import keeps a journal, .doc_import, beside doc. Many tests run the code in a child
 * through fault_injection to kill it at a chosen file step, cap file sizes, refuse calls or mount
 * a small file system, then check that doc is wholly old or wholly new.
 */
#include "gamefiles/save_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <ctime>
#include <regex>
#include <set>

#include "allocation_watch.h"
#include "fault_injection.h"
#include "file_steps.h"
#include "game_fixtures.h"
#include "gamefiles/file_tree.h"
#include "gamefiles/save_journal.h"
#include "gamefiles/zip_reader.h"
#include "refused_calls.h"

namespace fs = std::filesystem;
using namespace game_fixtures;

namespace {

// Writes beyond `limit` bytes fail with EFBIG while it lives.
class FileSizeLimit {
 public:
  // Saves both limits, then ignores SIGXFSZ so that an over-limit write returns EFBIG instead of
  // ending the process. Only the soft limit (rlim_cur) is lowered, and the hard limit stays, so
  // the destructor may raise it back again.
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit lower = saved_;
    lower.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lower);
  }
  // Undoes the constructor in reverse order: the size limit first, then the signal's earlier
  // handling.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }

 private:
  // Both the soft and the hard limit as they stood before, restored whole by the destructor.
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

// Counts this process's open descriptors by listing /proc/self/fd, which exists on Linux. The
// iterator's own descriptor is in every count, so two counts compare fairly.
size_t OpenDescriptorCount() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// The names beside doc that begin with "doc_backup_", sorted. A backup's name holds its time as
// YYYYMMDD_HHMMSS, so when two times differ, the earlier backup sorts first.
std::vector<std::string> BackupFolders(const fs::path& userdata) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(userdata)) {
    std::string name = e.path().filename().string();
    // rfind with a start position of 0 can only match at the front, so this is a starts-with test.
    if (name.rfind("doc_backup_", 0) == 0) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// `text` with every `what` in it written as `with`.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  // The search resumes after the text just written, so a replacement that itself contains `what`
  // is not replaced again. For example, Replaced("aXb", "X", "XX") gives "aXXb" and stops, instead
  // of looping.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
  return text;
}

// The timestamp's digit ranges are loose: they check its shape, YYYYMMDD_HHMMSS, not that it is a
// real date. HasExtension ignores case, but needs a stem before the dot and must match the whole
// last extension of the last component.
TEST(SaveFiles, TimestampAndExtensions) {
  EXPECT_TRUE(std::regex_match(FormatTimestamp(), std::regex("20[0-9]{2}[01][0-9][0-3][0-9]_[0-2][0-9][0-5][0-9][0-6][0-9]")));
  struct Case {
    const char* path;
    bool zip;
  };
  // ".zip" alone is a hidden name with no extension, "x.zipx" shows the match is whole, and
  // "dir.zip/save" shows only the last component counts.
  const Case cases[] = {{"backup.zip", true},  {"backup.ZIP", true},    {"a/b.Zip", true},   {"save.dat", false},
                        {".zip", false},       {"x.zip.dat", false},    {"x.zipx", false},   {"dir.zip/save", false},
                        {"..", false},         {"noext", false}};
  for (const Case& c : cases) EXPECT_EQ(HasExtension(c.path, ".zip"), c.zip) << c.path;
}

TEST(SaveFiles, CountFilesAndBytes) {
  TempFolder t;
  // Both counts start at 7, to prove that a failing call still sets them to zero.
  uint64_t files = 7;
  uint64_t bytes = 7;
  EXPECT_FALSE(CountFilesAndBytes(t.path / "missing", files, bytes));
  EXPECT_EQ(files, 0u);
  EXPECT_EQ(bytes, 0u);
  t.Put("doc/a.dat", "12345");
  t.Put("doc/sub/deeper/b.dat", "123");
  t.Put("outside/big.dat", std::string(1000, 'x'));
  // Through this link, big.dat would add one file and 1000 bytes. The totals below leave it out,
  // so links to folders are not followed.
  fs::create_directory_symlink(t.path / "outside", t.path / "doc" / "link");
  // A regular file is not a folder, so the call returns false.
  EXPECT_FALSE(CountFilesAndBytes(t.path / "doc" / "a.dat", files, bytes));
  ASSERT_TRUE(CountFilesAndBytes(t.path / "doc", files, bytes));
  // Two files, a.dat at 5 bytes and b.dat at 3 bytes, for a total of 8 bytes. The depth of
  // sub/deeper does not matter.
  EXPECT_EQ(files, 2u);
  EXPECT_EQ(bytes, 8u);
}

TEST(SaveFiles, ImportIntoEmptyAndNonEmptyDoc) {
  TempFolder t;
  fs::path userdata = t.path / "userdata";
  fs::path pick = t.Put("picked/character.2.dat", "new save");
  std::string message;
  // The first import goes into a doc that does not exist yet, so there is nothing to back up and
  // no backup folder is made.
  ASSERT_TRUE(ImportSaveFiles({pick}, userdata, message)) << message;
  EXPECT_EQ(message, "Imported 1 save file(s).");
  EXPECT_TRUE(BackupFolders(userdata).empty());
  EXPECT_EQ(TempFolder::Read(userdata / "doc" / "character.2.dat"), "new save");

  // This file lies only in doc and no pick touches it. It must stay in doc and also appear in the
  // backup, which shows the backup copies the whole of doc.
  t.Put("userdata/doc/sub/other.dat", "kept");
  fs::path second = t.Put("picked2/character.2.dat", "newer save");
  ASSERT_TRUE(ImportSaveFiles({second}, userdata, message)) << message;
  std::vector<std::string> backups = BackupFolders(userdata);
  ASSERT_EQ(backups.size(), 1u);
  // With a non-empty doc, the message names the new backup folder by its name beside doc.
  EXPECT_EQ(message, "Imported 1 save file(s). Backup saved to " + backups[0] + ".");
  EXPECT_EQ(TempFolder::Read(userdata / backups[0] / "character.2.dat"), "new save");
  EXPECT_EQ(TempFolder::Read(userdata / backups[0] / "sub" / "other.dat"), "kept");
  EXPECT_EQ(TempFolder::Read(userdata / "doc" / "character.2.dat"), "newer save");
}

TEST(SaveFiles, ImportMessagesWithoutFiles) {
  TempFolder t;
  std::string message;
  // An empty pick list is refused with its own message, before anything else is checked.
  EXPECT_FALSE(ImportSaveFiles({}, t.path / "u", message));
  EXPECT_EQ(message, "No save files selected.");
  fs::create_directories(t.path / "folder");
  // A missing file and a folder are both skipped as picks. With nothing left to import, the call
  // is refused with a different message.
  EXPECT_FALSE(ImportSaveFiles({t.path / "missing.dat", t.path / "folder"}, t.path / "u", message));
  EXPECT_EQ(message, "No valid save files were imported.");
}

TEST(SaveFiles, ImportOfTheSaveItselfCountsWithoutCopying) {
  TempFolder t;
  fs::path save = t.Put("u/doc/character.2.dat", "same file");
  std::string message;
  // Picking doc's own main save counts as one import but copies nothing onto itself. A backup is
  // still made, and the report says the main save was not changed.
  ASSERT_TRUE(ImportSaveFiles({save}, t.path / "u", message)) << message;
  // Only the message's start is compared, because the backup's name holds the time.
  EXPECT_EQ(message.rfind("Imported 1 save file(s). The main save character.2.dat was not changed. Backup saved to "
                         "doc_backup_",
                         0),
            0u)
      << message;
  EXPECT_EQ(TempFolder::Read(save), "same file");
}

TEST(SaveFiles, ImportZipWithHostileNames) {
  TempFolder t;
  ZipBuilder z;
  // The main save lies under files/doc/, so that folder's saves are restored and every other entry
  // is judged outside it.
  z.AddDeflated("files/doc/character.2.dat", std::string("main"));
  z.AddStored("files/.depot/p.bin", std::string("game data"));
  z.AddStored("doc/x.dat", std::string("x"));
  z.AddStored("y.dat", std::string("y"));
  z.AddStored("/z.dat", std::string("z"));
  z.AddStored("doc/../evil.dat", std::string("evil"));
  z.AddStored("C:/x.dat", std::string("drive"));
  z.AddStored("a..b.dat", std::string("dots"));
  z.AddStored("doc/folder/", std::string());
  fs::path zip = t.path / "backup.zip";
  z.WriteTo(zip);
  fs::path userdata = t.path / "u";
  std::string message;
  // Listed places are sorted and at most five are named, then "and N more". Here the sixth place
  // is z.dat, from "/z.dat" with its slash dropped. The entry climbing out through ".." gets a
  // sentence of its own.
  ASSERT_TRUE(ImportSaveFiles({zip}, userdata, message)) << message;
  // The main save's folder holds the saves; ".." and ":" inside a name are
  // ordinary, and only the name that climbs out is named for it.
  EXPECT_EQ(message,
            "Imported 1 save file(s). Restored the saves of files/doc/ in backup.zip; left out 6 archive entries "
            "outside it: C:/, a..b.dat, doc/, files/.depot/, y.dat and 1 more. Left out 1 archive entry of backup.zip "
            "whose name leads out of the saves' folder: doc/../evil.dat.");
  // doc holds only the main save: nothing from outside files/doc/ landed there.
  EXPECT_EQ(TreeListing(userdata / "doc"), (std::vector<std::string>{"character.2.dat"}));
  EXPECT_EQ(TempFolder::Read(userdata / "doc" / "character.2.dat"), "main");
  // Listing the whole temporary root proves no entry landed beside u or beside the archive, not
  // even evil.dat or z.dat.
  EXPECT_EQ(TreeListing(t.path), (std::vector<std::string>{"backup.zip", "u/", "u/doc/", "u/doc/character.2.dat"}));
}

TEST(SaveFiles, ImportZipStopsAtLinksOutOfDoc) {
  TempFolder t;
  fs::path userdata = t.path / "u";
  // doc holds three links: to a folder outside, to the sibling doc2, and to a file outside that
  // does not exist yet.
  fs::create_directories(userdata / "doc");
  fs::create_directories(t.path / "outside");
  fs::create_directory_symlink(t.path / "outside", userdata / "doc" / "escape");
  fs::create_directories(userdata / "doc2");
  fs::create_directory_symlink(userdata / "doc2", userdata / "doc" / "sibling");
  fs::create_symlink(t.path / "outside" / "created.dat", userdata / "doc" / "dangling.dat");
  ZipBuilder z;
  z.AddStored("dangling.dat", std::string("should not land through the dangling link"));
  z.AddStored("escape/planted.dat", std::string("should not land"));
  z.AddStored("sibling/planted.dat", std::string("should not land either"));
  z.AddStored("ok.dat", std::string("fine"));
  fs::path zip = t.path / "b.zip";
  z.WriteTo(zip);
  uint64_t count = 0;
  std::string message;
  // ImportSavesFromZip takes doc itself, not userdata, and returns the number of files written
  // through `count`.
  ASSERT_TRUE(ImportSavesFromZip(zip, userdata / "doc", count, message));
  // Only ok.dat counts. Each entry that would go through a link is refused without stopping the
  // rest.
  EXPECT_EQ(count, 1u);
  // outside stays empty, so created.dat was not made through the dangling link and planted.dat did
  // not land.
  EXPECT_TRUE(fs::is_empty(t.path / "outside"));
  EXPECT_TRUE(fs::is_empty(userdata / "doc2"));
}

TEST(SaveFiles, ImportSingleFileNeverFollowsALinkOutOfDoc) {
  TempFolder t;
  fs::path outside = t.Put("outside/character.2.dat", "not a save of this version");
  fs::create_directories(t.path / "u" / "doc");
  // doc's main save is a link to a file outside doc.
  fs::create_symlink(outside, t.path / "u" / "doc" / "character.2.dat");
  fs::path pick = t.Put("pick/character.2.dat", "new");
  std::string message;
  // The import is refused instead of writing through the link, and the file outside keeps its
  // bytes.
  EXPECT_FALSE(ImportSaveFiles({pick}, t.path / "u", message));
  EXPECT_EQ(TempFolder::Read(outside), "not a save of this version");

  // A link whose target does not exist yet is not followed either.
  fs::create_symlink(t.path / "outside" / "created.dat", t.path / "u" / "doc" / "other.dat");
  fs::path other = t.Put("pick/other.dat", "new");
  EXPECT_FALSE(ImportSaveFiles({other}, t.path / "u", message));
  EXPECT_FALSE(fs::exists(t.path / "outside" / "created.dat"));
}

TEST(SaveFiles, EveryArchiveIsCheckedBeforeAnythingChanges) {
  struct Case {
    std::string bytes;
    const char* message;
  };
  // One row is 100 bytes of text. The other is 21 bytes, one short of the smallest ZIP
  // end-of-directory record of 22 bytes, so the reader cannot even find a directory.
  const Case cases[] = {
      {std::string(100, 'j'), "Zip archive broken.zip is cut short or is not a ZIP archive."},
      {std::string(21, 'j'), "Zip archive broken.zip is cut short or is not a ZIP archive."},
  };
  for (const Case& c : cases) {
    TempFolder t;
    t.Put("u/doc/a.dat", "earlier");
    fs::path first = t.Put("pick/a.dat", "first");
    ZipBuilder good;
    good.AddStored("b.dat", std::string("from the good archive"));
    fs::path goodZip = t.path / "pick" / "good.zip";
    good.WriteTo(goodZip);
    fs::path broken = t.Put("pick/broken.zip", c.bytes);
    fs::path last = t.Put("pick/c.dat", "last");
    std::string message;
    // The broken archive comes third, after a file and a good archive. The call fails with the
    // archive's message, showing every archive is read before any pick is written.
    EXPECT_FALSE(ImportSaveFiles({first, goodZip, broken, last}, t.path / "u", message));
    EXPECT_EQ(message, c.message);
    // u holds only doc and its earlier file: no backup folder and no save from the good archive or
    // the loose picks.
    EXPECT_EQ(TreeListing(t.path / "u"), (std::vector<std::string>{"doc/", "doc/a.dat"}));
    EXPECT_EQ(TempFolder::Read(t.path / "u" / "doc" / "a.dat"), "earlier");
  }
}

// Every file below `folder` with its bytes, for comparing whole trees.
std::vector<std::string> TreeWithContents(const fs::path& folder) {
  std::vector<std::string> out;
  for (const std::string& name : TreeListing(folder)) {
    // Folder lines end in "/" and are kept as they are. Each file line becomes "name=bytes", so
    // both contents and layout are compared.
    out.push_back(name.back() == '/' ? name : name + "=" + TempFolder::Read(folder / name));
  }
  return out;
}

TEST(SaveFiles, ReplacedSavesKeepTheirModeAndNewOnesFollowTheUmask) {
  TempFolder t;
  fs::path userdata = t.path / "userdata";
  struct Case {
    const char* name;
    // 0 marks a save that doc does not hold yet, so the import creates it.
    mode_t before;  // 0: the import makes the file
    mode_t after;
  };
  // Replaced saves keep 0600 and 0640. The new one gets 0644, which is 0666 with the 022 set below
  // cleared.
  const Case cases[] = {
      {"private.dat", 0600, 0600},
      {"shared.dat", 0640, 0640},
      {"new.dat", 0, 0644},
  };
  std::vector<fs::path> picks;
  for (const Case& c : cases) {
    if (c.before != 0) {
      fs::path old = t.Put(std::string("userdata/doc/") + c.name, "old");
      chmod(old.c_str(), c.before);
    }
    picks.push_back(t.Put(std::string("picked/") + c.name, "new"));
  }
  // The umask is process-wide. It is restored straight after the call and before the ASSERT, which
  // could otherwise return early and leave it changed.
  mode_t saved = umask(022);
  std::string message;
  bool ok = ImportSaveFiles(picks, userdata, message);
  umask(saved);
  ASSERT_TRUE(ok) << message;
  for (const Case& c : cases) {
    struct stat st {};
    ASSERT_EQ(stat((userdata / "doc" / c.name).c_str(), &st), 0) << c.name;
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits.
    EXPECT_EQ(st.st_mode & 07777, c.after) << c.name;
    EXPECT_EQ(TempFolder::Read(userdata / "doc" / c.name), "new") << c.name;
  }
}

TEST(SaveFiles, ImportThatRunsOutOfDiskPutsEverythingBack) {
  // 64 KiB of data, four times the 16 KiB limit set in the child, so writing the big save fails
  // partway.
  const std::vector<uint8_t> big = RandomLike(65536, 9);
  struct Case {
    const char* label;
    bool archive;            // else the big save is picked as a single file
    const char* failure;     // how the message begins
  };
  const Case cases[] = {
      {"backup archive", true, "Failed writing character.2.dat from backup.zip: File too large."},
      {"single file", false, "Failed copying character.2.dat: File too large."},
  };
  for (const Case& c : cases) {
    TempFolder t;
    fs::path userdata = t.path / "u";
    // The current main save is 1000 bytes, well under the limit, so copying doc into the backup
    // succeeds and only the new big save fails.
    WriteBytes(userdata / "doc" / "character.2.dat", RandomLike(1000, 4));
    t.Put("u/doc/x.dat", "old x");
    std::vector<std::string> before = TreeWithContents(userdata / "doc");
    std::vector<fs::path> picks;
    // In either form, the big save comes last, after x.dat is replaced and a new file is added.
    // The undo must put x.dat back and remove new.dat, in the archive case together with the sub
    // folder it made.
    if (c.archive) {
      ZipBuilder z;
      z.AddStored("x.dat", std::string("new x"));
      z.AddStored("sub/new.dat", std::string("a new file in a new folder"));
      z.AddStored("character.2.dat", big);
      z.WriteTo(t.path / "backup.zip");
      picks = {t.path / "backup.zip"};
    } else {
      picks = {t.Put("pick/x.dat", "new x"), t.Put("pick/new.dat", "new")};
      WriteBytes(t.path / "pick" / "character.2.dat", big);
      picks.push_back(t.path / "pick" / "character.2.dat");
    }
    // The file size limit is set only inside the child, so this test process can still write
    // freely and check the result.
    std::string outcome = fault_injection::RunInChild([&] {
      fault_injection::LimitFileSize(16384);
      std::string message;
      bool ok = ImportSaveFiles(picks, userdata, message);
      return fault_injection::Outcome(ok, message);
    });
    std::vector<std::string> backups = BackupFolders(userdata);
    ASSERT_EQ(backups.size(), 1u) << c.label;
    fs::path backup = userdata / backups[0];
    // When doc held saves, the undo message ends by naming the backup's full path.
    EXPECT_EQ(outcome, fault_injection::Outcome(false, std::string(c.failure) + " The import was undone; the backup is in " +
                                          backup.string() + "."))
        << c.label;
    // doc matches its contents before the import, and so does the backup.
    EXPECT_EQ(TreeWithContents(userdata / "doc"), before) << c.label;
    EXPECT_EQ(TreeWithContents(backup), before) << c.label;
  }
}

TEST(SaveFiles, ImportIntoAnEmptyFolderThatFailsLeavesNothing) {
  TempFolder t;
  ZipBuilder z;
  z.AddStored("a.dat", std::string("small"));
  z.AddStored("deep/er/b.dat", RandomLike(65536, 3));
  z.WriteTo(t.path / "backup.zip");
  // u does not exist before this import, so there is nothing to back up. The undo removes even the
  // folders the import made, and u is gone again.
  std::string outcome = fault_injection::RunInChild([&] {
    fault_injection::LimitFileSize(16384);
    std::string message;
    bool ok = ImportSaveFiles({t.path / "backup.zip"}, t.path / "u", message);
    return fault_injection::Outcome(ok, message);
  });
  // With no backup, the message ends after "undone." with no backup path.
  EXPECT_EQ(outcome, fault_injection::Outcome(false, "Failed writing deep/er/b.dat from backup.zip: File too large. The import was undone."));
  EXPECT_FALSE(fs::exists(t.path / "u"));
}

TEST(SaveFiles, ABackupThatFailsIsRemoved) {
  TempFolder t;
  fs::path userdata = t.path / "u";
  // A 64 KiB file already in doc, so the backup copy itself crosses the 16 KiB limit.
  WriteBytes(userdata / "doc" / "big.dat", RandomLike(65536, 5));
  t.Put("u/doc/character.2.dat", "kept");
  fs::path pick = t.Put("pick/character.2.dat", "new");
  std::string outcome = fault_injection::RunInChild([&] {
    fault_injection::LimitFileSize(16384);
    std::string message;
    bool ok = ImportSaveFiles({pick}, userdata, message);
    return fault_injection::Outcome(ok, message);
  });
  // The import stops before any save is replaced, and the backup folder it began is removed.
  EXPECT_EQ(outcome, fault_injection::Outcome(false, "Aborted import: could not create backup (File too large)."));
  EXPECT_TRUE(BackupFolders(userdata).empty());
  EXPECT_EQ(TempFolder::Read(userdata / "doc" / "character.2.dat"), "kept");
}

TEST(SaveFiles, ArchivesRepeatingTheSameBytesAreRefused) {
  // Many directory entries over one deflated block: a few kilobytes that
  // would write tens of megabytes.
  TempFolder t;
  ZipBuilder z;
  // One real deflated entry of 256 KiB of zeros, which deflate shrinks to very little.
  z.AddDeflated("character.2.dat", std::vector<uint8_t>(256 * 1024, 0));
  for (int i = 0; i < 100; ++i) {
    // Each copy is a further directory entry for 256 KiB.
    ZipBuilder::Entry& copy = z.AddDeflated("copy" + std::to_string(i) + ".dat", std::vector<uint8_t>(256 * 1024, 0));
    // With no data of its own and local_header_offset 0, each copy's directory entry points at the
    // first entry's bytes. Unread, 101 entries of 256 KiB would write about 25 MiB.
    copy.data.clear();
    copy.local_header_offset = 0;
  }
  z.WriteTo(t.path / "bomb.zip");
  ASSERT_LT(fs::file_size(t.path / "bomb.zip"), 12u * 1024);
  std::string message;
  EXPECT_FALSE(ImportSaveFiles({t.path / "bomb.zip"}, t.path / "u", message));
  // The reader refuses when two entries share bytes and names the first pair it meets. Nothing is
  // written, so u is never made.
  EXPECT_EQ(message,
            "Zip archive bomb.zip is damaged: its entries character.2.dat and copy0.dat overlap (they share bytes in "
            "the archive); nothing was imported.");
  EXPECT_FALSE(fs::exists(t.path / "u"));
}

TEST(SaveFiles, ArchivesPastTheFileCountAreRefused) {
  TempFolder t;
  ZipBuilder z;
  // The loop's bound is inclusive, so this makes 4097 entries, one past the limit of 4096 named in
  // the message.
  for (int i = 0; i <= 4096; ++i) z.AddStored("s" + std::to_string(i) + ".dat", std::string("s"));
  z.WriteTo(t.path / "many.zip");
  std::string message;
  EXPECT_FALSE(ImportSaveFiles({t.path / "many.zip"}, t.path / "u", message));
  EXPECT_EQ(message, "Zip archive many.zip holds too much to import (more than 512 MiB or 4096 files).");
  // The limit is checked before anything is written, so u is never created.
  EXPECT_FALSE(fs::exists(t.path / "u"));
}

TEST(SaveFiles, ExportFailsOnWhatItCannotRead) {
  struct Case {
    const char* label;
    const char* locked;  // made unreadable, below doc
  };
  // Once a file is made unreadable, and once a whole folder.
  const Case cases[] = {{"a file", "locked.dat"}, {"a folder", "sub"}};
  for (const Case& c : cases) {
    TempFolder t;
    fs::path userdata = t.path / "u";
    t.Put("u/doc/character.2.dat", "main");
    t.Put("u/doc/sub/nested.dat", "nested");
    t.Put("u/doc/locked.dat", "locked");
    fs::path locked = userdata / "doc" / c.locked;
    fs::permissions(locked, fs::perms::none);
    fs::path dest = t.path / "backup.zip";
    std::string outcome = fault_injection::RunInChild([&] {
      // DropReadOverride returns a non-empty string when the check cannot run here. That string is
      // handed back as the outcome, and becomes a skip only after permissions are restored.
      std::string skip = fault_injection::DropReadOverride();
      if (!skip.empty()) return skip;
      std::string message;
      bool ok = ExportSaveBackupZip(userdata, dest, message);
      return fault_injection::Outcome(ok, message);
    });
    // Permissions are put back before any skip or expectation, so the temporary folder can still
    // be removed.
    fs::permissions(locked, fs::perms::owner_all);
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
    EXPECT_EQ(outcome, fault_injection::Outcome(false, "Could not read " + locked.string() + ": Permission denied")) << c.label;
    // A failed export leaves no file at its destination, not even part of an archive.
    EXPECT_FALSE(fs::exists(dest)) << c.label;
  }
}

TEST(SaveFiles, ZipArchiveMessages) {
  TempFolder t;
  ZipBuilder outOfBounds;
  outOfBounds.AddStored("a.dat", std::string("a"));
  // The directory's offset points past the archive's end.
  outOfBounds.directory_offset = 5000;
  outOfBounds.WriteTo(t.path / "bounds.zip");
  ZipBuilder nothingUsable;
  // Every entry here is unusable: one climbs out, one is a folder, and one is a Mac detail.
  nothingUsable.AddStored("../up.dat", std::string("a"));
  nothingUsable.AddStored("folder/", std::string());
  nothingUsable.AddStored("__MACOSX/._up.dat", std::string("details"));
  nothingUsable.WriteTo(t.path / "nothing.zip");
  ZipBuilder bzip2;
  bzip2.AddStored("character.2.dat", std::string("main"));
  // Method 12 on one entry refuses the whole archive, though character.2.dat alone could be read.
  bzip2.AddStored("weird.dat", std::string("b")).method = 12;
  bzip2.WriteTo(t.path / "bzip2.zip");
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"bounds.zip", "Corrupt zip directory: bounds.zip places its directory past its end."},
      {"nothing.zip",
       "Zip archive nothing.zip contained no valid save files. Left out 1 archive entry of nothing.zip in __MACOSX/ "
       "(a Mac's file details), which are not saves. Left out 1 archive entry of nothing.zip whose name leads out of "
       "the saves' folder: ../up.dat."},
      {"bzip2.zip",
       "Zip archive bzip2.zip cannot be read whole: weird.dat is compressed by a method the program does not read "
       "(method 12, bzip2); nothing was imported."},
      {"absent.zip", "Could not open backup zip absent.zip."},
  };
  for (const Case& c : cases) {
    uint64_t count = 0;
    std::string message;
    // ImportSavesFromZip returns false and leaves the count at 0 in every row.
    EXPECT_FALSE(ImportSavesFromZip(t.path / c.file, t.path / "doc", count, message)) << c.file;
    EXPECT_EQ(message, c.message) << c.file;
    EXPECT_EQ(count, 0u);
  }
}

// An archive with ZIP64 records whose values fit the reader is imported; any
// other refusal names the archive and what is wrong with it.
TEST(SaveFiles, AnArchiveIsReadOrRefusedForItsRealCause) {
  const auto sample = [](const char* name) {
    // QXV_ZIP_SAMPLES_DIR is a folder of sample archives fixed when the test is built.
    return ZipBuilder::Bytes(TempFolder::Read(fs::path(QXV_ZIP_SAMPLES_DIR) / name));
  };
  std::vector<uint8_t> cut = sample("zip_default.zip");
  // Halving the download drops the end-of-directory record, which sits at the end of a ZIP file.
  cut.resize(cut.size() / 2);
  ZipBuilder counted;
  for (const char* name : {"character.2.dat", "garage.dat", "profile.dat"}) counted.AddDeflated(name, name);
  // The end record counts 2 entries, but the directory lists 3.
  counted.total_entries = 2;
  ZipBuilder large;
  large.AddStored("character.2.dat", std::string("main"));
  ZipBuilder::Entry& huge = large.AddStored("replays/r.dat", std::string("replay"));
  // By the ZIP64 standard, 0xFFFFFFFF in the 32-bit size field means the real size is in the ZIP64
  // extra field, here 5 GiB.
  huge.uncompressed_size = 0xFFFFFFFF;
  huge.central_extra = ZipBuilder::Zip64Field(5ull << 30);
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    std::string message;
    std::vector<std::string> doc;  // TreeListing of doc afterwards
  };
  // The first row shows ZIP64 records whose values fit in 32 bits are read. The last row shows a
  // value at 4 GiB or more is refused.
  const Case cases[] = {
      {"saves zipped from inside by zip -r -fz, with ZIP64 records", sample("saves_fz.zip"),
       "Imported 7 save file(s).",
       {"character.2.dat", "garage.dat", "profile.dat", "r1.dat", "r2.dat", "r3.dat", "r4.dat"}},
      {"a count below the directory's entries", counted.Build(),
       "Corrupt zip directory: saves.zip counts 2 entries, but lists more.", {}},
      {"a download cut short", cut, "Zip archive saves.zip is cut short or is not a ZIP archive.", {}},
      {"a text file named .zip", ZipBuilder::Bytes("not an archive\n"),
       "Zip archive saves.zip is cut short or is not a ZIP archive.", {}},
      {"a ZIP64 archive with a file of 5 GiB", large.Build(),
       "Zip archive saves.zip is a ZIP64 archive with data at 4 GiB or beyond, which the program does not read: zip "
       "the doc folder alone.",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder t;
    WriteBytes(t.path / "saves.zip", c.bytes);
    std::string message;
    // Only the row with files expected may succeed. Each refusal leaves doc not made, so its
    // listing is empty.
    EXPECT_EQ(ImportSaveFiles({t.path / "saves.zip"}, t.path / "u", message), !c.doc.empty());
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(TreeListing(t.path / "u" / "doc"), c.doc);
    if (!c.doc.empty()) {
      // The sample archive's main save holds the bytes "main save".
      EXPECT_EQ(TempFolder::Read(t.path / "u" / "doc" / "character.2.dat"), "main save");
    }
  }
}

TEST(SaveFiles, ExportCopyAndMessages) {
  TempFolder t;
  fs::path userdata = t.path / "u";
  std::string message;
  // A destination not ending in ".zip" asks for the main save alone. With no doc folder, this is
  // refused first and names the folder it looked for.
  EXPECT_FALSE(ExportSaveBackupZip(userdata, t.path / "out" / "save.dat", message));
  EXPECT_EQ(message, "No save data folder found at " + (userdata / "doc").string());
  fs::create_directories(userdata / "doc");
  // With doc present but empty, the single-file export has no main save to copy.
  EXPECT_FALSE(ExportSaveBackupZip(userdata, t.path / "out" / "save.dat", message));
  EXPECT_EQ(message, "No character.2.dat save file found yet.");
  // The ZIP export has its own message when doc holds nothing to export.
  EXPECT_FALSE(ExportSaveBackupZip(userdata, t.path / "out" / "all.zip", message));
  EXPECT_EQ(message, "No save files found to export.");

  t.Put("u/doc/character.2.dat", std::string(2048, 's'));
  fs::path dest = t.path / "new" / "folder" / "save.dat";
  // The destination's missing parent folders are created.
  ASSERT_TRUE(ExportSaveBackupZip(userdata, dest, message)) << message;
  // 2048 bytes are 2.0 KB at 1024 bytes to the KB, shown with one decimal.
  EXPECT_EQ(message, "Exported character.2.dat (2.0 KB) to " + dest.string());
  EXPECT_EQ(TempFolder::Read(dest), std::string(2048, 's'));
  // The parent folder holds only the copy, so no temporary file was left there.
  EXPECT_EQ(TreeListing(dest.parent_path()), std::vector<std::string>{"save.dat"});
}

TEST(SaveFiles, ExportZipThenImportGivesTheSameFiles) {
  TempFolder t;
  fs::path userdata = t.path / "u";
  WriteBytes(userdata / "doc" / "character.2.dat", RandomLike(3000, 1));
  t.Put("u/doc/settings.txt", std::string(5000, 'a'));
  t.Put("u/doc/sub/nested.dat", "nested");
  t.Put("u/doc/empty.dat", "");
  fs::path dest = t.path / "backup.ZIP";
  std::string message;
  ASSERT_TRUE(ExportSaveBackupZip(userdata, dest, message)) << message;
  // Four files, empty.dat included, are reported with their total size in KB and one decimal.
  EXPECT_TRUE(std::regex_match(message, std::regex("Exported 4 save file\\(s\\) \\([0-9]+\\.[0-9] KB\\) to .*backup\\.ZIP")))
      << message;
  // An outside tool, unzip -t, must find the archive whole too, not only this program's reader.
  EXPECT_EQ(RunProgram({"unzip", "-tqq", dest.string()}), 0);

  ZipSource source(dest);
  std::vector<ZipEntry> entries;
  ASSERT_TRUE(ListZipEntries(source, entries));
  ASSERT_EQ(entries.size(), 4u);
  for (const ZipEntry& e : entries) {
    // Entry names are relative to doc: none begins with "doc/".
    EXPECT_EQ(e.name.find("doc/"), std::string::npos) << e.name;
    // Method 8 is deflate and 0 is stored. The 5000 repeated bytes of settings.txt are deflated,
    // while random and empty data are stored.
    uint16_t expected = e.name == "settings.txt" ? 8 : 0;
    // sub/nested.dat's method is left open.
    if (e.name != "sub/nested.dat") {
      EXPECT_EQ(e.method, expected) << e.name;
    }
  }

  fs::path other = t.path / "other";
  ASSERT_TRUE(ImportSaveFiles({dest}, other, message)) << message;
  EXPECT_EQ(message, "Imported 4 save file(s).");
  // The import gives back the same tree and, below, the same bytes for each file.
  EXPECT_EQ(TreeListing(other / "doc"), TreeListing(userdata / "doc"));
  for (const char* name : {"character.2.dat", "settings.txt", "sub/nested.dat", "empty.dat"}) {
    EXPECT_EQ(TempFolder::Read(other / "doc" / name), TempFolder::Read(userdata / "doc" / name)) << name;
  }
}

TEST(SaveFiles, FailedExportKeepsTheEarlierBackup) {
  for (const char* name : {"earlier.zip", "earlier.dat"}) {
    TempFolder t;
    WriteBytes(t.path / "u" / "doc" / "character.2.dat", RandomLike(64 * 1024, 2));
    fs::path dest = t.Put("exports/" + std::string(name), "earlier backup");
    std::string message;
    {
      // The limit lasts only for this scope, so the checks below can read and list files freely.
      FileSizeLimit limit(4096);
      EXPECT_FALSE(ExportSaveBackupZip(t.path / "u", dest, message)) << name;
    }
    // The ZIP export and the single-file copy fail with different messages.
    if (HasExtension(dest, ".zip")) {
      EXPECT_EQ(message, "Disk error writing backup zip.");
    } else {
      EXPECT_EQ(message.rfind("Failed exporting save: ", 0), 0u) << message;
    }
    // The earlier backup at the destination keeps its bytes.
    EXPECT_EQ(TempFolder::Read(dest), "earlier backup") << name;
    // Only the earlier backup lies in its folder: no partial file is left.
    EXPECT_EQ(TreeListing(dest.parent_path()), std::vector<std::string>{name});
  }
}

TEST(SaveFiles, ExportWithoutMemoryFailsAndKeepsTheEarlierBackup) {
  // The skip applies when the allocation watch is not in force.
  if (!AllocationWatchActive()) GTEST_SKIP() << "the sanitizer keeps its own allocator";
  for (const char* name : {"earlier.zip", "earlier.dat"}) {
    TempFolder t;
    WriteBytes(t.path / "u" / "doc" / "character.2.dat", RandomLike(200000, 3));
    fs::path dest = t.Put("exports/" + std::string(name), "earlier backup");
    std::string message;
    bool exported = true;
    // Counted before the watch starts, so any descriptor the export leaves open shows up below.
    size_t openFiles = OpenDescriptorCount();
    // Between this call and the next, the export meets allocation failure, as the expected message
    // shows. It must return false, not throw, and close every descriptor it opened.
    ResetAllocationWatch(100000);
    EXPECT_NO_THROW(exported = ExportSaveBackupZip(t.path / "u", dest, message)) << name;
    ResetAllocationWatch();
    EXPECT_EQ(OpenDescriptorCount(), openFiles) << name;
    EXPECT_FALSE(exported) << name;
    EXPECT_EQ(message, "Not enough memory to export the saves.") << name;
    EXPECT_EQ(TempFolder::Read(dest), "earlier backup") << name;
    EXPECT_EQ(TreeListing(dest.parent_path()), std::vector<std::string>{name});
  }
}

TEST(SaveFiles, ExportRefusesFilesOf4GiB) {
  TempFolder t;
  t.Put("u/doc/character.2.dat", "small");
  // A sparse file of exactly 2^32 bytes takes almost no disk. It is one byte past the largest size
  // a 32-bit ZIP field can hold.
  SparseFile(t.path / "u" / "doc" / "huge.dat", 0x100000000ull);
  fs::path dest = t.Put("backup.zip", "earlier");
  std::string message;
  EXPECT_FALSE(ExportSaveBackupZip(t.path / "u", dest, message));
  EXPECT_EQ(message, "File too large for a ZIP archive (4 GiB or more): huge.dat");
  // The refusal comes before the destination is touched.
  EXPECT_EQ(TempFolder::Read(dest), "earlier");
}

TEST(SaveFiles, BackupsInTheSameSecondNeverOverwrite) {
  // Backups already stand under the names of this second and the next ones,
  // so the import finds its first name taken whenever it runs.
  TempFolder t;
  fs::path userdata = t.path / "u";
  t.Put("u/doc/character.2.dat", "v1");
  std::time_t now = std::time(nullptr);
  std::vector<std::string> stamps;
  // Backups are made from one second before the current time to 29 after, so whichever second the
  // import reads its clock, its plain name is taken.
  for (int second = -1; second < 30; ++second) {
    std::time_t when = now + second;
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    stamps.push_back(text);
    t.Put("u/doc_backup_" + stamps.back() + "/character.2.dat", "older backup");
  }
  std::string message;
  // Taking the plain name is refused, so the import adds "_2" to the same time.
  ASSERT_TRUE(ImportSaveFiles({t.Put("p/character.2.dat", "v2")}, userdata, message)) << message;
  std::smatch m;
  ASSERT_TRUE(std::regex_match(message, m, std::regex("Imported 1 save file\\(s\\)\\. Backup saved to doc_backup_(.*)_2\\.")))
      << message;
  std::string stamp = m[1];
  // The time the import chose is one of the times made above.
  ASSERT_NE(std::find(stamps.begin(), stamps.end(), stamp), stamps.end()) << stamp;
  EXPECT_EQ(TempFolder::Read(userdata / ("doc_backup_" + stamp) / "character.2.dat"), "older backup");
  // The older backup under the plain name keeps its bytes, and the new one holds the saves from
  // before the import.
  EXPECT_EQ(TempFolder::Read(userdata / ("doc_backup_" + stamp + "_2") / "character.2.dat"), "v1");

  // A second import in the same stretch of time must find yet another free name.
  ASSERT_TRUE(ImportSaveFiles({t.Put("p/character.2.dat", "v3")}, userdata, message)) << message;
  EXPECT_EQ(TempFolder::Read(userdata / ("doc_backup_" + stamp) / "character.2.dat"), "older backup");
  EXPECT_EQ(TempFolder::Read(userdata / ("doc_backup_" + stamp + "_2") / "character.2.dat"), "v1");
  // The 31 backups made above, plus one new backup for each of the two imports: nothing was
  // written over.
  EXPECT_EQ(BackupFolders(userdata).size(), stamps.size() + 2);
}

TEST(SaveFiles, ImportAbortsWhenNoBackupName) {
  // Up to three tries, because the names below are taken for one second only.
  for (int attempt = 0; attempt < 3; ++attempt) {
    TempFolder t;
    fs::path userdata = t.path / "u";
    t.Put("u/doc/character.2.dat", "precious");
    std::string stamp = FormatTimestamp();
    // The plain name is taken by a file, not a folder.
    t.Put("u/doc_backup_" + stamp, "a file, not a folder");
    // With _2 through _1000 also taken, the import finds no free name in that second.
    for (int n = 2; n <= 1000; ++n) fs::create_directory(userdata / ("doc_backup_" + stamp + "_" + std::to_string(n)));
    std::string message;
    bool ok = ImportSaveFiles({t.Put("p/character.2.dat", "new")}, userdata, message);
    // If the clock moved to the next second during the import, it looked at other names, so this
    // try proves nothing.
    if (FormatTimestamp() != stamp) continue;  // the second changed: the names taken were the wrong ones
    EXPECT_FALSE(ok);
    // The error is the one from the last name tried ("File exists"), and the main save is
    // untouched.
    EXPECT_EQ(message, "Aborted import: could not create backup (File exists).");
    EXPECT_EQ(TempFolder::Read(userdata / "doc" / "character.2.dat"), "precious");
    return;
  }
  GTEST_SKIP() << "the clock moved on during every attempt";
}

TEST(SaveFiles, ExportKeepsSavesWhoseNamesHoldTwoDots) {
  TempFolder t;
  // ".." at the start of a name, inside a name, and at the start of a folder's name is part of
  // that name, not a step up.
  t.Put("u/doc/..b.dat", "leading dots");
  t.Put("u/doc/a..b.dat", "dots inside");
  t.Put("u/doc/..sub/c.dat", "in a folder with leading dots");
  fs::path dest = t.path / "backup.zip";
  std::string message;
  ASSERT_TRUE(ExportSaveBackupZip(t.path / "u", dest, message)) << message;
  ZipSource source(dest);
  std::vector<ZipEntry> entries;
  ASSERT_TRUE(ListZipEntries(source, entries));
  std::vector<std::string> names;
  for (const ZipEntry& e : entries) names.push_back(e.name);
  std::sort(names.begin(), names.end());
  // All three come back under their own names, sorted for comparison.
  EXPECT_EQ(names, (std::vector<std::string>{"..b.dat", "..sub/c.dat", "a..b.dat"}));
}

TEST(SaveFiles, ImportNeverWritesThroughALinkThatLeavesDocAndComesBack) {
  // doc/escape leads out of doc to a link that leads back in: the entry's
  // path ends inside doc, but writing it would replace the link outside.
  TempFolder t;
  fs::path userdata = t.path / "u";
  t.Put("u/doc/a.dat", "old a");
  fs::create_directories(t.path / "outside");
  fs::create_directory_symlink(t.path / "outside", userdata / "doc" / "escape");
  fs::create_symlink(userdata / "doc" / "a.dat", t.path / "outside" / "back.dat");
  ZipBuilder z;
  // This entry is refused and does not stop the rest, so only b.dat is imported.
  z.AddStored("escape/back.dat", std::string("planted"));
  z.AddStored("b.dat", std::string("new b"));
  z.WriteTo(t.path / "backup.zip");
  std::string message;
  ASSERT_TRUE(ImportSaveFiles({t.path / "backup.zip"}, userdata, message)) << message;
  EXPECT_EQ(message.rfind("Imported 1 save file(s).", 0), 0u) << message;
  // back.dat outside is still a link, nothing else appeared there, and a.dat in doc keeps its old
  // bytes.
  EXPECT_TRUE(fs::is_symlink(t.path / "outside" / "back.dat"));
  EXPECT_EQ(TreeListing(t.path / "outside"), std::vector<std::string>{"back.dat"});
  EXPECT_EQ(TempFolder::Read(userdata / "doc" / "a.dat"), "old a");
}

// Every entry below `folder` as "name/", "name=bytes" or "name -> link
// text", sorted, links not followed; a missing folder is an empty one.
std::vector<std::string> Snapshot(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // Errors are passed through `ec`, and the loop's test stops at the first one without throwing. A
  // missing folder therefore gives an empty list.
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string rel = it->path().lexically_relative(folder).generic_string();
    if (it->is_symlink()) {
      // A link is recorded by its text and not followed, so two snapshots differ when a link's
      // target changes.
      out.push_back(rel + " -> " + fs::read_symlink(it->path()).string());
    } else if (it->is_directory()) {
      out.push_back(rel + "/");
    } else {
      out.push_back(rel + "=" + TempFolder::Read(it->path()));
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One string, one line per entry, so a failing ASSERT_EQ prints the two trees line by line.
std::string Joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) out += line + "\n";
  return out;
}

// What is left beside doc that is neither doc nor a named backup.
std::vector<std::string> StrayEntries(const fs::path& userdata) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(userdata, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // A game's lock file stays beside doc and holds nothing once it has ended.
    if (name != "doc" && name.rfind("doc_backup_", 0) != 0 && name != ".doc_game") out.push_back(name);
  }
  return out;
}

// The files of Snapshot alone, without the folder lines.
std::vector<std::string> SnapshotFiles(const fs::path& folder) {
  std::vector<std::string> out = Snapshot(folder);
  // Folder lines end in "/". File and link lines do not, so both stay.
  out.erase(std::remove_if(out.begin(), out.end(), [](const std::string& e) { return e.back() == '/'; }), out.end());
  return out;
}

// An export comes back whole and where it was, whatever its folders are
// named: made by this release, or as an earlier one wrote it (the same
// names, relative to doc, in another order and stored). Nothing comes off
// an entry, not even a leading "doc/".
TEST(SaveFiles, AnExportComesBackWholeWhateverFoldersItsSavesHold) {
  struct Case {
    const char* label;
    std::vector<std::string> saves;     // below doc; each holds its own name
    std::vector<std::string> restored;  // SnapshotFiles of doc afterwards
  };
  const Case cases[] = {
      {"flat",
       {"character.2.dat", "garage.dat", "options.cfg"},
       {"character.2.dat=character.2.dat", "garage.dat=garage.dat", "options.cfg=options.cfg"}},
      {"nested folders",
       {"character.2.dat", "profiles/p.dat", "replays/2024/week 1/r.dat"},
       {"character.2.dat=character.2.dat", "profiles/p.dat=profiles/p.dat",
        "replays/2024/week 1/r.dat=replays/2024/week 1/r.dat"}},
      {"doc folders below the top",
       {"character.2.dat", "replays/doc/r1.dat", "profiles/p.dat", "cars/doc/old/c.dat"},
       {"cars/doc/old/c.dat=cars/doc/old/c.dat", "character.2.dat=character.2.dat", "profiles/p.dat=profiles/p.dat",
        "replays/doc/r1.dat=replays/doc/r1.dat"}},
      {"doc folders at the top and deeper",
       {"character.2.dat", "doc/x.dat", "doc/deeper/doc/y.dat", "profiles/p.dat", "a/b/doc/doc/d.dat"},
       {"a/b/doc/doc/d.dat=a/b/doc/doc/d.dat", "character.2.dat=character.2.dat",
        "doc/deeper/doc/y.dat=doc/deeper/doc/y.dat", "doc/x.dat=doc/x.dat", "profiles/p.dat=profiles/p.dat"}},
      {"a phone's folders copied in whole",
       {"character.2.dat", "com.qo.games.qv_row/files/doc/character.2.dat", "com.qo.games.qv_row/files/.depot/p.bin",
        "files/doc/a.dat", "files/b.dat"},
       {"character.2.dat=character.2.dat",
        "com.qo.games.qv_row/files/.depot/p.bin=com.qo.games.qv_row/files/.depot/p.bin",
        "com.qo.games.qv_row/files/doc/character.2.dat=com.qo.games.qv_row/files/doc/character.2.dat",
        "files/b.dat=files/b.dat", "files/doc/a.dat=files/doc/a.dat"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder t;
    // Each file holds its own name, so a "name=name" line shows the file came back to the place it
    // left.
    for (const std::string& save : c.saves) t.Put("u/doc/" + save, save);
    // The Put calls made one file for each save, and made the folders they needed.
    ASSERT_EQ(SnapshotFiles(t.path / "u" / "doc").size(), c.saves.size());
    std::string message;
    ASSERT_TRUE(ExportSaveBackupZip(t.path / "u", t.path / "this release.zip", message)) << message;
    ZipBuilder earlier;
    // Written in reverse order and stored, with none of the export's marks, as the comment above
    // says an earlier release wrote.
    for (auto it = c.saves.rbegin(); it != c.saves.rend(); ++it) earlier.AddStored(*it, *it);
    earlier.WriteTo(t.path / "earlier release.zip");

    for (const char* archive : {"this release.zip", "earlier release.zip"}) {
      SCOPED_TRACE(archive);
      const fs::path userdata = t.path / (std::string("into ") + archive);
      ASSERT_TRUE(ImportSaveFiles({t.path / archive}, userdata, message)) << message;
      // All files come back: no doc folder, phone folder or hidden game-data folder in the saves
      // makes the import restore only part of them.
      EXPECT_EQ(message, "Imported " + std::to_string(c.saves.size()) + " save file(s).");
      EXPECT_EQ(SnapshotFiles(userdata / "doc"), c.restored);
    }
  }
}

// The export writes every save under its own name, and its import takes each
// back byte for byte: ".." inside a name, ":" and "\\" are a save's own.
TEST(SaveFiles, AnExportComesBackByteForByteWhateverItsSavesAreNamed) {
  TempFolder t;
  WriteBytes(t.path / "u" / "doc" / "character.2.dat", RandomLike(3000, 5));
  for (const char* save : {"garage..old.dat", "replays/race..1.dat", "replays/race 12:30.dat", "back\\slash.dat"}) {
    // Each of these saves holds its own name as its bytes. On Linux, "back\\slash.dat" is one name
    // holding a backslash.
    t.Put(std::string("u/doc/") + save, save);
  }
  const std::vector<std::string> saves = Snapshot(t.path / "u" / "doc");
  std::string message;
  ASSERT_TRUE(ExportSaveBackupZip(t.path / "u", t.path / "saves.zip", message)) << message;
  ASSERT_TRUE(ImportSaveFiles({t.path / "saves.zip"}, t.path / "back", message)) << message;
  EXPECT_EQ(message, "Imported 5 save file(s).");
  // Snapshot compares the bytes, so this checks the round trip byte for byte, under every name.
  EXPECT_EQ(Snapshot(t.path / "back" / "doc"), saves);
}

// Every entry a restore would write is checked before anything changes; one
// that fails keeps the whole archive out, and the message names the archive,
// the entry and what is wrong in words a person knows.
TEST(SaveFiles, AnArchiveIsRestoredOnlyWhenEveryEntryItWritesIsWhole) {
  const std::string main = "the archive's main save";
  const std::string garage = "the archive's garage";
  // A stored main save and a garage (before it when `garageFirst`), then
  // `damage` on the bytes.
  const auto built = [&](const std::function<void(ZipBuilder&)>& adjust,
                         const std::function<void(const ZipBuilder&, std::vector<uint8_t>&)>& damage,
                         bool garageFirst = false) {
    return [=](const fs::path& zip) {
      ZipBuilder z;
      // When garageFirst is set, the garage comes first, so the main save becomes entry 1.
      if (garageFirst) z.AddDeflated("garage.dat", garage);
      z.AddStored("character.2.dat", main);
      if (!garageFirst) z.AddDeflated("garage.dat", garage);
      // adjust changes entries before the bytes are laid out; damage then works on the finished
      // bytes.
      adjust(z);
      std::vector<uint8_t> bytes = z.Build();
      damage(z, bytes);
      WriteBytes(zip, bytes);
      return true;
    };
  };
  // keep changes no entry and intact damages no byte, for rows that need only the other half.
  const auto keep = [](ZipBuilder&) {};
  const auto intact = [](const ZipBuilder&, std::vector<uint8_t>&) {};
  // Both sizes of the main save (entry `at`), held only in ZIP64 fields, set
  // to `size`.
  const auto zip64Sizes = [&](uint64_t size, size_t at = 0) {
    // The main save's two sizes are moved into its ZIP64 extra field, and given the value `size`.
    return [=](ZipBuilder& z) { ZipBuilder::RecordSizesInZip64(z.entry(at), size); };
  };
  const auto encrypted = [](uint16_t method) {
    return [=](const ZipBuilder& z, std::vector<uint8_t>& a) {
      for (size_t i = 0; i < 2; ++i) {
        // ZIP offsets: a local header's general-purpose flags lie at +6 and its method at +8. A
        // central entry has the same fields at +8 and +10. The value 1 sets the encryption bit,
        // and it is set in both headers of both entries.
        PatchLe16(a, z.layout().local_headers[i] + 6, 1);
        PatchLe16(a, z.layout().central_entries[i] + 8, 1);
        PatchLe16(a, z.layout().local_headers[i] + 8, method);
        PatchLe16(a, z.layout().central_entries[i] + 10, method);
      }
    };
  };
  // The same two files, each holding its own bytes, zipped by a shell command run in their folder.
  const auto byTool = [](const std::string& command) {
    return [=](const fs::path& zip) {
      TempFolder in;
      in.Put("character.2.dat", "the archive's main save");
      in.Put("garage.dat", "the archive's garage");
      return RunProgram({"sh", "-c", "cd '" + in.path.string() + "' && " + command + " '" + zip.string() + "' ."}) == 0;
    };
  };
  const std::string password =
      "Zip archive saves.zip is password-protected, which the program does not read: unpack it with the tool that "
      "made it and import the files.";
  struct Case {
    const char* label;
    std::function<bool(const fs::path&)> make;
    std::string message;
  };
  const Case cases[] = {
      {"a byte of the main save changed after zipping",
       built(keep, [](const ZipBuilder& z, std::vector<uint8_t>& a) { a[z.layout().local_headers[0] + 30 + 15 + 4] ^= 1; }),
       "Zip archive saves.zip is damaged: character.2.dat does not match its checksum; nothing was imported."},
      {"the main save's sizes cut in both headers",
       built(keep,
             [&](const ZipBuilder& z, std::vector<uint8_t>& a) {
               // The local header keeps its compressed and uncompressed sizes at +18 and +22, and
               // the central entry keeps them at +20 and +24. Both shrink by 5 in each header, so
               // the reader takes 5 bytes too few.
               for (size_t at : {z.layout().local_headers[0] + 18, z.layout().central_entries[0] + 20}) {
                 PatchLe32(a, at, static_cast<uint32_t>(main.size() - 5));
                 PatchLe32(a, at + 4, static_cast<uint32_t>(main.size() - 5));
               }
             }),
       "Zip archive saves.zip is damaged: character.2.dat does not match its checksum; nothing was imported."},
      {"the main save's ZIP64 fields 5 bytes short", built(zip64Sizes(main.size() - 5), intact),
       "Zip archive saves.zip is damaged: character.2.dat does not match its checksum; nothing was imported."},
      {"the main save's ZIP64 fields past its data, into the directory",
       built(zip64Sizes(main.size() + 40, 1), intact, true),
       "Zip archive saves.zip is damaged: character.2.dat does not match its checksum; nothing was imported."},
      {"the garage's size recorded short, in both headers",
       built(keep,
             [&](const ZipBuilder& z, std::vector<uint8_t>& a) {
               // Only the uncompressed size of the deflated garage shrinks by 3, so inflating
               // gives more bytes than recorded.
               PatchLe32(a, z.layout().local_headers[1] + 22, static_cast<uint32_t>(garage.size() - 3));
               PatchLe32(a, z.layout().central_entries[1] + 24, static_cast<uint32_t>(garage.size() - 3));
             }),
       "Zip archive saves.zip is damaged: garage.dat is not the size the archive records; nothing was imported."},
      {"the main save's local header damaged",
       built(keep, [](const ZipBuilder& z, std::vector<uint8_t>& a) { a[z.layout().local_headers[0] + 1] = 'X'; }),
       "Zip archive saves.zip is damaged: the local header of character.2.dat is damaged; nothing was imported."},
      {"zipped with zip -P", byTool("zip -q -r -P secret"), password},
      {"stored by 7z with a password", built(keep, encrypted(0)), password},
      {"stored by 7z with AES", built(keep, encrypted(99)), password},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder t;
    t.Put("u/doc/character.2.dat", "held character.2.dat");
    t.Put("u/doc/garage.dat", "held garage.dat");
    // make returns false when the archive could not be written or the tool failed.
    ASSERT_TRUE(c.make(t.path / "saves.zip"));
    const std::vector<std::string> before = Snapshot(t.path / "u");
    std::string message;
    // Every row is refused, even where the damaged entry is the garage and the main save is whole.
    EXPECT_FALSE(ImportSaveFiles({t.path / "saves.zip"}, t.path / "u", message));
    EXPECT_EQ(message, c.message);
    // Nothing in u changed: no save was written and no backup folder was made.
    EXPECT_EQ(Snapshot(t.path / "u"), before);
  }
}

// The import takes back everything the export writes, past the 4,096 files
// it takes of any other archive; an archive without the export's mark stays
// held to those.
TEST(SaveFiles, AnExportOfMoreFilesThanOtherArchivesMayHoldComesBackWhole) {
  // /dev/shm is used when it exists, so that 5000 small files and their copies are written to
  // memory rather than disk.
  TempFolder t(fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path());
  constexpr int kReplays = 5000;
  t.Put("u/doc/character.2.dat", "character.2.dat");
  for (int i = 0; i < kReplays; ++i) t.Put("u/doc/replays/r" + std::to_string(i) + ".dat", std::to_string(i));
  const std::vector<std::string> saves = SnapshotFiles(t.path / "u" / "doc");
  ASSERT_EQ(saves.size(), kReplays + 1u);
  std::string message;
  ASSERT_TRUE(ExportSaveBackupZip(t.path / "u", t.path / "saves.zip", message)) << message;
  ASSERT_TRUE(ImportSaveFiles({t.path / "saves.zip"}, t.path / "back", message)) << message;
  // 5000 replays plus the main save: the export's mark takes it past the 4096-file limit.
  EXPECT_EQ(message, "Imported 5001 save file(s).");
  EXPECT_EQ(SnapshotFiles(t.path / "back" / "doc"), saves);

  ZipBuilder unmarked;
  unmarked.AddStored("character.2.dat", "character.2.dat");
  // The same 5001 entries built without the export's mark.
  for (int i = 0; i < kReplays; ++i) unmarked.AddStored("replays/r" + std::to_string(i) + ".dat", std::to_string(i));
  unmarked.WriteTo(t.path / "other.zip");
  EXPECT_FALSE(ImportSaveFiles({t.path / "other.zip"}, t.path / "other", message));
  EXPECT_EQ(message, "Zip archive other.zip holds too much to import (more than 512 MiB or 4096 files).");
  // The refusal comes before the import makes doc.
  EXPECT_FALSE(fs::exists(t.path / "other" / "doc"));
}

// A save file written under its own name is named in the report every time,
// and whether the main save changed is said plainly.
TEST(SaveFiles, TheReportNamesEverySaveWrittenUnderItsOwnName) {
  struct Case {
    const char* label;
    std::vector<std::string> held;   // in doc before
    std::vector<std::string> picks;  // chosen, in this order; "<doc>/" picks the file in doc
    std::string report;              // before the backup note; "<doc>" stands for the doc folder
  };
  // The rows differ in whether doc already held the name, how many picks there are, whether the
  // main save is among them, and whether the pick is doc's own file.
  const Case cases[] = {
      {"a name doc did not hold", {"character.2.dat"}, {"save monday.dat"},
       "Imported 1 save file(s). The game does not read <doc>/save monday.dat: it was written under its own name, "
       "not as the main save character.2.dat. The main save character.2.dat was not changed."},
      {"a name doc held", {"character.2.dat", "save monday.dat"}, {"save monday.dat"},
       "Imported 1 save file(s). Replaced <doc>/save monday.dat under its own name. The main save character.2.dat was "
       "not changed."},
      {"two names doc held", {"character.2.dat", "a.dat", "b.dat"}, {"a.dat", "b.dat"},
       "Imported 2 save file(s). Replaced <doc>/a.dat under its own name. Replaced <doc>/b.dat under its own name. The "
       "main save character.2.dat was not changed."},
      {"a name doc held, beside the main save", {"character.2.dat", "garage.dat"}, {"character.2.dat", "garage.dat"},
       "Imported 2 save file(s). Replaced <doc>/garage.dat under its own name."},
      {"the main save alone", {"character.2.dat"}, {"character.2.dat"}, "Imported 1 save file(s)."},
      {"a save picked from doc itself", {"character.2.dat", "garage.dat"}, {"<doc>/garage.dat"},
       "Imported 1 save file(s). The main save character.2.dat was not changed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder t;
    const fs::path doc = t.path / "u" / "doc";
    for (const std::string& name : c.held) t.Put("u/doc/" + name, "old " + name);
    std::vector<fs::path> picks;
    for (const std::string& name : c.picks) {
      // substr(6) drops the six characters of "<doc>/", so that pick is the file already in doc.
      picks.push_back(name.rfind("<doc>/", 0) == 0 ? doc / name.substr(6) : t.Put("picked/" + name, "new " + name));
    }
    std::string message;
    ASSERT_TRUE(ImportSaveFiles(picks, t.path / "u", message)) << message;
    std::string report = c.report;
    for (size_t at = report.find("<doc>"); at != std::string::npos; at = report.find("<doc>", at)) {
      // The doc path replaces "<doc>" in the report. The search then resumes at the same place.
      report.replace(at, 5, doc.string());
    }
    const std::vector<std::string> backups = BackupFolders(t.path / "u");
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(message, report + " Backup saved to " + backups[0] + ".");
    // The main save's bytes are new only when a pick is literally named "character.2.dat". A
    // "<doc>/" pick never matches, since it keeps its prefix in this list.
    EXPECT_EQ(TempFolder::Read(doc / "character.2.dat"),
              std::count(c.picks.begin(), c.picks.end(), "character.2.dat") ? "new character.2.dat"
                                                                             : "old character.2.dat");
  }
}

// How a row of EveryShapeOfArchiveRestoresTheFolderOfItsMainSave makes its
// archive.
enum class Made {
  kBuilt,     // by ZipBuilder, the entries deflated, then `many`
  kExported,  // the entries as saves below doc, zipped by ExportSaveBackupZip
  kCut,       // as kBuilt, the signature of its middle directory entry broken
  kPython,    // by Python's zipfile: 65,530 files of `many`, then the entries
};

// Writes `zip` as `made` says; false when it could not.
bool MakeArchive(Made made, const std::vector<std::string>& entries, const std::string& many, TempFolder& t,
                 const fs::path& zip) {
  // The saves go into from/doc, each holding its own name, and the real export zips them.
  if (made == Made::kExported) {
    for (const std::string& save : entries) t.Put("from/doc/" + save, save);
    std::string message;
    return ExportSaveBackupZip(t.path / "from", zip, message);
  }
  if (made == Made::kPython) {
    // Python's zipfile writes every entry; 65,530 game files plus the saves passes 65,535 entries.
    // With the 11 saves of the row that uses it, the total is 65,541, as its message says.
    std::vector<std::string> command = {
        "python3", "-c",
        // Written in memory first: the same archive, without a write to the
        // disk for each of its 65,530 entries.
        "import io, sys, zipfile\n"
        "buffer = io.BytesIO()\n"
        "with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED) as z:\n"
        "  for i in range(65530): z.writestr(sys.argv[2] + str(i) + '.bin', 'g')\n"
        "  for name in sys.argv[3:]: z.writestr(name, name)\n"
        "open(sys.argv[1], 'wb').write(buffer.getvalue())\n",
        zip.string(), many};
    // The saves' names follow as further arguments and become sys.argv[3:].
    command.insert(command.end(), entries.begin(), entries.end());
    return RunProgram(command) == 0;
  }
  ZipBuilder z;
  for (const std::string& entry : entries) z.AddDeflated(entry, entry);
  // When `many` is set, 4200 stored game-data files follow the saves.
  for (int i = 0; !many.empty() && i < 4200; ++i) z.AddStored(many + std::to_string(i) + ".bin", "g");
  std::vector<uint8_t> archive = z.Build();
  // The middle entry is entries.size()/2. With 5 entries that is index 2, the third entry, which
  // the expected message calls "entry 3".
  if (made == Made::kCut) archive[z.layout().central_entries[entries.size() / 2]] = 'X';
  ZipBuilder::WriteFile(zip, archive);
  return true;
}

// This program's export, marked by its comment, and saves zipped from
// inside (files of their own at the top, no game data) come back as they
// lie. Otherwise, whatever was zipped around the saves, the folder of the
// archive's shallowest main save is restored as it lies there and nothing
// outside it is; an archive without a main save keeps the rule of earlier
// releases. An archive whose directory cannot be read whole is refused.
// Each archive is imported onto saves that hold a main save and a garage.
TEST(SaveFiles, EveryShapeOfArchiveRestoresTheFolderOfItsMainSave) {
  struct Case {
    const char* label;
    std::vector<std::string> entries;  // in this order, each holding its own name
    std::string many;                  // a folder given 4,200 files of game data
    Made made;
    std::vector<std::string> doc;  // SnapshotFiles of doc afterwards
    std::string report;            // before the backup note; when refused, the whole message
  };
  const std::vector<std::string> ownSaves = {"garage.dat", "profile.dat", "cars/c.dat", "replays/character.2.dat",
                                             "replays/r.dat"};
  // The main save stays the held one, since the archive's only main save is in replays/.
  const std::vector<std::string> ownSavesRestored = {
      "cars/c.dat=cars/c.dat", "character.2.dat=held character.2.dat", "garage.dat=garage.dat",
      "profile.dat=profile.dat", "replays/character.2.dat=replays/character.2.dat", "replays/r.dat=replays/r.dat"};
  // A main save both at the top and in doc/: the export brings back both as they lie.
  const std::vector<std::string> fault1 = {"character.2.dat", "garage.dat", "doc/character.2.dat", "doc/garage.dat",
                                           "replays/r.dat"};
  const std::vector<std::string> fault1Restored = {
      "character.2.dat=character.2.dat", "doc/character.2.dat=doc/character.2.dat", "doc/garage.dat=doc/garage.dat",
      "garage.dat=garage.dat", "replays/r.dat=replays/r.dat"};
  const std::vector<std::string> heldOnly = {"character.2.dat=held character.2.dat", "garage.dat=held garage.dat"};
  // What the report says of an archive whose one main save lay in `folder`.
  const auto oldMainIn = [](const std::string& folder) {
    return " saves.zip holds the main save character.2.dat only in " + folder + " (now <doc>/" + folder +
           "character.2.dat), which the game does not read: to restore it as the main save, zip that folder alone "
           "and import that archive. The main save character.2.dat was not changed.";
  };
  // Counts traced from the first row: _proc/, apk/, cache/ and state.bin each leave one entry out,
  // and apk/res/ adds 4200 game files, for 4204 in all. The listed places are sorted and at most
  // five are named.
  const Case cases[] = {
      {"a user folder zipped from inside by the shell's *, which leaves out .depot",
       {"_proc/cpuinfo", "apk/res/a.png", "cache/c.tmp", "doc/character.2.dat", "doc/garage.dat", "state.bin"},
       "apk/res/",
       Made::kBuilt,
       {"character.2.dat=doc/character.2.dat", "garage.dat=doc/garage.dat"},
       "Imported 2 save file(s). Restored the saves of doc/ in saves.zip; left out 4204 archive entries outside it: "
       "_proc/, apk/, cache/ and state.bin."},
      {"a phone's files folder zipped from inside without its .depot",
       {"apk/res/a.png", "doc/character.2.dat", "doc/replays/r.dat"},
       "",
       Made::kBuilt,
       {"character.2.dat=doc/character.2.dat", "garage.dat=held garage.dat", "replays/r.dat=doc/replays/r.dat"},
       "Imported 2 save file(s). Restored the saves of doc/ in saves.zip; left out 1 archive entry outside it: apk/."},
      {"the doc folder zipped with a note",
       {"README.txt", "doc/character.2.dat", "doc/garage.dat"},
       "",
       Made::kBuilt,
       {"character.2.dat=doc/character.2.dat", "garage.dat=doc/garage.dat"},
       "Imported 2 save file(s). Restored the saves of doc/ in saves.zip; left out 1 archive entry outside it: "
       "README.txt."},
      {"the doc folder zipped with the settings file and a backup beside it",
       {"qxv_pc.ini", "doc_backup_20240101_000000/character.2.dat", "doc/character.2.dat"},
       "",
       Made::kBuilt,
       {"character.2.dat=doc/character.2.dat", "garage.dat=held garage.dat"},
       "Imported 1 save file(s). Restored the saves of doc/ in saves.zip; left out 2 archive entries outside it: "
       "doc_backup_20240101_000000/ and qxv_pc.ini."},
      {"the doc folder zipped with a note on a Mac",
       {"doc/character.2.dat", "doc/.DS_Store", "notes.txt", "__MACOSX/doc/._character.2.dat", "__MACOSX/._notes.txt"},
       "",
       Made::kBuilt,
       {"character.2.dat=doc/character.2.dat", "garage.dat=held garage.dat"},
       "Imported 1 save file(s). Restored the saves of doc/ in saves.zip; left out 3 archive entries outside it: "
       "__MACOSX/ and notes.txt. Left out 1 archive entry of saves.zip in .DS_Store (a Mac's file details), which "
       "are not saves."},
      {"saves zipped from inside by bsdtar, each name after ./",
       {"./", "./garage.dat", "./profile.dat", "./replays/", "./replays/character.2.dat"},
       "",
       Made::kBuilt,
       {"character.2.dat=held character.2.dat", "garage.dat=./garage.dat", "profile.dat=./profile.dat",
        "replays/character.2.dat=./replays/character.2.dat"},
       "Imported 3 save file(s)." + oldMainIn("replays/")},
      {"the saves' folder zipped from inside on a Mac, its main save at the top",
       {"character.2.dat", "garage.dat", ".DS_Store", "__MACOSX/._character.2.dat", "cars/.DS_Store"},
       "",
       Made::kBuilt,
       {"character.2.dat=character.2.dat", "garage.dat=garage.dat"},
       "Imported 2 save file(s). Left out 3 archive entries of saves.zip in .DS_Store and __MACOSX/ (a Mac's file "
       "details), which are not saves."},
      {"two dated backups zipped with a note",
       {"README.txt", "2023-01/character.2.dat", "2024-05/character.2.dat"},
       "",
       Made::kBuilt,
       {"2023-01/character.2.dat=2023-01/character.2.dat", "2024-05/character.2.dat=2024-05/character.2.dat",
        "README.txt=README.txt", "character.2.dat=held character.2.dat", "garage.dat=held garage.dat"},
       "Imported 3 save file(s). saves.zip holds the main save character.2.dat only in 2023-01/ (now "
       "<doc>/2023-01/character.2.dat) and 2024-05/ (now <doc>/2024-05/character.2.dat), which the game does not "
       "read: to restore one as the main save, zip its folder alone and import that archive. The main save "
       "character.2.dat was not changed."},
      {"saves zipped from inside with an old main save in doc",
       {"garage.dat", "profile.dat", "doc/character.2.dat", "doc/r.dat"},
       "",
       Made::kBuilt,
       {"character.2.dat=doc/character.2.dat", "garage.dat=held garage.dat", "r.dat=doc/r.dat"},
       "Imported 2 save file(s). Restored the saves of doc/ in saves.zip; left out 2 archive entries outside it: "
       "garage.dat and profile.dat."},
      {"this program's export of saves holding a doc folder", fault1, "", Made::kExported, fault1Restored,
       "Imported 5 save file(s)."},
      {"an export with its top-level entries first", fault1, "", Made::kBuilt, fault1Restored,
       "Imported 5 save file(s)."},
      {"an export with its doc folder first",
       {"doc/character.2.dat", "doc/garage.dat", "replays/r.dat", "character.2.dat", "garage.dat"},
       "",
       Made::kBuilt,
       fault1Restored,
       "Imported 5 save file(s)."},
      {"a zipped doc folder",
       {"doc/character.2.dat", "doc/replays/r.dat"},
       "",
       Made::kBuilt,
       {"character.2.dat=doc/character.2.dat", "garage.dat=held garage.dat", "replays/r.dat=doc/replays/r.dat"},
       "Imported 2 save file(s)."},
      {"a zipped user folder",
       {"userdata/doc/character.2.dat", "userdata/doc/replays/r.dat", "userdata/.depot/p.bin",
        "userdata/.depot/q/q.bin"},
       "",
       Made::kBuilt,
       {"character.2.dat=userdata/doc/character.2.dat", "garage.dat=held garage.dat",
        "replays/r.dat=userdata/doc/replays/r.dat"},
       "Imported 2 save file(s). Restored the saves of userdata/doc/ in saves.zip; left out 2 archive entries outside "
       "it: userdata/.depot/."},
      {"a zipped user folder with backups beside doc",
       {"userdata/doc_backup_20240101_000000/character.2.dat", "userdata/doc_backup_20240101_000000/garage.dat",
        "userdata/doc/character.2.dat", "userdata/doc/garage.dat",
        "userdata/doc_backup_20240202_000000/character.2.dat", "userdata/.depot/p.bin"},
       "",
       Made::kBuilt,
       {"character.2.dat=userdata/doc/character.2.dat", "garage.dat=userdata/doc/garage.dat"},
       "Imported 2 save file(s). Restored the saves of userdata/doc/ in saves.zip; left out 4 archive entries outside "
       "it: userdata/.depot/, userdata/doc_backup_20240101_000000/ and userdata/doc_backup_20240202_000000/."},
      {"a zipped user folder beside seven other folders",
       {"userdata/doc/character.2.dat", "userdata/a/x", "userdata/b/x", "userdata/c/x", "userdata/d/x", "userdata/e/x",
        "userdata/f/x", "userdata/g/x", "userdata/g/y"},
       "",
       Made::kBuilt,
       {"character.2.dat=userdata/doc/character.2.dat", "garage.dat=held garage.dat"},
       "Imported 1 save file(s). Restored the saves of userdata/doc/ in saves.zip; left out 8 archive entries outside "
       "it: userdata/a/, userdata/b/, userdata/c/, userdata/d/, userdata/e/ and 2 more."},
      {"a user folder zipped in its program's folder",
       {"Halcyra/userdata/doc/character.2.dat", "Halcyra/userdata/.depot/p.bin", "Halcyra/game/lib.so"},
       "",
       Made::kBuilt,
       {"character.2.dat=Halcyra/userdata/doc/character.2.dat", "garage.dat=held garage.dat"},
       "Imported 1 save file(s). Restored the saves of Halcyra/userdata/doc/ in saves.zip; left out 2 archive entries "
       "outside it: Halcyra/game/ and Halcyra/userdata/.depot/."},
      {"a zipped folder holding a doc folder",
       {"Zentoro backup/doc/character.2.dat", "Zentoro backup/doc/cars/c.dat", "Zentoro backup/notes.txt"},
       "",
       Made::kBuilt,
       {"cars/c.dat=Zentoro backup/doc/cars/c.dat", "character.2.dat=Zentoro backup/doc/character.2.dat",
        "garage.dat=held garage.dat"},
       "Imported 2 save file(s). Restored the saves of Zentoro backup/doc/ in saves.zip; left out 1 archive entry "
       "outside it: Zentoro backup/notes.txt."},
      {"a zipped folder holding an export",
       {"Zentoro backup/character.2.dat", "Zentoro backup/cars/c.dat"},
       "",
       Made::kBuilt,
       {"cars/c.dat=Zentoro backup/cars/c.dat", "character.2.dat=Zentoro backup/character.2.dat",
        "garage.dat=held garage.dat"},
       "Imported 2 save file(s)."},
      {"a phone's package folder",
       {"com.qo.games.qv_row/files/doc/character.2.dat", "com.qo.games.qv_row/files/doc/garage.dat",
        "com.qo.games.qv_row/files/.depot/p.bin"},
       "",
       Made::kBuilt,
       {"character.2.dat=com.qo.games.qv_row/files/doc/character.2.dat",
        "garage.dat=com.qo.games.qv_row/files/doc/garage.dat"},
       "Imported 2 save file(s). Restored the saves of com.qo.games.qv_row/files/doc/ in saves.zip; left out 1 "
       "archive entry outside it: com.qo.games.qv_row/files/.depot/."},
      {"a phone's files folder zipped from outside, with its game data",
       {"files/doc/character.2.dat", "files/doc/replays/r.dat"},
       "files/.depot/",
       Made::kBuilt,
       {"character.2.dat=files/doc/character.2.dat", "garage.dat=held garage.dat",
        "replays/r.dat=files/doc/replays/r.dat"},
       "Imported 2 save file(s). Restored the saves of files/doc/ in saves.zip; left out 4200 archive entries outside "
       "it: files/.depot/."},
      {"a phone's files folder zipped from inside, with its game data",
       {"doc/character.2.dat", "doc/garage.dat", "cache/c.tmp"},
       ".depot/",
       Made::kBuilt,
       {"character.2.dat=doc/character.2.dat", "garage.dat=doc/garage.dat"},
       "Imported 2 save file(s). Restored the saves of doc/ in saves.zip; left out 4201 archive entries outside it: "
       ".depot/ and cache/."},
      {"a phone's files folder zipped with its cache on a Mac",
       {"files/doc/character.2.dat", "__MACOSX/files/doc/._character.2.dat", "cache/c.tmp", "files/.depot/p.bin"},
       "",
       Made::kBuilt,
       {"character.2.dat=files/doc/character.2.dat", "garage.dat=held garage.dat"},
       "Imported 1 save file(s). Restored the saves of files/doc/ in saves.zip; left out 3 archive entries outside it: "
       "__MACOSX/, cache/ and files/.depot/."},
      {"no main save: a doc folder at the top",
       {"doc/garage.dat", "doc/cars/c.dat", "doc/../evil.dat", "C:/x.dat"},
       "",
       Made::kBuilt,
       {"C:/x.dat=C:/x.dat", "cars/c.dat=doc/cars/c.dat", "character.2.dat=held character.2.dat",
        "garage.dat=doc/garage.dat"},
       "Imported 3 save file(s). Left out 1 archive entry of saves.zip whose name leads out of the saves' folder: "
       "doc/../evil.dat. The main save character.2.dat was not changed."},
      {"no main save: a phone's files folder",
       {"files/doc/garage.dat", "files/.depot/p.bin", "y.dat", "doc/x.dat", "files/../evil.dat"},
       "",
       Made::kBuilt,
       {"character.2.dat=held character.2.dat", "garage.dat=files/doc/garage.dat", "x.dat=doc/x.dat", "y.dat=y.dat"},
       "Imported 3 save file(s). Left out 1 archive entry of saves.zip whose name leads out of the saves' folder: "
       "files/../evil.dat. Left out 1 archive entry outside its doc folder (game data, caches), which are not saves. "
       "The main save character.2.dat was not changed."},
      {"no main save: folders whose names end in files",
       {"myfiles/doc/garage.dat", "profiles/doc/p.dat", "myfiles/.depot/p.bin"},
       "",
       Made::kBuilt,
       {"character.2.dat=held character.2.dat", "garage.dat=held garage.dat",
        "myfiles/.depot/p.bin=myfiles/.depot/p.bin", "myfiles/doc/garage.dat=myfiles/doc/garage.dat",
        "profiles/doc/p.dat=profiles/doc/p.dat"},
       "Imported 3 save file(s). The main save character.2.dat was not changed."},
      {"main saves in two folders at one depth",
       {"monday/character.2.dat", "monday/garage.dat", "tuesday/character.2.dat"},
       "",
       Made::kBuilt,
       heldOnly,
       "Zip archive saves.zip holds the main save character.2.dat in 2 folders, monday/ and tuesday/: zip the one to "
       "restore on its own."},
      {"main saves in two doc folders at one depth",
       {"phone/doc/character.2.dat", "tablet/doc/character.2.dat", "top/character.2.dat.old"},
       "",
       Made::kBuilt,
       heldOnly,
       "Zip archive saves.zip holds the main save character.2.dat in 2 folders, phone/doc/ and tablet/doc/: zip the "
       "one to restore on its own."},
      {"this program's export of saves with an old main save in replays", ownSaves, "", Made::kExported,
       ownSavesRestored, "Imported 5 save file(s)." + oldMainIn("replays/")},
      {"this program's export of saves with an old main save in doc",
       {"garage.dat", "profile.dat", "cars/c.dat", "doc/character.2.dat", "doc/r.dat"},
       "",
       Made::kExported,
       {"cars/c.dat=cars/c.dat", "character.2.dat=held character.2.dat", "doc/character.2.dat=doc/character.2.dat",
        "doc/r.dat=doc/r.dat", "garage.dat=garage.dat", "profile.dat=profile.dat"},
       "Imported 5 save file(s)." + oldMainIn("doc/")},
      {"this program's export of saves held in folders alone",
       {"replays/character.2.dat", "replays/r.dat", "cars/c.dat"},
       "",
       Made::kExported,
       {"cars/c.dat=cars/c.dat", "character.2.dat=held character.2.dat", "garage.dat=held garage.dat",
        "replays/character.2.dat=replays/character.2.dat", "replays/r.dat=replays/r.dat"},
       "Imported 3 save file(s)." + oldMainIn("replays/")},
      {"saves zipped from inside, an old main save in replays", ownSaves, "", Made::kBuilt, ownSavesRestored,
       "Imported 5 save file(s)." + oldMainIn("replays/")},
      {"saves zipped from inside, an old backup beside their garage",
       {"garage.dat", "backup 2023/character.2.dat", "backup 2023/garage.dat"},
       "",
       Made::kBuilt,
       {"backup 2023/character.2.dat=backup 2023/character.2.dat", "backup 2023/garage.dat=backup 2023/garage.dat",
        "character.2.dat=held character.2.dat", "garage.dat=garage.dat"},
       "Imported 3 save file(s)." + oldMainIn("backup 2023/")},
      {"saves zipped from inside on a Mac",
       {"garage.dat", "profile.dat", "replays/character.2.dat", "__MACOSX/._garage.dat",
        "__MACOSX/replays/._character.2.dat", ".DS_Store"},
       "",
       Made::kBuilt,
       {"character.2.dat=held character.2.dat", "garage.dat=garage.dat", "profile.dat=profile.dat",
        "replays/character.2.dat=replays/character.2.dat"},
       "Imported 3 save file(s). Left out 3 archive entries of saves.zip in .DS_Store and __MACOSX/ (a Mac's file "
       "details), which are not saves." +
           oldMainIn("replays/")},
      {"a zipped folder holding an export, zipped on a Mac",
       {".DS_Store", "Zentoro backup/character.2.dat", "Zentoro backup/cars/c.dat"},
       "",
       Made::kBuilt,
       {"cars/c.dat=Zentoro backup/cars/c.dat", "character.2.dat=Zentoro backup/character.2.dat",
        "garage.dat=held garage.dat"},
       "Imported 2 save file(s). Restored the saves of Zentoro backup/ in saves.zip; left out 1 archive entry "
       "outside it: .DS_Store."},
      {"a user folder's contents zipped from inside, with a loose game file",
       {"doc/character.2.dat", "doc/garage.dat", "game.ini", ".depot/p.bin"},
       "",
       Made::kBuilt,
       {"character.2.dat=doc/character.2.dat", "garage.dat=doc/garage.dat"},
       "Imported 2 save file(s). Restored the saves of doc/ in saves.zip; left out 2 archive entries outside it: "
       ".depot/ and game.ini."},
      {"a phone's files folder zipped from inside by Python, past 65,535 entries",
       {"doc/character.2.dat", "doc/replays/r0.dat", "doc/replays/r1.dat", "doc/replays/r2.dat", "doc/replays/r3.dat",
        "doc/replays/r4.dat", "doc/replays/r5.dat", "doc/replays/r6.dat", "doc/replays/r7.dat", "doc/replays/r8.dat",
        "doc/replays/r9.dat"},
       ".depot/",
       Made::kPython,
       heldOnly,
       "Zip archive saves.zip is a ZIP64 archive of 65,541 entries, more than the program reads (at most 65,535): zip "
       "the doc folder alone."},
      {"a phone's files folder whose directory is cut in the middle",
       {"doc/character.2.dat", "doc/garage.dat", "doc/replays/r1.dat", "doc/replays/r2.dat", "doc/replays/r3.dat"},
       "",
       Made::kCut,
       heldOnly,
       "Corrupt zip directory: saves.zip lists 5 entries, but entry 3 cannot be read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder t;
    const fs::path userdata = t.path / "u";
    t.Put("u/doc/character.2.dat", "held character.2.dat");
    t.Put("u/doc/garage.dat", "held garage.dat");
    const fs::path zip = t.path / "saves.zip";
    // MakeArchive returns false when its tool or export failed.
    ASSERT_TRUE(MakeArchive(c.made, c.entries, c.many, t, zip));
    std::string message;
    const std::vector<std::string> before = Snapshot(userdata);
    // A report that does not begin "Imported" is a refusal's whole message.
    const bool refused = c.report.rfind("Imported", 0) != 0;
    EXPECT_EQ(ImportSaveFiles({zip}, userdata, message), !refused) << message;
    // The doc path is turned into "<doc>" so the rows can be written without the temporary path.
    message = Replaced(message, (userdata / "doc").string(), "<doc>");
    EXPECT_EQ(SnapshotFiles(userdata / "doc"), c.doc);
    if (refused) {
      EXPECT_EQ(message, c.report);
      // A refused archive leaves all of u as it was: doc, and no backup.
      EXPECT_EQ(Snapshot(userdata), before);
      continue;
    }
    // A row that fails here still lets the later rows run.
    const std::vector<std::string> backups = BackupFolders(userdata);
    EXPECT_EQ(backups.size(), 1u);
    // When no backup was made, "(none)" keeps the EXPECT from indexing an empty list.
    EXPECT_EQ(message, c.report + " Backup saved to " + (backups.empty() ? "(none)" : backups[0]) + ".");
  }
}

// Archives as the tools people use make them, from a folder laid out as a
// user folder, a phone's files folder or the saves themselves: the shell's
// `*` leaves out hidden folders, `zip -D` empty ones, and bsdtar starts every
// name with "./". Each is imported onto saves holding a main save.
TEST(SaveFiles, ArchivesZippedByEachToolRestoreTheFolderPeopleMeant) {
  // A user folder as the game leaves it: "/" at the end makes an empty folder.
  const std::vector<std::string> userFolder = {".depot/",        "_proc/cpuinfo",     "apk/res/a.png",
                                               "cache/",         "doc/character.2.dat", "doc/replays/r.dat",
                                               "state.bin"};
  const std::vector<std::string> fromUserFolder = {"character.2.dat=doc/character.2.dat", "garage.dat=held garage.dat",
                                                   "replays/r.dat=doc/replays/r.dat"};
  const std::vector<std::string> ownSaves = {"garage.dat", "profile.dat", "replays/character.2.dat"};
  // An installation zipped whole: the program, its settings, the APK, game
  // data and played versions, each with its saves.
  const auto installation = [](const std::vector<std::string>& versions) {
    // The program, its settings file, an installer file, game data and a loose user folder, then
    // three files for each played version.
    std::vector<std::string> files = {"qxv_pc", "qxv_pc.ini", "QXV 14.0.1.apk", "game_data/files/.depot/p.bin",
                                      "userdata/_proc/cpuinfo"};
    for (const std::string& v : versions) {
      for (const char* file : {"/profile.ini", "/userdata/doc/character.2.dat", "/userdata/doc/garage.dat",
                               "/work_bins/lib/arm64-v8a/libZentoro.so"}) {
        files.push_back("versions/" + v + file);
      }
    }
    return files;
  };
  // Two versions each hold a main save at the same depth, so the archive is refused, listing both
  // folders.
  const std::vector<std::string> twoVersions = installation({"QXV-v14.0.1", "QXV-v14.0.2"});
  const std::string twoVersionsRefused =
      "Zip archive saves.zip holds the main save character.2.dat in 2 folders, versions/QXV-v14.0.1/userdata/doc/ "
      "and versions/QXV-v14.0.2/userdata/doc/: zip the one to restore on its own.";
  const std::vector<std::string> held = {"character.2.dat=held character.2.dat", "garage.dat=held garage.dat"};
  struct Case {
    const char* label;
    std::vector<std::string> files;  // laid out in in/, each holding its own name
    std::string command;             // run in in/, writes ../saves.zip
    std::vector<std::string> doc;    // SnapshotFiles of doc afterwards
    std::string report;              // before the backup note; when refused, the whole message
  };
  const Case cases[] = {
      {"a user folder zipped from inside by the shell's *", userFolder, "zip -q -r ../saves.zip *", fromUserFolder,
       "Imported 2 save file(s). Restored the saves of doc/ in saves.zip; left out 3 archive entries outside it: "
       "_proc/, apk/ and state.bin."},
      {"a user folder zipped from inside by zip -D, which drops the empty .depot", userFolder,
       "zip -q -r -D ../saves.zip .", fromUserFolder,
       "Imported 2 save file(s). Restored the saves of doc/ in saves.zip; left out 3 archive entries outside it: "
       "_proc/, apk/ and state.bin."},
      {"a user folder zipped from inside by bsdtar", userFolder, "bsdtar --format zip -cf ../saves.zip .",
       fromUserFolder,
       "Imported 2 save file(s). Restored the saves of doc/ in saves.zip; left out 3 archive entries outside it: "
       "_proc/, apk/ and state.bin."},
      {"the doc folder zipped with a note", {"doc/character.2.dat", "doc/replays/r.dat", "notes.txt"},
       "zip -q -r ../saves.zip doc notes.txt", fromUserFolder,
       "Imported 2 save file(s). Restored the saves of doc/ in saves.zip; left out 1 archive entry outside it: "
       "notes.txt."},
      {"saves zipped from inside by bsdtar", ownSaves, "bsdtar --format zip -cf ../saves.zip .",
       {"character.2.dat=held character.2.dat", "garage.dat=garage.dat", "profile.dat=profile.dat",
        "replays/character.2.dat=replays/character.2.dat"},
       "Imported 3 save file(s). saves.zip holds the main save character.2.dat only in replays/ (now "
       "<doc>/replays/character.2.dat), which the game does not read: to restore it as the main save, zip that "
       "folder alone and import that archive. The main save character.2.dat was not changed."},
      {"that folder zipped alone, as the report says", {"replays/character.2.dat", "replays/r.dat"},
       "zip -q -r ../saves.zip replays",
       {"character.2.dat=replays/character.2.dat", "garage.dat=held garage.dat", "r.dat=replays/r.dat"},
       "Imported 2 save file(s)."},
      {"an installation with two played versions zipped from inside", twoVersions, "zip -q -r ../saves.zip .", held,
       twoVersionsRefused},
      {"an installation with two played versions zipped by the shell's *", twoVersions, "zip -q -r ../saves.zip *",
       held, twoVersionsRefused},
      {"an installation with one played version", installation({"QXV-v14.0.2"}), "zip -q -r ../saves.zip .",
       {"character.2.dat=versions/QXV-v14.0.2/userdata/doc/character.2.dat",
        "garage.dat=versions/QXV-v14.0.2/userdata/doc/garage.dat"},
       "Imported 2 save file(s). Restored the saves of versions/QXV-v14.0.2/userdata/doc/ in saves.zip; left out 7 "
       "archive entries outside it: QXV 14.0.1.apk, game_data/, qxv_pc, qxv_pc.ini, userdata/ and 2 more."},
      {"an installation whose only main save lies in a backup of its saves",
       {"qxv_pc", "qxv_pc.ini", "game_data/files/.depot/p.bin", "userdata/doc_backup_20240101_000000/character.2.dat",
        "userdata/doc_backup_20240101_000000/garage.dat"},
       "zip -q -r ../saves.zip .",
       {"character.2.dat=userdata/doc_backup_20240101_000000/character.2.dat",
        "garage.dat=userdata/doc_backup_20240101_000000/garage.dat"},
       "Imported 2 save file(s). Restored the saves of userdata/doc_backup_20240101_000000/ in saves.zip; left out 3 "
       "archive entries outside it: game_data/, qxv_pc and qxv_pc.ini."},
      {"saves zipped from inside by a Mac's tar, its file details beside each file",
       {"character.2.dat", "._character.2.dat", "garage.dat", "._garage.dat", "replays/r1.dat", "replays/._r1.dat",
        "._replays"},
       "bsdtar --format zip -cf ../saves.zip .",
       {"character.2.dat=character.2.dat", "garage.dat=garage.dat", "replays/r1.dat=replays/r1.dat"},
       "Imported 3 save file(s). Left out 4 archive entries of saves.zip in ._ files (a Mac's file details), which "
       "are not saves."},
      {"a doc folder zipped by a Mac's tar",
       {"doc/character.2.dat", "doc/._character.2.dat", "doc/garage.dat", "doc/._garage.dat", "doc/._lone.dat"},
       "bsdtar --format zip -cf ../saves.zip doc",
       {"._lone.dat=doc/._lone.dat", "character.2.dat=doc/character.2.dat", "garage.dat=doc/garage.dat"},
       "Imported 3 save file(s). Left out 2 archive entries of saves.zip in ._ files (a Mac's file details), which "
       "are not saves."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder t;
    for (const std::string& file : c.files) {
      // A name ending in "/" becomes an empty folder. Anything else becomes a file holding its own
      // name.
      if (file.back() == '/') {
        fs::create_directories(t.path / "in" / file);
      } else {
        t.Put("in/" + file, file);
      }
    }
    // The command runs from in/ and writes saves.zip beside it. A missing tool fails this ASSERT.
    ASSERT_EQ(RunProgram({"sh", "-c", "cd '" + (t.path / "in").string() + "' && " + c.command}), 0) << c.command;
    const fs::path userdata = t.path / "u";
    // The held saves are written after zipping, so they never end up in the archive.
    t.Put("u/doc/character.2.dat", "held character.2.dat");
    t.Put("u/doc/garage.dat", "held garage.dat");
    std::string message;
    const std::vector<std::string> before = Snapshot(userdata);
    const bool refused = c.report.rfind("Imported", 0) != 0;
    EXPECT_EQ(ImportSaveFiles({t.path / "saves.zip"}, userdata, message), !refused) << message;
    EXPECT_EQ(SnapshotFiles(userdata / "doc"), c.doc);
    if (refused) {
      EXPECT_EQ(message, c.report);
      EXPECT_EQ(Snapshot(userdata), before);
      continue;
    }
    const std::vector<std::string> backups = BackupFolders(userdata);
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(Replaced(message, (userdata / "doc").string(), "<doc>"),
              c.report + " Backup saved to " + backups[0] + ".");
  }
}

TEST(SaveFiles, UndoOnAFullDiskNeedsNoNewSpace) {
  // 256 KiB: a.dat replaced, n.dat added, c.dat last; the disk fills
  // during the import, and putting a.dat back must not need room.
  TempFolder t;
  fs::path userdata = t.path / "u";
  fs::create_directories(userdata);
  // Kept outside the small mount, so the test can write a.dat's old bytes after mounting.
  const std::vector<uint8_t> oldA = RandomLike(40 * 1024, 11);
  WriteBytes(t.path / "pick" / "a.dat", RandomLike(40 * 1024, 12));
  WriteBytes(t.path / "pick" / "n.dat", RandomLike(150 * 1024, 13));
  WriteBytes(t.path / "pick" / "c.dat", RandomLike(40 * 1024, 14));
  std::vector<fs::path> picks = {t.path / "pick" / "a.dat", t.path / "pick" / "n.dat", t.path / "pick" / "c.dat"};
  std::string outcome = fault_injection::RunInChild([&] {
    // In the child, a 256 KiB file system is mounted over userdata. A non-empty result is a skip
    // reason handed back.
    std::string skip = fault_injection::MountSmallFileSystem(userdata, "256k");
    if (!skip.empty()) return skip;
    WriteBytes(userdata / "doc" / "a.dat", oldA);
    // Taken once the old a.dat lies on the small file system, so this is the doc the undo must
    // restore.
    std::vector<std::string> before = Snapshot(userdata / "doc");
    std::string message;
    bool ok = ImportSaveFiles(picks, userdata, message);
    std::vector<std::string> backups = BackupFolders(userdata);
    if (backups.size() != 1) return "backups: " + std::to_string(backups.size());
    fs::path backup = userdata / backups[0];
    // The backup's path holds the time, so it becomes "<backup>" before comparing.
    message.replace(message.find(backup.string()), backup.string().size(), "<backup>");
    // Result, message, both verdicts and any stray names are joined into one string, so the parent
    // checks them all at once.
    return fault_injection::Outcome(ok, message) + "\n" +
           (Snapshot(userdata / "doc") == before ? "doc as before" : "doc changed") + "\n" +
           (Snapshot(backup) == before ? "backup whole" : "backup differs") + "\n" + Joined(StrayEntries(userdata));
  });
  if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
  // The copy of n.dat fails with ENOSPC after a.dat was replaced, yet doc comes back whole, the
  // backup is complete and nothing stray is left.
  EXPECT_EQ(outcome, fault_injection::Outcome(false,
                                              "Failed copying n.dat: No space left on device. The import was undone; "
                                              "the backup is in <backup>.") +
                         "\ndoc as before\nbackup whole\n");
}

TEST(SaveFiles, UndoPutsBackTheBytesALinkToAFolderInDocLedTo) {
  TempFolder t;
  fs::path userdata = t.path / "u";
  t.Put("u/doc/sub/a.dat", "old a");
  t.Put("u/doc/character.2.dat", "old main");
  // link leads to doc/sub, so the archive's "link/a.dat" writes sub/a.dat through it.
  fs::create_directory_symlink(userdata / "doc" / "sub", userdata / "doc" / "link");
  fs::create_directories(userdata / "doc" / "z.dat" / "inside");  // the last pick fails on this folder
  std::vector<std::string> before = Snapshot(userdata / "doc");
  ZipBuilder z;
  z.AddStored("link/a.dat", std::string("new a"));
  z.AddStored("character.2.dat", std::string("new main"));
  z.WriteTo(t.path / "backup.zip");
  fs::path last = t.Put("pick/z.dat", "new z");
  std::string message;
  // The archive's entries go in first, then z.dat fails on the folder that bears its name.
  EXPECT_FALSE(ImportSaveFiles({t.path / "backup.zip", last}, userdata, message));
  std::vector<std::string> backups = BackupFolders(userdata);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(message, "Failed copying z.dat: Is a directory. The import was undone; the backup is in " +
                         (userdata / backups[0]).string() + ".");
  // Undoing puts "old a" back in sub/a.dat, reached through the link, and restores the old main
  // save.
  EXPECT_EQ(Snapshot(userdata / "doc"), before);
  EXPECT_EQ(TempFolder::Read(userdata / backups[0] / "sub" / "a.dat"), "old a");
}

// The cases of an import cut short: the save folder before, the picks, and
// the folder after a finished import (empty for one that fails).
struct CutCase {
  // Names the row in failure traces.
  const char* label;
  // Makes the saves and picks under `root`, and returns the picks in the order they are imported.
  std::vector<fs::path> (*set_up)(const fs::path& root);
  // The Snapshot of doc after a finished import. It is empty when the import fails and is undone,
  // and then the saves from before are expected.
  std::vector<std::string> (*finished)(const fs::path& root);
};

// Saves, a link to one of doc's folders, and picks that replace, add in new
// folders and write through the link.
std::vector<fs::path> SavesAndALink(const fs::path& root) {
  fs::path doc = root / "u" / "doc";
  // Random bytes of different lengths for the two saves, so a wrong copy or a cut copy cannot
  // match them.
  WriteBytes(doc / "character.2.dat", RandomLike(3000, 21));
  WriteBytes(doc / "sub" / "x.dat", RandomLike(2000, 22));
  fs::create_directory_symlink(doc / "sub", doc / "link");
  ZipBuilder z;
  z.AddDeflated("character.2.dat", std::string("new main"));
  // Written through the link, this lands in sub/x.dat.
  z.AddStored("link/x.dat", std::string("new x"));
  // Two folders the import must make, and remove again on an undo.
  z.AddStored("new/deep/n.dat", std::string("new n"));
  fs::create_directories(root / "pick");
  z.WriteTo(root / "pick" / "backup.zip");
  // A loose pick after the archive, so the import has a second pick to fail on.
  std::ofstream(root / "pick" / "y.dat") << "new y";
  return {root / "pick" / "backup.zip", root / "pick" / "y.dat"};
}

std::vector<std::string> SavesAndALinkImported(const fs::path& root) {
  // The link stays a link with the same absolute text, while sub/x.dat holds the bytes written
  // through it.
  return {"character.2.dat=new main",
          "link -> " + (root / "u" / "doc" / "sub").string(),
          "new/",
          "new/deep/",
          "new/deep/n.dat=new n",
          "sub/",
          "sub/x.dat=new x",
          "y.dat=new y"};
}

const CutCase kCutCases[] = {
    {"saves replaced, added and written through a link", SavesAndALink, SavesAndALinkImported},
    {"into a save folder not made yet",
     [](const fs::path& root) {
       ZipBuilder z;
       z.AddStored("a.dat", std::string("a"));
       z.AddStored("d/b.dat", std::string("b"));
       fs::create_directories(root / "pick");
       z.WriteTo(root / "pick" / "backup.zip");
       return std::vector<fs::path>{root / "pick" / "backup.zip"};
     },
     [](const fs::path&) {
       // Into a doc that did not exist: a file at the top and one in a folder the import makes.
       return std::vector<std::string>{"a.dat=a", "d/", "d/b.dat=b"};
     }},
    {"failing at its last pick and undone",
     [](const fs::path& root) {
       std::vector<fs::path> picks = SavesAndALink(root);
       // A folder named y.dat with something inside, so the last pick fails and the whole import
       // is undone.
       fs::create_directories(root / "u" / "doc" / "y.dat" / "inside");
       return picks;
     },
     [](const fs::path&) { return std::vector<std::string>{}; }},
};

// What a child running RunImport hands back when the import ended, whatever
// its result.
const std::string kImportEnded = "import ended";

// The import's result and message are dropped. The kill tests look only at the files left behind.
std::string RunImport(const std::vector<fs::path>& picks, const fs::path& userdata) {
  std::string message;
  ImportSaveFiles(picks, userdata, message);
  return kImportEnded;
}

TEST(SaveFiles, AnImportKilledAtAnyStepEndsWhollyOldOrWhollyNew) {
  for (const CutCase& c : kCutCases) {
    size_t endedOld = 0;
    size_t endedNew = 0;
    // Each pass kills a fresh import before one more file step, until the import runs through.
    for (int step = 1;; ++step) {
      SCOPED_TRACE(testing::Message() << c.label << ", killed before step " << step);
      TempFolder t;
      fs::path userdata = t.path / "u";
      std::vector<fs::path> picks = c.set_up(t.path);
      std::vector<std::string> before = Snapshot(userdata / "doc");
      std::vector<std::string> after = c.finished(t.path);
      // RunInChildKilledAtStep returns kKilled when the child was stopped at the step, or the
      // child's own result when it got to the end.
      std::string outcome = fault_injection::RunInChildKilledAtStep(step, [&] { return RunImport(picks, userdata); });
      if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
      std::string message;
      // Ending the cut import must succeed every time, whichever step it was stopped at.
      ASSERT_TRUE(FinishInterruptedSaveImport(userdata, message)) << message;
      std::vector<std::string> now = Snapshot(userdata / "doc");
      if (now == before) {
        ++endedOld;
      } else {
        // Anything other than the old saves must be the finished state, or, for a row that fails,
        // the old saves again.
        ASSERT_EQ(Joined(now), Joined(after.empty() ? before : after));
        ++endedNew;
      }
      // No journal, temporary file or other leftover beside doc.
      EXPECT_EQ(StrayEntries(userdata), std::vector<std::string>{});
      // The row that imports into a folder not made yet may leave no userdata at all.
      if (fs::exists(userdata)) {
        for (const std::string& backup : BackupFolders(userdata)) {
          EXPECT_EQ(Snapshot(userdata / backup), before) << backup;
        }
      }
      if (outcome != fault_injection::kKilled) {
        EXPECT_EQ(outcome, kImportEnded);
        // The run that ended on its own must leave the finished state, or, for a failing row, the
        // old one.
        EXPECT_EQ(now, after.empty() ? before : after);
        break;
      }
      // This bound stops a run that never ends; the rows here need far fewer steps.
      ASSERT_LT(step, 2000) << "the import never ends";
    }
    // Killed at the first step, each row ends wholly old, so at least one pass counts.
    EXPECT_GT(endedOld, 0u) << c.label;
    // finished({}) is called only to learn whether the row expects new saves at all. Only then
    // must some pass end wholly new.
    EXPECT_EQ(endedNew > 0, !c.finished({}).empty()) << c.label;
  }
}

bool IsRename(const fault_injection::FileStep& step) {
  // Any of the three rename calls, since a recorded step is named by the call that made it.
  return step.call == "rename" || step.call == "renameat" || step.call == "renameat2";
}

// `path` below `folder` (whole components), as a relative path.
bool Below(const std::string& path, const fs::path& folder, fs::path& relative) {
  // lexically_relative gives a path starting with ".." for one outside the folder. For the folder
  // itself it gives ".", which counts as below.
  relative = fs::path(path).lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

TEST(SaveFiles, TheBackupIsOnDiskBeforeTheFirstSaveIsReplaced) {
  TempFolder t;
  std::vector<fs::path> picks = SavesAndALink(t.path);
  // canonical, because the recorded steps are compared as text with paths built from this one.
  fs::path userdata = fs::canonical(t.path / "u");
  std::vector<fault_injection::FileStep> steps;
  std::string outcome = fault_injection::RunInChildRecordingSteps([&] { return RunImport(picks, userdata); }, steps);
  if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
  ASSERT_EQ(outcome, kImportEnded);
  std::vector<std::string> backups = BackupFolders(userdata);
  ASSERT_EQ(backups.size(), 1u);
  fs::path doc = userdata / "doc";
  size_t firstReplace = 0;
  fs::path relative;
  while (firstReplace < steps.size() &&
         !(IsRename(steps[firstReplace]) && Below(steps[firstReplace].paths[1], doc, relative))) {
    ++firstReplace;
  }
  ASSERT_LT(firstReplace, steps.size());
  // Flushed before that, under whatever name the backup had then: every
  // file and folder of the backup, and the folder that holds its name.
  std::set<std::string> flushed;
  bool named = false;
  bool holderFlushed = false;
  for (size_t i = 0; i < firstReplace; ++i) {
    const fault_injection::FileStep& step = steps[i];
    // The last path of a step is the one it makes or renames to. Once the backup's final name
    // appears, the flushes that follow are its own.
    if (step.paths.back() == (userdata / backups[0]).string()) {
      named = true;  // the backup's own name appears (made or renamed to)
      // Naming the backup afresh means userdata must be flushed again after that naming.
      holderFlushed = false;
    }
    if (step.call != "fsync" && step.call != "fdatasync") continue;
    // A flush of userdata after the name appeared makes the name itself durable.
    if (named && fs::path(step.paths[0]) == userdata) holderFlushed = true;
    if (!Below(step.paths[0], userdata, relative)) continue;
    // The first component must contain "doc_backup_". find rather than a prefix test also matches
    // a temporary name that holds it.
    if (relative.begin()->string().find("doc_backup_") == std::string::npos) continue;
    fs::path inside;
    for (auto it = std::next(relative.begin()); it != relative.end(); ++it) inside /= *it;
    // "." stands for the backup folder itself.
    flushed.insert(inside.empty() ? "." : inside.generic_string());
  }
  std::vector<std::string> expected = {"."};
  for (const std::string& entry : TreeListing(userdata / backups[0])) {
    // Links inside the backup are skipped: they are not expected among the files that must be
    // flushed.
    if (fs::is_symlink(userdata / backups[0] / entry)) continue;
    // Folder entries lose their trailing "/" to match the flushed paths.
    expected.push_back(entry.back() == '/' ? entry.substr(0, entry.size() - 1) : entry);
  }
  for (const std::string& entry : expected) EXPECT_EQ(flushed.count(entry), 1u) << entry;
  // Every file and folder of the backup, the backup itself, and userdata after the name must all
  // be flushed before doc changes.
  EXPECT_TRUE(holderFlushed);
}

// Runs `import` in a child and kills it right after its `saves`-th save
// below `doc` took its place: doc is then half imported.
std::string ImportCutAfterSaves(const std::function<std::string()>& import, const fs::path& doc, size_t saves) {
  size_t replaced = 0;
  return fault_injection::RunInChildWatchingSteps(import, [&](const fault_injection::FileStep& step) {
    fs::path relative;
    // Once `saves` renames into doc have happened, every later step is refused. The child is
    // killed right after the last rename counted.
    if (replaced == saves) return false;
    if (IsRename(step) && Below(step.paths[1], doc, relative)) ++replaced;
    return true;
  });
}

// Runs `import` in a child and kills it right after its second save below
// `doc` was replaced, when `cut`: doc is then half imported.
std::string ImportCutAfterTwoSaves(const std::function<std::string()>& import, const fs::path& doc, bool cut = true) {
  // static_cast<size_t>(-1) is the largest size_t, so with cut false no count reaches it and the
  // import runs through.
  return ImportCutAfterSaves(import, doc, cut ? 2 : static_cast<size_t>(-1));
}

std::string CutAfterTwoSaves(const std::vector<fs::path>& picks, const fs::path& userdata) {
  // The rename's destinations are compared with userdata/doc as given, so callers pass a canonical
  // userdata.
  return ImportCutAfterTwoSaves([&] { return RunImport(picks, userdata); }, userdata / "doc");
}

TEST(SaveFiles, TheNextImportOrExportEndsAnImportThatWasCutShort) {
  struct Case {
    const char* label;
    bool exporting;
  };
  const Case cases[] = {{"import", false}, {"export", true}};
  for (const Case& c : cases) {
    TempFolder t;
    std::vector<fs::path> picks = SavesAndALink(t.path);
    fs::path userdata = fs::canonical(t.path / "u");
    std::vector<std::string> before = Snapshot(userdata / "doc");
    std::string outcome = CutAfterTwoSaves(picks, userdata);
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
    // Two saves replaced and the child killed: doc now holds a mix, neither the old saves nor the
    // new.
    ASSERT_EQ(outcome, fault_injection::kKilled) << c.label;
    std::vector<std::string> mixed = Snapshot(userdata / "doc");
    ASSERT_NE(mixed, before) << c.label;
    ASSERT_NE(mixed, SavesAndALinkImported(t.path)) << c.label;

    std::string message;
    if (c.exporting) {
      // The export holds the saves before the import; the link to a folder
      // is not followed.
      fs::path zip = t.path / "export.zip";
      // The export first ends the cut import, so it zips the saves from before.
      ASSERT_TRUE(ExportSaveBackupZip(userdata, zip, message)) << message;
      ASSERT_TRUE(ImportSaveFiles({zip}, t.path / "other", message)) << message;
      std::vector<std::string> expected;
      for (const std::string& entry : before) {
        // The export does not follow the link to a folder, so the link's line is not expected in
        // the copy.
        if (entry.rfind("link", 0) != 0) expected.push_back(entry);
      }
      EXPECT_EQ(Snapshot(t.path / "other" / "doc"), expected) << c.label;
      EXPECT_EQ(Snapshot(userdata / "doc"), before) << c.label;
    } else {
      // The import also ends the cut import first, then adds z.dat to the saves from before.
      ASSERT_TRUE(ImportSaveFiles({t.Put("more/z.dat", "new z")}, userdata, message)) << message;
      std::vector<std::string> expected = before;
      expected.push_back("z.dat=new z");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(Snapshot(userdata / "doc"), expected) << c.label;
      std::vector<std::string> backups = BackupFolders(userdata);
      // The sort puts the cut import's backup first; backups[1] is this import's.
      ASSERT_EQ(backups.size(), 2u) << c.label;  // the cut import's, and this one's
      // z.dat is a name the game does not read, and the report says so.
      EXPECT_EQ(message, "Imported 1 save file(s). The game does not read " + (userdata / "doc" / "z.dat").string() +
                             ": it was written under its own name, not as the main save character.2.dat. The main "
                             "save character.2.dat was not changed. Backup saved to " +
                             backups[1] + ".");
      EXPECT_EQ(Snapshot(userdata / backups[1]), before) << c.label;
    }
    EXPECT_EQ(StrayEntries(userdata), std::vector<std::string>{}) << c.label;
  }
}

TEST(SaveFiles, WithoutHardLinksTheReplacedSavesAreKeptAsCopies) {
  // Hard links refused as FAT and some FUSE file systems refuse them.
  struct Case {
    const char* label;
    bool failing;
  };
  const Case cases[] = {{"finished", false}, {"undone", true}};
  for (const Case& c : cases) {
    TempFolder t;
    std::vector<fs::path> picks = SavesAndALink(t.path);
    fs::path userdata = t.path / "u";
    // In the undone row, a folder named y.dat makes the last pick fail.
    if (c.failing) fs::create_directories(userdata / "doc" / "y.dat" / "inside");
    std::vector<std::string> before = Snapshot(userdata / "doc");
    // The main save is set to 0600, so the copy kept aside must carry that mode back on an undo.
    fs::permissions(userdata / "doc" / "character.2.dat", fs::perms::owner_read | fs::perms::owner_write);
    std::string outcome = fault_injection::RunInChild([&] {
      // Hard links are refused with EPERM in the child, so saves replaced must be kept as copies.
      // A non-empty result is a skip reason.
      std::string skip = fault_injection::RefuseCalls({SYS_link, SYS_linkat}, EPERM);
      if (!skip.empty()) return skip;
      std::string message;
      bool ok = ImportSaveFiles(picks, userdata, message);
      // The tail from " Backup saved to" holds the time and is cut off. When it is absent, find
      // gives npos and the whole message is kept.
      return fault_injection::Outcome(ok, message.substr(0, message.find(" Backup saved to")));
    });
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
    std::vector<std::string> backups = BackupFolders(userdata);
    ASSERT_EQ(backups.size(), 1u) << c.label;
    if (c.failing) {
      EXPECT_EQ(outcome, fault_injection::Outcome(
                             false, "Failed copying y.dat: Is a directory. The import was undone; the backup is in " +
                                        (userdata / backups[0]).string() + "."));
      EXPECT_EQ(Snapshot(userdata / "doc"), before);
      struct stat st {};
      ASSERT_EQ(stat((userdata / "doc" / "character.2.dat").c_str(), &st), 0);
      // Only the permission bits are compared; 0600 is the mode set above, kept through the copy
      // and the undo.
      EXPECT_EQ(st.st_mode & 07777, 0600u);  // the copy kept aside keeps the save's mode
    } else {
      // y.dat is a name the game does not read, and the report says so.
      EXPECT_EQ(outcome, fault_injection::Outcome(true, "Imported 4 save file(s). The game does not read " +
                                                            (userdata / "doc" / "y.dat").string() +
                                                            ": it was written under its own name, not as the main "
                                                            "save character.2.dat."));
      // With copies instead of links, the finished import leaves the same tree, the link through
      // doc/sub included.
      EXPECT_EQ(Snapshot(userdata / "doc"), SavesAndALinkImported(t.path));
    }
    EXPECT_EQ(StrayEntries(userdata), std::vector<std::string>{}) << c.label;
  }
}

TEST(SaveFiles, WithoutHardLinksAKeptCopyTheDiskCannotHoldIsNeverPutBack) {
  // No hard links, and room for the backup but not for the copy kept aside:
  // the undo leaves the save as it was, not the part of it that fitted.
  TempFolder t;
  fs::path userdata = t.path / "u";
  fs::create_directories(userdata);
  // 100 KiB on a 256 KiB file system. The backup of it fits, but with hard links refused, a second
  // copy kept aside does not.
  const std::vector<uint8_t> oldA = RandomLike(100 * 1024, 21);
  WriteBytes(t.path / "pick" / "a.dat", RandomLike(10 * 1024, 22));
  std::string outcome = fault_injection::RunInChild([&] {
    std::string skip = fault_injection::MountSmallFileSystem(userdata, "256k");
    if (!skip.empty()) return skip;
    WriteBytes(userdata / "doc" / "a.dat", oldA);
    std::vector<std::string> before = Snapshot(userdata / "doc");
    // Links are refused only after the old save is written, so setting up does not depend on them.
    skip = fault_injection::RefuseCalls({SYS_link, SYS_linkat}, EPERM);
    if (!skip.empty()) return skip;
    std::string message;
    bool ok = ImportSaveFiles({t.path / "pick" / "a.dat"}, userdata, message);
    return std::string(ok ? "imported" : "refused") + "\n" +
           (Snapshot(userdata / "doc") == before ? "doc as before" : "doc changed") + "\n" +
           Joined(StrayEntries(userdata));
  });
  if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
  // The import is refused, doc holds the whole old a.dat rather than the part of a copy that
  // fitted, and nothing stray is left.
  EXPECT_EQ(outcome, "refused\ndoc as before\n");
}

TEST(SaveFiles, AnImportThatIsStillRunningIsNeverUndone) {
  TempFolder t;
  std::vector<fs::path> picks = SavesAndALink(t.path);
  fs::path userdata = fs::canonical(t.path / "u");
  std::vector<std::string> before = Snapshot(userdata / "doc");
  std::string outcome = CutAfterTwoSaves(picks, userdata);
  if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
  // The state the killed import left: two saves replaced.
  std::vector<std::string> running = Snapshot(userdata / "doc");
  ASSERT_NE(running, before);

  // Another process's import is running: it holds the lock on doc's folder.
  int fd = open(userdata.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const std::string busy =
      "Another save import into " + (userdata / "doc").string() + " is running; try again once it has ended.";
  std::string message;
  EXPECT_FALSE(ImportSaveFiles({t.Put("more/z.dat", "new z")}, userdata, message));
  // Import, export and the finish are each refused with the same message, and doc keeps the mixed
  // state the cut left.
  EXPECT_EQ(message, busy);
  EXPECT_FALSE(ExportSaveBackupZip(userdata, t.path / "export.zip", message));
  EXPECT_EQ(message, busy);
  EXPECT_FALSE(FinishInterruptedSaveImport(userdata, message));
  EXPECT_EQ(message, busy);
  EXPECT_EQ(Snapshot(userdata / "doc"), running);
  close(fd);

  // With the lock released, the finish undoes the cut import.
  ASSERT_TRUE(FinishInterruptedSaveImport(userdata, message)) << message;
  EXPECT_EQ(Snapshot(userdata / "doc"), before);
  EXPECT_EQ(StrayEntries(userdata), std::vector<std::string>{});
}

// The journal of an import into userdata/"doc".
fs::path JournalFile(const fs::path& userdata) { return userdata / ".doc_import"; }

// A save replaced, one added beside a save whose name begins its name, and
// one added in a folder the import makes, beside a save whose name begins
// the folder's.
std::vector<fs::path> ReplaceAndAdd(const fs::path& root) {
  // doc holds a.dat plus "n" and "su", which begin the names n.dat and sub. A journal that matched
  // names by prefix would take them for the import's.
  fs::create_directories(root / "u" / "doc");
  std::ofstream(root / "u" / "doc" / "a.dat") << "old a";
  std::ofstream(root / "u" / "doc" / "n") << "the user's n";
  std::ofstream(root / "u" / "doc" / "su") << "the user's su";
  ZipBuilder z;
  z.AddStored("n.dat", std::string("new n"));
  z.AddStored("sub/x.dat", std::string("new x"));
  fs::create_directories(root / "pick");
  z.WriteTo(root / "pick" / "backup.zip");
  std::ofstream(root / "pick" / "a.dat") << "new a";
  // The loose a.dat comes first, then the archive that adds n.dat and sub/x.dat.
  return {root / "pick" / "a.dat", root / "pick" / "backup.zip"};
}

// doc after ReplaceAndAdd's import finishes. n and su are untouched.
const std::vector<std::string> kReplacedAndAdded = {"a.dat=new a",        "n.dat=new n", "n=the user's n",
                                                    "su=the user's su", "sub/",        "sub/x.dat=new x"};

// Runs the import in a child and kills it right after its `last`-th write
// to the journal, before that write is flushed: a power cut there may tear
// what the write put down. `starts` gets where each journal write began.
std::string KillAfterJournalWrite(const std::vector<fs::path>& picks, const fs::path& userdata, size_t last,
                                  std::vector<uintmax_t>& starts) {
  const std::string journal = JournalFile(userdata).string();
  starts.clear();
  return fault_injection::RunInChildWatchingSteps(
      [&] { return RunImport(picks, userdata); },
      [&](const fault_injection::FileStep& step) {
        // After `last` journal writes, each further step is refused and the child is killed. With
        // last = static_cast<size_t>(-1), the count never gets there.
        if (starts.size() == last) return false;
        if (step.call == "write" && step.paths[0] == journal) {
          std::error_code ec;
          // The journal's size just before a write is where that write begins. The callback runs
          // before the step it is shown.
          starts.push_back(fs::file_size(journal, ec));
        }
        return true;
      });
}

// ReplaceAndAdd's import in a folder of its own, killed right after its
// `last`-th journal write.
struct CutImport {
  explicit CutImport(size_t last)
      : picks(ReplaceAndAdd(t.path)), userdata(fs::canonical(t.path / "u")), before(Snapshot(userdata / "doc")) {
    // On return, `starts` holds the offset of each journal write the import made before it was
    // killed.
    outcome = KillAfterJournalWrite(picks, userdata, last, starts);
  }
  // A skip reason from the child begins with kSkip.
  bool skipped() const { return outcome.rfind(fault_injection::kSkip, 0) == 0; }

  TempFolder t;
  std::vector<fs::path> picks;
  fs::path userdata;
  std::vector<std::string> before;
  std::vector<uintmax_t> starts;
  std::string outcome;
};

void WriteJournal(const fs::path& userdata, const std::string& bytes) {
  // The journal's earlier bytes are discarded first, so exactly `bytes` remain.
  std::ofstream(JournalFile(userdata), std::ios::binary | std::ios::trunc) << bytes;
}

void CopyTree(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  // Links are copied as links, so the copy keeps doc's link to a folder.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

// `whole` torn after `kept` bytes: cut short, or, where the file system
// kept the length but not the data, followed by zeros.
std::string Torn(const std::string& whole, size_t kept, bool zeroTail) {
  std::string torn = whole.substr(0, kept);
  // The zeros make up the rest of the whole length, as a file system that kept the new length but
  // not the data would show.
  if (zeroTail) torn.append(whole.size() - kept, '\0');
  return torn;
}

// Tears the last journal write at every byte of it, both ways, and finishes
// the import from each: what `expected` says for the number of bytes kept.
void FinishEachTear(const fs::path& userdata, const fs::path& copy, const std::string& whole, size_t begin,
                    const std::function<std::vector<std::string>(size_t, bool)>& expected, size_t& cases) {
  // kept runs from the last write's start to the journal's end.
  for (size_t kept = begin; kept <= whole.size(); ++kept) {
    for (bool zeroTail : {false, true}) {
      // Whole, with zeros after it, is the same bytes as plain whole, so that case is run once.
      if (kept == whole.size() && zeroTail) continue;
      SCOPED_TRACE(testing::Message() << kept - begin << " of " << whole.size() - begin << " bytes of the last write"
                                      << (zeroTail ? ", then zeros" : ""));
      // Each case starts from the same copy of the folder as the kill left it, since the finish
      // changes it.
      CopyTree(copy, userdata);
      WriteJournal(userdata, Torn(whole, kept, zeroTail));
      std::string message;
      ASSERT_TRUE(FinishInterruptedSaveImport(userdata, message)) << message;
      ASSERT_EQ(Joined(Snapshot(userdata / "doc")), Joined(expected(kept, zeroTail)));
      ASSERT_EQ(StrayEntries(userdata), std::vector<std::string>{});
      ++cases;
    }
  }
}

// How many times a whole import writes to its journal; the last is its finish.
size_t JournalWrites() {
  // No kill: the whole import runs. If it did not end on its own, 0 writes are reported.
  CutImport whole(static_cast<size_t>(-1));
  return whole.outcome == kImportEnded ? whole.starts.size() : 0;
}

TEST(SaveFiles, AJournalRecordTornAtAnyByteIsTakenAsNeverWritten) {
  const size_t writes = JournalWrites();
  size_t cases = 0;
  // Each pass kills after one more journal write, until a pass runs to the end.
  for (size_t last = 1;; ++last) {
    SCOPED_TRACE(testing::Message() << "killed after journal write " << last << " of " << writes);
    CutImport cut(last);
    if (cut.skipped()) GTEST_SKIP() << cut.outcome;
    if (cut.outcome != fault_injection::kKilled) {
      EXPECT_EQ(cut.outcome, kImportEnded);
      // The pass that ended had a limit one past the number of writes.
      EXPECT_EQ(last, writes + 1);
      break;
    }
    ASSERT_EQ(cut.starts.size(), last);
    ASSERT_LE(last, writes);
    const std::string whole = TempFolder::Read(JournalFile(cut.userdata));
    // The last write began before the journal's end, so it put down at least one byte.
    ASSERT_LT(cut.starts.back(), whole.size());
    CopyTree(cut.userdata, cut.t.path / "cut");
    // Torn, the last record's step never started. Whole, it was about to:
    // only the import's finish leaves the new saves.
    FinishEachTear(
        cut.userdata, cut.t.path / "cut", whole, cut.starts.back(),
        [&](size_t kept, bool) { return kept == whole.size() && last == writes ? kReplacedAndAdded : cut.before; },
        cases);
    // An ASSERT failure inside FinishEachTear returns only from that function, so the test stops
    // here.
    if (HasFatalFailure()) return;
  }
  // The import writes at least eight records, and each write gives more than ten torn cases.
  EXPECT_GE(writes, 8u);
  EXPECT_GT(cases, 10 * writes);
  RecordProperty("torn_journals", static_cast<int>(cases));
}

// A file system that keeps a file's new length but not its data reads a
// zero tail, which can run past the torn record to the end of its block.
TEST(SaveFiles, AZeroTailAfterTheJournalIsTakenAsNeverWritten) {
  struct Case {
    const char* label;
    // Counted from 1, as CutImport counts.
    size_t last;  // the journal write torn
    // static_cast<size_t>(-1) means the whole record and static_cast<size_t>(-2) means half of it.
    // Any other value is that many of its bytes.
    size_t kept;  // bytes of it that reached the disk
    size_t zeros;
  };
  const Case cases[] = {
      {"the fourth record whole, then a block of zeros", 4, static_cast<size_t>(-1), 4096},
      {"no byte of the fourth record, then a block of zeros", 4, 0, 4096},
      {"one byte of the fourth record, then zeros", 4, 1, 64},
      {"one byte of the fifth record, then a block of zeros", 5, 1, 4096},
      {"half the sixth record, then zeros", 6, static_cast<size_t>(-2), 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    CutImport cut(c.last);
    if (cut.skipped()) GTEST_SKIP() << cut.outcome;
    ASSERT_EQ(cut.outcome, fault_injection::kKilled);
    const std::string whole = TempFolder::Read(JournalFile(cut.userdata));
    size_t begin = cut.starts.back();
    // Traced: if the record begins at byte 100 and the journal is 140 bytes, the half row keeps
    // (100 + 140) / 2 = 120 bytes, and the "one byte" row keeps 101.
    size_t kept = c.kept == static_cast<size_t>(-1)   ? whole.size()
                  : c.kept == static_cast<size_t>(-2) ? (begin + whole.size()) / 2
                                                      : begin + c.kept;
    // The zeros come after `kept`, so even a whole fourth record is followed by a block of them.
    WriteJournal(cut.userdata, whole.substr(0, kept) + std::string(c.zeros, '\0'));
    std::string message;
    ASSERT_TRUE(FinishInterruptedSaveImport(cut.userdata, message)) << message;
    // Each case ends with the saves from before: none of these journals holds a whole finish
    // record.
    EXPECT_EQ(Snapshot(cut.userdata / "doc"), cut.before);
    EXPECT_EQ(StrayEntries(cut.userdata), std::vector<std::string>{});
  }
  // A journal made and never written to, but for its length.
  TempFolder t;
  ReplaceAndAdd(t.path);
  fs::path userdata = t.path / "u";
  const std::vector<std::string> before = Snapshot(userdata / "doc");
  // 512 zero bytes and no record.
  WriteJournal(userdata, std::string(512, '\0'));
  std::string message;
  ASSERT_TRUE(FinishInterruptedSaveImport(userdata, message)) << message;
  EXPECT_EQ(Snapshot(userdata / "doc"), before);
  EXPECT_EQ(StrayEntries(userdata), std::vector<std::string>{});
}

std::string DamagedJournalMessage(const fs::path& userdata, const std::string& backup) {
  fs::path journal = JournalFile(userdata);
  // With the backup's name unreadable, the message points to the newest doc_backup_ folder instead
  // of naming it.
  return "The journal of an earlier save import, " + journal.string() +
         ", is damaged, so that import can be neither completed nor undone; no save was changed. " +
         (backup.empty() ? "The saves from before it are in the newest folder in " + userdata.string() +
                               " whose name begins with \"doc_backup_\", if it made one."
                         : "The saves from before it are in " + (userdata / backup).string() + ".") +
         " Saves it replaced are kept beside the new ones in " + (userdata / "doc").string() +
         " under hidden names that hold \".kept\". Put back the saves you want from there, then delete " +
         journal.string() + ".";
}

TEST(SaveFiles, AJournalDamagedBeforeAWholeRecordChangesNothingAndSaysWhatIsWhere) {
  struct Case {
    const char* label;
    size_t write;  // the journal write that is damaged, from 0
    bool zeros;    // zeros over all of it, else one byte changed
    bool backup_told;
  };
  const Case cases[] = {
      {"the record naming the backup has a changed byte", 1, false, false},
      {"a record after it reads as zeros", 2, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Cut once a.dat is replaced: its kept copy and the backup hold the old one.
    CutImport cut(6);
    if (cut.skipped()) GTEST_SKIP() << cut.outcome;
    ASSERT_EQ(cut.outcome, fault_injection::kKilled);
    TempFolder& t = cut.t;
    const fs::path& userdata = cut.userdata;
    const std::vector<std::string>& before = cut.before;
    const std::vector<uintmax_t>& starts = cut.starts;
    std::string journal = TempFolder::Read(JournalFile(userdata));
    // A write runs from where it began to where the next began.
    size_t begin = starts[c.write];
    size_t end = starts[c.write + 1];
    if (c.zeros) {
      // Write 2 turned to zeros over all of its bytes.
      std::fill(journal.begin() + static_cast<std::ptrdiff_t>(begin), journal.begin() + static_cast<std::ptrdiff_t>(end),
                '\0');
    } else {
      // One bit in the middle of write 1 is flipped.
      journal[(begin + end) / 2] ^= 0x04;
    }
    WriteJournal(userdata, journal);
    const std::vector<std::string> mixed = Snapshot(userdata / "doc");
    ASSERT_NE(mixed, before);
    std::vector<std::string> backups = BackupFolders(userdata);
    ASSERT_EQ(backups.size(), 1u);
    // Only the damage after the record naming the backup lets the message name it.
    const std::string expected = DamagedJournalMessage(userdata, c.backup_told ? backups[0] : "");

    std::string message;
    EXPECT_FALSE(FinishInterruptedSaveImport(userdata, message));
    EXPECT_EQ(message, expected);
    // Import and export meet the journal and give the same message, instead of importing or
    // exporting.
    EXPECT_FALSE(ImportSaveFiles({t.Put("more/z.dat", "new z")}, userdata, message));
    EXPECT_EQ(message, expected);
    EXPECT_FALSE(ExportSaveBackupZip(userdata, t.path / "export.zip", message));
    EXPECT_EQ(message, expected);
    // Every save, kept copy, the backup and the journal as they were.
    EXPECT_EQ(Snapshot(userdata / "doc"), mixed);
    EXPECT_EQ(Snapshot(userdata / backups[0]), before);
    // The journal's damaged bytes are left as they were, so the user can still read them.
    EXPECT_EQ(TempFolder::Read(JournalFile(userdata)), journal);
  }
}

TEST(SaveFiles, AJournalRecordOfAStepNotKnownIsRefused) {
  struct Case {
    const char* label;
    bool last;
  };
  const Case cases[] = {{"as its last record", true}, {"before a whole record", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder t;
    fs::path userdata = t.path / "u";
    t.Put("u/doc/a.dat", "a");
    {
      // An added save the undo would remove, then a step of a later version.
      SaveJournal journal(userdata / "doc");
      std::error_code ec;
      ASSERT_TRUE(journal.Create(ec)) << ec.message();
      ASSERT_TRUE(journal.Add({JournalStep::kFileAdded, "a.dat", {}}, ec)) << ec.message();
      // 'Z' cast to JournalStep is a value the enum does not name.
      ASSERT_TRUE(journal.Add({static_cast<JournalStep>('Z'), "a.dat", {}}, ec)) << ec.message();
      if (!c.last) {
        // In the second row, a whole record follows the unknown one.
        ASSERT_TRUE(journal.Add({JournalStep::kTemporary, "a.dat", ".a.dat.part1_0"}, ec)) << ec.message();
      }
    }
    const std::string journal = TempFolder::Read(JournalFile(userdata));
    std::string message;
    EXPECT_FALSE(FinishInterruptedSaveImport(userdata, message));
    EXPECT_EQ(message.rfind("The journal of an earlier save import, " + JournalFile(userdata).string() +
                                ", records a step this version of the program does not know, so that import can be "
                                "neither completed nor undone; no save was changed.",
                            0),
              0u)
        << message;
    // No step is taken: a.dat, recorded as added, is not removed.
    EXPECT_EQ(Snapshot(userdata / "doc"), std::vector<std::string>{"a.dat=a"});
    EXPECT_EQ(TempFolder::Read(JournalFile(userdata)), journal);
  }
}

// Records as journals held them before records had checks: the step letter,
// then the place and the name, each ended by a zero byte.
std::string UncheckedJournal(const std::vector<JournalRecord>& records) {
  std::string bytes;
  for (const JournalRecord& r : records) {
    bytes += static_cast<char>(r.step);
    bytes += r.place;
    bytes += '\0';
    bytes += r.name;
    bytes += '\0';
  }
  return bytes;
}

TEST(SaveFiles, AJournalFromBeforeRecordChecksIsStillFinished) {
  size_t cases = 0;
  for (size_t last = 1;; ++last) {
    SCOPED_TRACE(testing::Message() << "killed after journal write " << last);
    CutImport cut(last);
    if (cut.skipped()) GTEST_SKIP() << cut.outcome;
    if (cut.outcome != fault_injection::kKilled) break;
    ASSERT_LT(last, 100u) << "the import never ends";
    const fs::path& userdata = cut.userdata;
    SaveJournal read(userdata / "doc");
    std::error_code ec;
    ASSERT_TRUE(read.Load(ec)) << ec.message();
    // The journal as this version wrote it reads whole, one record per write made.
    ASSERT_EQ(read.reading(), JournalReading::kWhole);
    ASSERT_EQ(read.records().size(), last);
    std::vector<JournalRecord> records = read.records();
    const bool finished = records.back().step == JournalStep::kFinished;
    const std::string whole = UncheckedJournal(records);
    // With the last record dropped, the unchecked bytes up to here give where that record begins.
    records.pop_back();
    const size_t begin = UncheckedJournal(records).size();
    CopyTree(userdata, cut.t.path / "cut");
    // The finish has nothing to tear but its letter: with it, the import stands.
    FinishEachTear(
        userdata, cut.t.path / "cut", whole, begin,
        [&](size_t kept, bool zeroTail) {
          // The finish record's place and name are empty, so after its letter come only zero
          // bytes. A zero tail kept past the letter therefore reads as the whole finish.
          bool stands = finished && (kept == whole.size() || (zeroTail && kept > begin));
          return stands ? kReplacedAndAdded : cut.before;
        },
        cases);
    if (HasFatalFailure()) return;
  }
  // More than a hundred torn journals over every kill point.
  EXPECT_GT(cases, 100u);
  RecordProperty("torn_journals", static_cast<int>(cases));

  // Damage it can see: a step letter it does not know before whole records.
  TempFolder t;
  ReplaceAndAdd(t.path);
  fs::path userdata = t.path / "u";
  const std::vector<std::string> before = Snapshot(userdata / "doc");
  const std::string journal =
      UncheckedJournal({{JournalStep::kFolderMade, "sub", {}}}) + std::string("\x7fsub\0\0", 6) +
      UncheckedJournal({{JournalStep::kFileAdded, "a.dat", {}}, {JournalStep::kTemporary, "a.dat", ".a.dat.part1_0"}});
  WriteJournal(userdata, journal);
  std::string message;
  EXPECT_FALSE(FinishInterruptedSaveImport(userdata, message));
  // In this form an unknown letter before whole records reads as damage, not as a step of a later
  // version.
  EXPECT_EQ(message, DamagedJournalMessage(userdata, ""));
  EXPECT_EQ(Snapshot(userdata / "doc"), before);
  EXPECT_EQ(TempFolder::Read(JournalFile(userdata)), journal);
}

TEST(SaveFiles, ARunningGameKeepsImportsAndUndosAwayFromItsSaves) {
  TempFolder t;
  std::vector<fs::path> picks = ReplaceAndAdd(t.path);
  fs::path userdata = fs::canonical(t.path / "u");
  fs::path doc = userdata / "doc";
  const std::vector<std::string> before = Snapshot(doc);
  // The message when a game holds the saves.
  const std::string running = "A game is running on the saves in " + doc.string() +
                              "; saves are not imported or put back under it. Close the game, then try again.";
  std::string message;
  {
    // The game's start ends an import that was cut short first.
    std::vector<uintmax_t> starts;
    // Killed after seven journal writes, doc is half imported.
    std::string outcome = KillAfterJournalWrite(picks, userdata, 7, starts);
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
    ASSERT_EQ(outcome, fault_injection::kKilled);
    ASSERT_NE(Snapshot(doc), before);
    SavesInUse game;
    // Taking the saves for a game first ends the cut import, and puts the old saves back.
    ASSERT_TRUE(game.Take(userdata, message)) << message;
    EXPECT_EQ(Snapshot(doc), before);
    EXPECT_EQ(StrayEntries(userdata), std::vector<std::string>{});

    // A second game is refused; so is an import from anywhere.
    SavesInUse secondGame;
    EXPECT_FALSE(secondGame.Take(userdata, message));
    // The second Take fails and reports that another game holds the saves.
    EXPECT_TRUE(secondGame.AnotherGameHoldsThem());
    // Both the same picks and an unrelated file are refused while the game holds the saves.
    EXPECT_FALSE(ImportSaveFiles(picks, userdata, message));
    EXPECT_EQ(message, running);
    EXPECT_FALSE(ImportSaveFiles({t.Put("more/z.dat", "new z")}, userdata, message));
    EXPECT_EQ(message, running);
    // Reading them is fine.
    ASSERT_TRUE(ExportSaveBackupZip(userdata, t.path / "export.zip", message)) << message;
    // Nothing is left to finish, so the finish succeeds with the game running.
    ASSERT_TRUE(FinishInterruptedSaveImport(userdata, message)) << message;
    EXPECT_EQ(Snapshot(doc), before);
  }
  {
    // An undo that would put the saves before an import over what the game
    // wrote since waits for the game too.
    std::vector<uintmax_t> starts;
    ASSERT_EQ(KillAfterJournalWrite(picks, userdata, 7, starts), fault_injection::kKilled);
    const std::vector<std::string> mixed = Snapshot(doc);
    // This lock stands for the game: a shared lock, waited for.
    FolderLock game(userdata, FolderLock::kWaitShared);
    // With a cut import left, putting the old saves back under the game is refused.
    EXPECT_FALSE(FinishInterruptedSaveImport(userdata, message));
    EXPECT_EQ(message, running);
    // The export is refused too, because, as another test shows, it would first end that import.
    EXPECT_FALSE(ExportSaveBackupZip(userdata, t.path / "export.zip", message));
    EXPECT_EQ(message, running);
    EXPECT_EQ(Snapshot(doc), mixed);
  }
  // Both scopes are closed, so the game's lock is gone. The import first ends the cut one, then
  // runs whole.
  ASSERT_TRUE(ImportSaveFiles(picks, userdata, message)) << message;
  EXPECT_EQ(Snapshot(doc), kReplacedAndAdded);
  EXPECT_EQ(StrayEntries(userdata), std::vector<std::string>{});
}

// Three saves in three folders, so an export stopped at its second save has
// not yet listed the third folder, and an archive that replaces all three.
std::vector<fs::path> SavesInThreeFolders(const fs::path& root) {
  ZipBuilder z;
  // Each save sits in a folder of its own, so the export lists the folders one by one as it goes.
  for (const std::string name : {"a/1.dat", "b/2.dat", "c/3.dat"}) {
    fs::create_directories((root / "u" / "doc" / name).parent_path());
    std::ofstream(root / "u" / "doc" / name) << "old " + name;
    z.AddStored(name, "new " + name);
  }
  fs::create_directories(root / "pick");
  z.WriteTo(root / "pick" / "backup.zip");
  return {root / "pick" / "backup.zip"};
}

std::string ExportRunningMessage(const fs::path& doc) {
  return "An export of the saves in " + doc.string() +
         " is running; saves are not imported or put back under it. Try again once it has ended.";
}

TEST(SaveFiles, AnImportMeetingARunningExportIsRefusedAndTheArchiveIsWhollyOld) {
  // The export is stopped just before it opens its second save while
  // another process imports; left to run, that import would finish, or be
  // cut short with saves kept aside under the journal's hidden names.
  struct Case {
    const char* label;
    bool cut;
  };
  const Case cases[] = {{"an import that finishes", false}, {"an import cut short after two saves", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder t;
    std::vector<fs::path> picks = SavesInThreeFolders(t.path);
    fs::path userdata = fs::canonical(t.path / "u");
    fs::path doc = userdata / "doc";
    const std::vector<std::string> before = Snapshot(doc);
    fs::path zip = t.path / "export.zip";
    size_t savesOpened = 0;
    std::string imported = "no import";
    // The export runs in a child that is watched at each step. The import runs from inside that
    // watch, while the export is paused at a step.
    std::string exported = fault_injection::RunInChildWatchingSteps(
        [&] {
          std::string message;
          bool ok = ExportSaveBackupZip(userdata, zip, message);
          // The message is cut at " (", which drops the size.
          return fault_injection::Outcome(ok, message.substr(0, message.find(" (")));
        },
        [&](const fault_injection::FileStep& step) {
          fs::path relative;
          // Only opens of regular files below doc count as opening a save; opens of folders do
          // not.
          bool opensASave = (step.call == "open" || step.call == "openat") && Below(step.paths[0], doc, relative) &&
                            fs::is_regular_file(step.paths[0]);
          // The import is started once, just before the export opens its second save.
          if (opensASave && ++savesOpened == 2) {
            imported = ImportCutAfterTwoSaves(
                [&] {
                  std::string message;
                  bool ok = ImportSaveFiles(picks, userdata, message);
                  return fault_injection::Outcome(ok, message);
                },
                doc, c.cut);
          }
          return true;
        },
        fault_injection::StepsShown::kFileChangesAndOpens);
    if (exported.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << exported;
    // The import is refused whether or not it would have been cut, because the export holds the
    // saves.
    EXPECT_EQ(imported, fault_injection::Outcome(false, ExportRunningMessage(doc)));
    EXPECT_EQ(exported, fault_injection::Outcome(true, "Exported 3 save file(s)"));
    std::string message;
    ASSERT_TRUE(ImportSaveFiles({zip}, t.path / "other", message)) << message;
    // The archive holds the saves from before: the export read nothing the import could have
    // changed.
    EXPECT_EQ(Joined(Snapshot(t.path / "other" / "doc")), Joined(before));
    EXPECT_EQ(Snapshot(doc), before);
    EXPECT_EQ(StrayEntries(userdata), std::vector<std::string>{});
  }
}

TEST(SaveFiles, AnUndoMeetingARunningExportIsRefused) {
  TempFolder t;
  t.Put("u/doc/a.dat", "old a");
  fs::path userdata = fs::canonical(t.path / "u");
  fs::path doc = userdata / "doc";
  std::string undone = "no undo";
  std::string exported = fault_injection::RunInChildWatchingSteps(
      [&] {
        std::string message;
        bool ok = ExportSaveBackupZip(userdata, t.path / "export.zip", message);
        return fault_injection::Outcome(ok, message.substr(0, message.find(" (")));
      },
      [&](const fault_injection::FileStep& step) {
        // Acts only at the export's open of a.dat.
        if ((step.call != "open" && step.call != "openat") || step.paths[0] != (doc / "a.dat").string()) return true;
        {
          // Left meanwhile by a program that does not know the export's hold.
          t.Put("u/doc/b.dat", "new b");
          SaveJournal journal(doc);
          std::error_code ec;
          // A journal beside doc records b.dat as added, so an undo would remove it.
          EXPECT_TRUE(journal.Create(ec) && journal.Add({JournalStep::kFileAdded, "b.dat", {}}, ec)) << ec.message();
        }
        // The finish runs in its own child while the export is paused, and is refused.
        undone = fault_injection::RunInChild([&] {
          std::string message;
          bool ok = FinishInterruptedSaveImport(userdata, message);
          return fault_injection::Outcome(ok, message);
        });
        return true;
      },
      fault_injection::StepsShown::kFileChangesAndOpens);
  if (exported.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << exported;
  EXPECT_EQ(undone, fault_injection::Outcome(false, ExportRunningMessage(doc)));
  EXPECT_EQ(exported.rfind("true\nExported ", 0), 0u) << exported;
  // b.dat is still there: the refused undo removed nothing.
  EXPECT_EQ(TempFolder::Read(doc / "b.dat"), "new b");
  std::string message;
  // Once the export has ended, the finish runs the undo and removes b.dat.
  ASSERT_TRUE(FinishInterruptedSaveImport(userdata, message)) << message;
  EXPECT_EQ(Snapshot(doc), std::vector<std::string>{"a.dat=old a"});
}

// Saves shared between versions: B's doc is a link to A's (t/u/doc).
fs::path LinkedUserdata(const fs::path& root) {
  fs::path b = root / "versions" / "B" / "userdata";
  fs::create_directories(b);
  // B's doc is a link with the absolute path of A's doc.
  fs::create_directory_symlink(root / "u" / "doc", b / "doc");
  return b;
}

TEST(SaveFiles, ALinkedDocFolderMeetsTheLockOfTheFolderItself) {
  TempFolder t;
  std::vector<fs::path> picks = SavesAndALink(t.path);
  fs::path a = fs::canonical(t.path / "u");
  fs::path b = LinkedUserdata(t.path);
  const std::vector<std::string> before = Snapshot(a / "doc");
  std::string message;
  SavesInUse game;
  // The game takes A's saves through the folder itself.
  ASSERT_TRUE(game.Take(a, message)) << message;
  // Importing through B's link meets the game's lock on the folder the link leads to.
  EXPECT_FALSE(ImportSaveFiles(picks, b, message));
  EXPECT_EQ(message, "A game is running on the saves in " + (b / "doc").string() +
                         "; saves are not imported or put back under it. Close the game, then try again.");
  EXPECT_EQ(Snapshot(a / "doc"), before);
  // No backup in A, and nothing beside B's link: the refusal came before any step.
  EXPECT_EQ(BackupFolders(a), std::vector<std::string>{});
  EXPECT_EQ(StrayEntries(b), std::vector<std::string>{});
}

TEST(SaveFiles, AnImportCutShortThroughALinkIsEndedThroughTheFolder) {
  struct Case {
    const char* label;
    std::function<bool(const fs::path& a, const fs::path& root, std::string& message)> finish;
  };
  const Case cases[] = {
      {"a game's start on A",
       [](const fs::path& a, const fs::path&, std::string& message) {
         SavesInUse game;
         return game.Take(a, message);
       }},
      {"an export from A",
       [](const fs::path& a, const fs::path& root, std::string& message) {
         return ExportSaveBackupZip(a, root / "export.zip", message) &&
                ImportSaveFiles({root / "export.zip"}, root / "other", message);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder t;
    std::vector<fs::path> picks = SavesAndALink(t.path);
    fs::path a = fs::canonical(t.path / "u");
    fs::path b = LinkedUserdata(t.path);
    const std::vector<std::string> before = Snapshot(a / "doc");
    // The import goes through B's link, and the kill counts renames into A's doc, the folder that
    // link leads to.
    std::string outcome = ImportCutAfterTwoSaves([&] { return RunImport(picks, b); }, a / "doc");
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
    ASSERT_EQ(outcome, fault_injection::kKilled);
    ASSERT_NE(Snapshot(a / "doc"), before);
    std::string message;
    // Each way of ending it works through A, not the link the import used.
    ASSERT_TRUE(c.finish(a, t.path, message)) << message;
    EXPECT_EQ(Snapshot(a / "doc"), before);
    if (fs::exists(t.path / "other")) {
      std::vector<std::string> exported;
      for (const std::string& entry : before) {
        if (entry.rfind("link", 0) != 0) exported.push_back(entry);  // a link to a folder is not followed
      }
      EXPECT_EQ(Snapshot(t.path / "other" / "doc"), exported);
    }
    EXPECT_EQ(StrayEntries(a), std::vector<std::string>{});
    EXPECT_EQ(StrayEntries(b), std::vector<std::string>{});
    // The import's backup lies beside A's doc, not beside B's link.
    EXPECT_EQ(BackupFolders(b), std::vector<std::string>{});
    EXPECT_EQ(BackupFolders(a).size(), 1u);
    // The one backup holds the saves from before the import.
    for (const std::string& backup : BackupFolders(a)) EXPECT_EQ(Snapshot(a / backup), before) << backup;
  }
}

TEST(SaveFiles, AJournalLeftBesideALinkIsStillFinished) {
  // The earlier layout kept the journal and the backup beside the link.
  struct Case {
    const char* label;
    std::function<bool(const fs::path& b, const fs::path& root, std::string& message)> finish;
    std::vector<std::string> added;  // to doc as it was before the cut import
  };
  const Case cases[] = {
      {"the end of cut imports",
       [](const fs::path& b, const fs::path&, std::string& message) { return FinishInterruptedSaveImport(b, message); },
       {}},
      {"a game's start through the link",
       [](const fs::path& b, const fs::path&, std::string& message) {
         SavesInUse game;
         return game.Take(b, message);
       },
       {}},
      {"an import through the link",
       [](const fs::path& b, const fs::path& root, std::string& message) {
         std::ofstream(root / "z.dat") << "new z";
         return ImportSaveFiles({root / "z.dat"}, b, message);
       },
       {"z.dat=new z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder t;
    std::vector<fs::path> picks = SavesAndALink(t.path);
    fs::path a = fs::canonical(t.path / "u");
    fs::path b = LinkedUserdata(t.path);
    const std::vector<std::string> before = Snapshot(a / "doc");
    std::string outcome = ImportCutAfterTwoSaves([&] { return RunImport(picks, b); }, a / "doc");
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
    ASSERT_EQ(outcome, fault_injection::kKilled);
    // Everything beside A's doc, the journal and the backup, is moved beside B's link.
    for (const fs::directory_entry& entry : fs::directory_iterator(a)) {
      if (entry.path().filename() != "doc") fs::rename(entry.path(), b / entry.path().filename());
    }
    // The journal must now be found beside the link.
    ASSERT_TRUE(fs::exists(JournalFile(b)));
    std::string message;
    ASSERT_TRUE(c.finish(b, t.path, message)) << message;
    std::vector<std::string> expected = before;
    expected.insert(expected.end(), c.added.begin(), c.added.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Snapshot(a / "doc"), expected);
    // Ended by any way in, the journal beside the link is gone.
    EXPECT_FALSE(fs::exists(JournalFile(b)));
    EXPECT_EQ(StrayEntries(a), std::vector<std::string>{});
    EXPECT_EQ(StrayEntries(b), std::vector<std::string>{});
  }
}

// Saves shared between versions through links: root/versions/<name>/
// userdata/doc leads to root/u/doc.
fs::path LinkedUserdata(const fs::path& root, const std::string& name) {
  fs::path userdata = root / "versions" / name / "userdata";
  fs::create_directories(userdata);
  fs::create_directory_symlink(root / "u" / "doc", userdata / "doc");
  return userdata;
}

// Runs `import` in a child and kills it just before its `saves`-th save
// below `doc` takes its place: that save is written, not yet in place.
std::string ImportCutBeforeSave(const std::function<std::string()>& import, const fs::path& doc, size_t saves) {
  size_t renames = 0;
  // Returns false, which kills the child, at the `saves`-th rename into doc, before it runs.
  return fault_injection::RunInChildWatchingSteps(import, [&](const fault_injection::FileStep& step) {
    fs::path relative;
    return !(IsRename(step) && Below(step.paths[1], doc, relative) && ++renames == saves);
  });
}

// How the earlier layout's journal beside a link is made here: moved from
// beside the folder as it is, or as earlier versions wrote it, whose
// records note nothing of the saves written, with or without checks.
enum class JournalForm { kThisVersion, kChecked, kUnchecked };

// Moves what an import into `folderUserdata`/doc left beside the folder
// (its journal and backup) beside the link `linkUserdata`/doc, as the
// earlier layout kept them; the journal keeps the time of its last record.
void MoveBesideLink(const fs::path& folderUserdata, const fs::path& linkUserdata, JournalForm form) {
  // The journal beside the folder, and where it goes beside the link.
  const fs::path from = JournalFile(folderUserdata);
  const fs::path to = JournalFile(linkUserdata);
  struct stat info {};
  // lstat gives the journal's access and modification times before it moves.
  ASSERT_EQ(lstat(from.c_str(), &info), 0);
  if (form == JournalForm::kThisVersion) {
    fs::rename(from, to);
  } else {
    SaveJournal read(folderUserdata / "doc");
    std::error_code ec;
    ASSERT_TRUE(read.Load(ec)) << ec.message();
    ASSERT_EQ(read.reading(), JournalReading::kWhole);
    std::vector<JournalRecord> records;
    // kFileWritten records are dropped: as the comment above says, earlier versions noted nothing
    // of the saves written.
    for (const JournalRecord& r : read.records()) {
      if (r.step != JournalStep::kFileWritten) records.push_back(r);
    }
    if (form == JournalForm::kChecked) {
      // kBesideLink makes this SaveJournal write its file beside the link rather than beside the
      // folder.
      SaveJournal earlier(linkUserdata / "doc", JournalPlace::kBesideLink);
      ASSERT_TRUE(earlier.Create(ec)) << ec.message();
      for (const JournalRecord& r : records) ASSERT_TRUE(earlier.Add(r, ec)) << ec.message();
    } else {
      WriteJournal(linkUserdata, UncheckedJournal(records));
    }
    fs::remove(from);
    // The array holds access, then modification time. AT_SYMLINK_NOFOLLOW sets them on the journal
    // entry itself, and utimensat applies them.
    const timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(folderUserdata)) {
    // The backup and anything else beside the folder go with the journal.
    if (entry.path().filename() != "doc") fs::rename(entry.path(), linkUserdata / entry.path().filename());
  }
}

bool ChangedAfter(const timespec& a, const timespec& b) {
  // Seconds decide first; nanoseconds decide only when the seconds are equal.
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Waits until a file changed now in `folder` gets a change time after that
// of the last write to `file`, so that whatever the test writes next comes
// after it by the file system's clock.
void WaitForChangesAfter(const fs::path& file, const fs::path& folder) {
  struct stat written {};
  ASSERT_EQ(lstat(file.c_str(), &written), 0);
  const fs::path probe = folder / "clock probe";
  for (;;) {
    // A new file's change time is the file system's clock now.
    std::ofstream(probe) << "now";
    struct stat now {};
    ASSERT_EQ(lstat(probe.c_str(), &now), 0);
    fs::remove(probe);
    // A time exactly equal to the last write still waits: only a later time lets the next write be
    // told apart.
    if (ChangedAfter(now.st_ctim, written.st_mtim)) return;
    // Sleeps 1 ms between probes, for file systems whose timestamps tick coarsely.
    usleep(1000);
  }
}

// An import through link A, cut short, that left its journal beside A as
// the earlier layout did, then, unless `nothingSince`, an import through
// link B that finds no journal and a game through B that saves.
struct OldJournalOverNewerSaves {
  // Members are set up in declaration order, and each initializer uses only ones declared before
  // it.
  OldJournalOverNewerSaves(JournalForm form, bool nothingSince)
      : picks(SavesAndALink(t.path)),
        folder(fs::canonical(t.path / "u")),
        doc(folder / "doc"),
        a(LinkedUserdata(t.path, "A")),
        b(LinkedUserdata(t.path, "B")),
        before(Snapshot(doc)) {
    // Two saves replaced and one added in new folders, or the third not yet
    // in place.
    outcome = nothingSince ? ImportCutBeforeSave([&] { return RunImport(picks, a); }, doc, 3)
                           : ImportCutAfterSaves([&] { return RunImport(picks, a); }, doc, 3);
    // Any outcome but a kill leaves the rest unset, and the test checks outcome first.
    if (outcome != fault_injection::kKilled) return;
    MoveBesideLink(folder, a, form);
    backups = BackupFolders(a);
    if (nothingSince) return;
    // Whatever is written next gets a time after the journal's last record.
    WaitForChangesAfter(JournalFile(a), t.path);
    ZipBuilder z;
    z.AddStored("sub/x.dat", std::string("B's x"));
    z.AddStored("new/deep/n.dat", std::string("B's n"));
    z.WriteTo(t.path / "from B.zip");
    // B's import finds no journal beside B's link, so it runs and replaces sub/x.dat and
    // new/deep/n.dat.
    ImportSaveFiles({t.path / "from B.zip"}, b, imported);
    SavesInUse game;
    // If the game's start fails, gameStart holds why and no progress is written.
    if (!game.Take(b, gameStart)) return;
    // The game's own save after it started, written through B's link.
    std::ofstream(b / "doc" / "character.2.dat", std::ios::binary | std::ios::trunc) << "progress";
  }
  bool skipped() const { return outcome.rfind(fault_injection::kSkip, 0) == 0; }

  TempFolder t;
  std::vector<fs::path> picks;
  fs::path folder;  // holds the doc folder both links lead to
  fs::path doc;
  fs::path a;
  fs::path b;
  std::vector<std::string> before;
  std::string outcome;
  std::vector<std::string> backups;  // beside A
  std::string imported;
  std::string gameStart;
};

// What the cut import, B's import and the game leave when nothing of theirs
// is undone.
std::vector<std::string> SavesWrittenSince(const fs::path& doc) {
  // character.2.dat holds the game's progress; sub/x.dat and n.dat hold B's bytes. The cut
  // import's changes that nothing since touched are undone.
  return {"character.2.dat=progress", "link -> " + (doc / "sub").string(), "new/", "new/deep/",
          "new/deep/n.dat=B's n",     "sub/",                              "sub/x.dat=B's x"};
}

TEST(SaveFiles, AnOldJournalFoundThroughItsLinkNeverUndoesSavesWrittenSince) {
  struct Case {
    const char* label;
    JournalForm form;
    bool nothing_since;
  };
  const Case cases[] = {
      {"records with checks, as the earlier layout wrote them", JournalForm::kChecked, false},
      {"records from before checks", JournalForm::kUnchecked, false},
      {"records as this version writes them", JournalForm::kThisVersion, false},
      {"records with checks, nothing written since", JournalForm::kChecked, true},
      {"records from before checks, nothing written since", JournalForm::kUnchecked, true},
      {"records as this version writes them, nothing written since", JournalForm::kThisVersion, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    OldJournalOverNewerSaves s(c.form, c.nothing_since);
    if (s.skipped()) GTEST_SKIP() << s.outcome;
    ASSERT_EQ(s.outcome, fault_injection::kKilled);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(fs::exists(JournalFile(s.a)));
    ASSERT_EQ(s.backups.size(), 1u);
    if (!c.nothing_since) {
      ASSERT_EQ(s.imported.rfind("Imported 2 save file(s). The main save character.2.dat was not changed. Backup saved "
                                 "to doc_backup_",
                                 0),
                0u)
          << s.imported;
      // An empty message: the game's start found nothing to report.
      ASSERT_EQ(s.gameStart, "");
      ASSERT_EQ(TempFolder::Read(s.doc / "character.2.dat"), "progress");
    }

    // A later start through A finds the journal.
    std::string message;
    {
      SavesInUse game;
      // The game's start through A finds the journal beside A and ends that import.
      ASSERT_TRUE(game.Take(s.a, message)) << message;
    }
    if (c.nothing_since) {
      // With nothing written since, the undo is whole and says nothing.
      EXPECT_EQ(message, "");
      EXPECT_EQ(Joined(Snapshot(s.doc)), Joined(s.before));
    } else {
      // Saves written since are listed, sorted, and left as they are.
      EXPECT_EQ(message, "An earlier save import into " + (s.a / "doc").string() +
                             " was cut short and has been undone, except for saves written since then, which were "
                             "left as they are: character.2.dat, new/deep/n.dat, sub/x.dat. The saves from before "
                             "that import are in " +
                             (s.a / s.backups[0]).string() + ".");
      EXPECT_EQ(Joined(Snapshot(s.doc)), Joined(SavesWrittenSince(s.doc)));
    }
    EXPECT_FALSE(fs::exists(JournalFile(s.a)));
    // The backup beside A still holds the saves from before the cut import.
    EXPECT_EQ(Snapshot(s.a / s.backups[0]), s.before);
    EXPECT_EQ(StrayEntries(s.a), std::vector<std::string>{});
    EXPECT_EQ(StrayEntries(s.b), std::vector<std::string>{});
    EXPECT_EQ(StrayEntries(s.folder), std::vector<std::string>{});
  }
}

TEST(SaveFiles, AnUndoKilledAtAnyStepStillLeavesSavesWrittenSinceAlone) {
  size_t kills = 0;
  for (JournalForm form : {JournalForm::kChecked, JournalForm::kThisVersion}) {
    for (int step = 1;; ++step) {
      SCOPED_TRACE(testing::Message() << (form == JournalForm::kChecked ? "earlier journal" : "this version's journal")
                                      << ", the undo killed before its step " << step);
      OldJournalOverNewerSaves s(form, false);
      if (s.skipped()) GTEST_SKIP() << s.outcome;
      ASSERT_EQ(s.outcome, fault_injection::kKilled);
      if (HasFatalFailure()) return;
      // The undo itself is killed before its `step`-th file step.
      std::string outcome = fault_injection::RunInChildKilledAtStep(step, [&] {
        std::string message;
        bool ok = FinishInterruptedSaveImport(s.a, message);
        return fault_injection::Outcome(ok, message);
      });
      if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
      // Whether the undo had removed its journal before being killed.
      const bool journalLeft = fs::exists(JournalFile(s.a));
      std::string message;
      // A second finish must end what the killed undo left, whichever step it stopped at.
      ASSERT_TRUE(FinishInterruptedSaveImport(s.a, message)) << message;
      const std::string told = "An earlier save import into " + (s.a / "doc").string() +
                               " was cut short and has been undone, except for saves written since then, which were "
                               "left as they are: character.2.dat, new/deep/n.dat, sub/x.dat. The saves from before "
                               "that import are in " +
                               (s.a / s.backups[0]).string() + ".";
      EXPECT_EQ(Joined(Snapshot(s.doc)), Joined(SavesWrittenSince(s.doc)));
      EXPECT_FALSE(fs::exists(JournalFile(s.a)));
      EXPECT_EQ(StrayEntries(s.a), std::vector<std::string>{});
      if (outcome != fault_injection::kKilled) {
        // The undo that ran to the end reports the saves it left alone.
        EXPECT_EQ(outcome, fault_injection::Outcome(true, told));
        EXPECT_EQ(message, "");
        break;
      }
      // The undo cut short is ended, and what it left alone still told
      // unless it had ended all but its last flush.
      EXPECT_EQ(message, journalLeft ? told : "");
      ++kills;
      ASSERT_LT(step, 200) << "the undo never ends";
    }
  }
  // Each journal form must give at least three kill points, six in all.
  EXPECT_GE(kills, 6u);
}

TEST(SaveFiles, AnUndoKnowsTheSavesItsImportWroteWhateverTheirTimes) {
  // Saves written since by something that met neither the journal nor the
  // lock (another mount of the folder), then the whole user folder copied,
  // which gives every file the copy's time and the journal a later one:
  // only what the saves hold tells them apart.
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> written_since;
    const char* told;  // the places left alone
  };
  const Case cases[] = {
      {"nothing written since", {}, ""},
      {"a replaced and an added save written since", {{"a.dat", "newer a"}, {"n.dat", "newer n"}}, "a.dat, n.dat"},
      {"the added save written since with the bytes the import wrote", {{"n.dat", "new n"}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder t;
    std::vector<fs::path> picks = ReplaceAndAdd(t.path);
    fs::path userdata = fs::canonical(t.path / "u");
    const std::vector<std::string> before = Snapshot(userdata / "doc");
    // a.dat replaced and n.dat added.
    std::string outcome = ImportCutAfterSaves([&] { return RunImport(picks, userdata); }, userdata / "doc", 2);
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
    ASSERT_EQ(outcome, fault_injection::kKilled);
    ASSERT_EQ(TempFolder::Read(userdata / "doc" / "n.dat"), "new n");
    for (const auto& [name, bytes] : c.written_since) {
      // These saves are written after the cut, as another mount of the folder could.
      std::ofstream(userdata / "doc" / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    const fs::path copy = t.path / "copy";
    // The copy gives every file the time of the copy, so times can no longer tell which saves were
    // written since.
    CopyTree(userdata, copy);
    const std::string journal = TempFolder::Read(JournalFile(copy));
    // Writing the same bytes back gives the journal a time later than every copied save.
    WriteJournal(copy, journal);
    std::vector<std::string> backups = BackupFolders(copy);
    ASSERT_EQ(backups.size(), 1u);

    std::string message;
    ASSERT_TRUE(FinishInterruptedSaveImport(copy, message)) << message;
    std::vector<std::string> expected = before;
    for (const auto& written : c.written_since) {
      const std::string& name = written.first;
      // Only names listed in `told` keep the bytes written since.
      if (std::string(c.told).find(name) == std::string::npos) continue;
      expected.erase(std::remove_if(expected.begin(), expected.end(),
                                    [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; }),
                     expected.end());
      // Traced for the second row: a.dat keeps "newer a", and n.dat, which the undo would
      // otherwise remove, stays with "newer n". In the third row, "new n" matches what the import
      // wrote, so n.dat is taken as the import's and removed.
      expected.push_back(name + "=" + written.second);
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Joined(Snapshot(copy / "doc")), Joined(expected));
    // When nothing is told, the undo is silent.
    EXPECT_EQ(message, std::string(c.told).empty()
                           ? std::string()
                           : "An earlier save import into " + (copy / "doc").string() +
                                 " was cut short and has been undone, except for saves written since then, which "
                                 "were left as they are: " +
                                 c.told + ". The saves from before that import are in " +
                                 (copy / backups[0]).string() + ".");
    EXPECT_EQ(StrayEntries(copy), std::vector<std::string>{});
  }
}

TEST(SaveFiles, WhileAnExportLooksForACutImportOthersMeetWhatTrulyHoldsTheSaves) {
  // The export is stopped while it looks whether an import was cut short:
  // an import is refused as under a running export, a second export runs.
  TempFolder t;
  t.Put("u/doc/a.dat", "old a");
  const fs::path pick = t.Put("pick/b.dat", "new b");
  fs::path userdata = fs::canonical(t.path / "u");
  fs::path doc = userdata / "doc";
  auto exportTo = [&](const std::string& name) {
    std::string message;
    bool ok = ExportSaveBackupZip(userdata, t.path / name, message);
    return fault_injection::Outcome(ok, message.substr(0, message.find(" (")));
  };
  bool looking = false;
  std::string imported = "no import";
  std::string second = "no second export";
  std::string first = fault_injection::RunInChildWatchingSteps(
      [&] { return exportTo("first.zip"); },
      [&](const fault_injection::FileStep& step) {
        // Acts once, at the export's first step on the journal's path: its look for a cut import.
        if (looking || step.paths[0] != JournalFile(userdata).string()) return true;
        looking = true;
        // The import, in its own child, meets the export's hold and is refused.
        imported = fault_injection::RunInChild([&] {
          std::string message;
          bool ok = ImportSaveFiles({pick}, userdata, message);
          return fault_injection::Outcome(ok, message);
        });
        // A second export, also only reading, runs to the end.
        second = fault_injection::RunInChild([&] { return exportTo("second.zip"); });
        return true;
      },
      fault_injection::StepsShown::kFileChangesOpensAndLooks);
  if (first.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << first;
  EXPECT_TRUE(looking);
  EXPECT_EQ(imported, fault_injection::Outcome(false, ExportRunningMessage(doc)));
  EXPECT_EQ(second, fault_injection::Outcome(true, "Exported 1 save file(s)"));
  EXPECT_EQ(first, fault_injection::Outcome(true, "Exported 1 save file(s)"));
  // Neither b.dat nor any leftover reached doc.
  EXPECT_EQ(Snapshot(doc), std::vector<std::string>{"a.dat=old a"});
  EXPECT_EQ(StrayEntries(userdata), std::vector<std::string>{});
}

// The saves on an ext4 image whose power is cut before each file change of
// an import in turn, and once after it ended: the journal commits every name
// changed so far, file data not flushed is lost, and no rename flushes the
// file it replaces. The image is mounted again, replaying its journal, and
// the next start's finish runs on it. In the row with a newer save, the game
// saves between the cut and the finish, as it would when started another
// way. One image serves every step.
TEST(SaveFiles, APowerCutBeforeAnyStepOfAnImportLeavesWhollyOldOrWhollyNewSaves) {
  struct Case {
    const CutCase* cut;
    const char* newer;  // a save written after the cut, or null
  };
  // The three cut cases, plus the first again with a newer main save written between the cut and
  // the finish.
  const Case cases[] = {{&kCutCases[0], nullptr},
                        {&kCutCases[1], nullptr},
                        {&kCutCases[2], nullptr},
                        {&kCutCases[0], "character.2.dat"}};
  TempFolder t;
  // The image in memory: the flushes of the file system on it stay cheap.
  const fs::path image = t.path / "memory" / "disk.img";
  const fs::path mounted = t.path / "mounted";
  fs::create_directories(image.parent_path());
  fs::create_directories(mounted);
  std::string outcome = fault_injection::RunInChild([&] {
    // A 20 MiB in-memory file system holds the image. Making the 16 MiB ext4 image, 16 << 20
    // bytes, follows only if the mount worked.
    std::string problems = fault_injection::MountSmallFileSystem(image.parent_path(), "20m");
    if (problems.empty()) problems = fault_injection::MakeExt4Image(image, 16 << 20);
    if (!problems.empty()) return problems;
    int cuts = 0;
    for (const Case& c : cases) {
      const std::string label = std::string(c.cut->label) + (c.newer ? ", a newer save written after the cut" : "");
      size_t endedOld = 0;
      size_t endedNew = 0;
      bool ended = false;
      for (int step = 1; !ended; ++step) {
        // Without ext4's flush of a file renamed over another, as other file
        // systems have none: only the import's own flushes count.
        std::string skipped = fault_injection::MountExt4Image(image, mounted, "noauto_da_alloc");
        if (!skipped.empty()) return skipped;
        std::error_code ec;
        for (const fs::directory_entry& entry : fs::directory_iterator(mounted)) {
          // lost+found, made with the file system, stays. Everything else from the last step is
          // removed.
          if (entry.path().filename() != "lost+found") fs::remove_all(entry.path(), ec);
        }
        const std::vector<fs::path> picks = c.cut->set_up(mounted);
        const fs::path userdata = mounted / "u";
        const fs::path doc = userdata / "doc";
        const std::vector<std::string> before = Snapshot(doc);
        std::vector<std::string> after = c.cut->finished(mounted);
        if (after.empty()) after = before;
        // Flushing the set-up first means a cut can only lose the import's own writes, not the
        // saves set up before it.
        int root = open(mounted.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root < 0 || syncfs(root) != 0) return std::string("child died: no flush of the image");
        close(root);

        int seen = 0;
        std::string cut;
        std::string run = fault_injection::RunInChildWatchingSteps(
            [&] { return RunImport(picks, userdata); },
            [&](const fault_injection::FileStep&) {
              // Every watched step counts, and at the `step`-th one the power is cut and the step
              // refused.
              if (++seen != step) return true;
              cut = fault_injection::CutPowerOfExt4Image(mounted);
              return false;
            });
        if (run.rfind(fault_injection::kSkip, 0) == 0) return run;
        // When the import ran to the end, no step was cut.
        ended = run != fault_injection::kKilled;
        if (ended) {
          if (run != kImportEnded) return "child died: the import " + run;
          // A cut after the end checks that the import's own flushes made its result durable.
          cut = fault_injection::CutPowerOfExt4Image(mounted);
        }
        if (!cut.empty()) return "child died: " + cut;
        ++cuts;
        // Unmounting and mounting again replays ext4's journal, as a restart after the cut would.
        if (umount(mounted.c_str()) != 0) return "child died: umount: " + std::string(std::strerror(errno));
        skipped = fault_injection::MountExt4Image(image, mounted);
        if (!skipped.empty()) return skipped;

        const std::string at =
            label + ", cut " + (ended ? std::string("after the import ended") : "before step " + std::to_string(step)) +
            ": ";
        std::vector<std::string> expectedOld = before;
        std::vector<std::string> expectedNew = after;
        if (c.newer) {
          // The newer save is written only once the file system's clock is past the journal's last
          // write.
          if (fs::exists(JournalFile(userdata))) WaitForChangesAfter(JournalFile(userdata), mounted);
          const std::string bytes = "newer save";
          std::ofstream(doc / c.newer, std::ios::binary | std::ios::trunc) << bytes;
          for (std::vector<std::string>* saves : {&expectedOld, &expectedNew}) {
            for (std::string& entry : *saves) {
              // The newer save's line is changed in both expected states: it must survive either
              // outcome.
              if (entry.rfind(std::string(c.newer) + "=", 0) == 0) entry = std::string(c.newer) + "=" + bytes;
            }
          }
        }
        std::string message;
        if (!FinishInterruptedSaveImport(userdata, message)) problems += at + "the finish failed: " + message + "\n";
        const std::vector<std::string> now = Snapshot(doc);
        if (now == expectedOld) {
          ++endedOld;
          // An import that ended must not come back old, unless old and new are the same, as for
          // the row that is undone.
          if (ended && expectedOld != expectedNew) problems += at + "the saves of an import that ended are lost\n";
        } else if (now == expectedNew) {
          ++endedNew;
        } else {
          problems += at + "neither wholly old nor wholly new:";
          for (const std::string& entry : now) {
            const size_t equals = entry.find('=');
            // File sizes instead of contents keep this report short.
            problems += " " + (equals == std::string::npos ? entry
                                                           : entry.substr(0, equals) + " (" +
                                                                 std::to_string(entry.size() - equals - 1) + " bytes)");
          }
          problems += "\n";
        }
        if (fs::exists(JournalFile(userdata))) problems += at + "the journal is left\n";
        for (const std::string& stray : StrayEntries(userdata)) problems += at + "left " + stray + "\n";
        const std::vector<std::string> backups =
            fs::exists(userdata) ? BackupFolders(userdata) : std::vector<std::string>{};
        for (const std::string& backup : backups) {
          if (Snapshot(userdata / backup) != before) problems += at + backup + " is not the saves from before\n";
        }
        if (umount(mounted.c_str()) != 0) return "child died: umount: " + std::string(std::strerror(errno));
        // A bound so a run that never ends stops the child with a report.
        if (step >= 2000) return "child died: " + label + ": the import never ends";
      }
      if (endedOld == 0) problems += label + ": never wholly old\n";
      // Wholly new must appear exactly for the rows that expect new saves.
      if ((endedNew > 0) == c.cut->finished({}).empty()) {
        problems += label + ": wholly new after " + std::to_string(endedNew) + " cuts\n";
      }
    }
    return problems + "cuts: " + std::to_string(cuts);
  });
  if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
  ASSERT_EQ(outcome.find("child died"), std::string::npos) << outcome;
  const size_t summary = outcome.rfind("cuts: ");
  ASSERT_NE(summary, std::string::npos) << outcome;
  EXPECT_EQ(outcome.substr(0, summary), "");
  // More than 40 cuts across all rows, so the check covers a meaningful number of steps.
  EXPECT_GT(std::stoi(outcome.substr(summary + 6)), 40) << "too few steps were cut to mean anything";
}

// The saves a new version is given appear in its user folder whole or not
// at all, wherever the copy is cut short, and the saves copied stay as they
// were; a copy after one cut short still gives them all.
TEST(SaveFiles, SavesCopiedIntoANewUserFolderAppearWholeOrNotAtAll) {
  TempFolder t;
  const fs::path from = t.path / "userdata";
  const fs::path to = t.path / "versions" / "v1" / "userdata";
  t.Put("userdata/doc/character.2.dat", "main");
  t.Put("userdata/doc/sub/a.dat", "a");
  t.Put("userdata/doc/b.dat", "b");
  const std::vector<std::string> saves = Snapshot(from / "doc");
  int cut = 0;
  for (int step = 1;; ++step) {
    fs::remove_all(to);
    fs::create_directories(to);
    // The copy is killed before its `step`-th file step. The copy made whole is the one that ran
    // through.
    std::string outcome = fault_injection::RunInChildKilledAtStep(step, [&] {
      uint64_t count = 0;
      std::string message;
      bool ok = CopySavesIntoNewUserFolder(from, to, count, message);
      return fault_injection::Outcome(ok, std::to_string(count) + " " + message);
    });
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
    // The saves copied from never change, whichever step the copy stopped at.
    EXPECT_EQ(Snapshot(from / "doc"), saves) << "step " << step;
    if (outcome != fault_injection::kKilled) {
      // The message is empty and the count is 3: the three files, the folders not counted.
      EXPECT_EQ(outcome, fault_injection::Outcome(true, "3 ")) << "step " << step;
      EXPECT_EQ(Snapshot(to / "doc"), saves);
      break;
    }
    ++cut;
    // A missing doc and an empty one both count as nothing copied.
    const bool none = !fs::exists(to / "doc") || fs::is_empty(to / "doc");
    // A cut copy leaves either no saves or all of them.
    EXPECT_TRUE(none || Snapshot(to / "doc") == saves) << "step " << step;
    uint64_t count = 0;
    std::string message;
    if (none) {
      // After a cut that left nothing, a fresh copy gives all three saves and nothing else in the
      // new user folder.
      ASSERT_TRUE(CopySavesIntoNewUserFolder(from, to, count, message)) << message;
      EXPECT_EQ(count, 3u);
      EXPECT_EQ(Snapshot(to / "doc"), saves) << "step " << step;
      EXPECT_EQ(game_fixtures::TreeListing(to), (std::vector<std::string>{"doc/", "doc/b.dat", "doc/character.2.dat",
                                                                          "doc/sub/", "doc/sub/a.dat"}))
          << "step " << step;
    } else {
      // Saves already there are never copied over.
      EXPECT_FALSE(CopySavesIntoNewUserFolder(from, to, count, message));
      // The refusal names the target doc and copies nothing over what is there.
      EXPECT_EQ(message, (to / "doc").string() + " already holds saves; nothing was copied over them.");
    }
  }
  // More than five steps were cut before the copy ran through.
  EXPECT_GT(cut, 5);
}

}  // namespace
