#include "gamefiles/save_files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <regex>

#include "allocation_watch.h"
#include "fault_injection.h"
#include "game_fixtures.h"
#include "gamefiles/zip_reader.h"

namespace fs = std::filesystem;
using namespace game_fixtures;

namespace {

// Writes beyond `limit` bytes fail with EFBIG while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = signal(SIGXFSZ, SIG_IGN);
    rlimit lower = saved_;
    lower.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lower);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, previous_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

size_t OpenDescriptorCount() {
  return static_cast<size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

std::vector<std::string> BackupFolders(const fs::path& userdata) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(userdata)) {
    std::string name = e.path().filename().string();
    if (name.rfind("doc_backup_", 0) == 0) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

TEST(SaveFiles, TimestampAndExtensions) {
  EXPECT_TRUE(std::regex_match(FormatTimestamp(), std::regex("20[0-9]{2}[01][0-9][0-3][0-9]_[0-2][0-9][0-5][0-9][0-6][0-9]")));
  struct Case {
    const char* path;
    bool zip;
  };
  const Case cases[] = {{"backup.zip", true},  {"backup.ZIP", true},    {"a/b.Zip", true},   {"save.dat", false},
                        {".zip", false},       {"x.zip.dat", false},    {"x.zipx", false},   {"dir.zip/save", false},
                        {"..", false},         {"noext", false}};
  for (const Case& c : cases) EXPECT_EQ(HasExtension(c.path, ".zip"), c.zip) << c.path;
}

TEST(SaveFiles, CountFilesAndBytes) {
  TempFolder t;
  uint64_t files = 7;
  uint64_t bytes = 7;
  EXPECT_FALSE(CountFilesAndBytes(t.path / "missing", files, bytes));
  EXPECT_EQ(files, 0u);
  EXPECT_EQ(bytes, 0u);
  t.Put("doc/a.dat", "12345");
  t.Put("doc/sub/deeper/b.dat", "123");
  t.Put("outside/big.dat", std::string(1000, 'x'));
  fs::create_directory_symlink(t.path / "outside", t.path / "doc" / "link");
  EXPECT_FALSE(CountFilesAndBytes(t.path / "doc" / "a.dat", files, bytes));
  ASSERT_TRUE(CountFilesAndBytes(t.path / "doc", files, bytes));
  EXPECT_EQ(files, 2u);
  EXPECT_EQ(bytes, 8u);
}

TEST(SaveFiles, ImportIntoEmptyAndNonEmptyDoc) {
  TempFolder t;
  fs::path userdata = t.path / "userdata";
  fs::path pick = t.Put("picked/character.2.dat", "new save");
  std::string message;
  ASSERT_TRUE(ImportSaveFiles({pick}, userdata, message)) << message;
  EXPECT_EQ(message, "Imported 1 save file(s).");
  EXPECT_TRUE(BackupFolders(userdata).empty());
  EXPECT_EQ(TempFolder::Read(userdata / "doc" / "character.2.dat"), "new save");

  t.Put("userdata/doc/sub/other.dat", "kept");
  fs::path second = t.Put("picked2/character.2.dat", "newer save");
  ASSERT_TRUE(ImportSaveFiles({second}, userdata, message)) << message;
  std::vector<std::string> backups = BackupFolders(userdata);
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_EQ(message, "Imported 1 save file(s). Backup saved to " + backups[0] + ".");
  EXPECT_EQ(TempFolder::Read(userdata / backups[0] / "character.2.dat"), "new save");
  EXPECT_EQ(TempFolder::Read(userdata / backups[0] / "sub" / "other.dat"), "kept");
  EXPECT_EQ(TempFolder::Read(userdata / "doc" / "character.2.dat"), "newer save");
}

TEST(SaveFiles, ImportMessagesWithoutFiles) {
  TempFolder t;
  std::string message;
  EXPECT_FALSE(ImportSaveFiles({}, t.path / "u", message));
  EXPECT_EQ(message, "No save files selected.");
  fs::create_directories(t.path / "folder");
  EXPECT_FALSE(ImportSaveFiles({t.path / "missing.dat", t.path / "folder"}, t.path / "u", message));
  EXPECT_EQ(message, "No valid save files were imported.");
}

TEST(SaveFiles, ImportOfTheSaveItselfCountsWithoutCopying) {
  TempFolder t;
  fs::path save = t.Put("u/doc/character.2.dat", "same file");
  std::string message;
  ASSERT_TRUE(ImportSaveFiles({save}, t.path / "u", message)) << message;
  EXPECT_EQ(message.rfind("Imported 1 save file(s). Backup saved to doc_backup_", 0), 0u) << message;
  EXPECT_EQ(TempFolder::Read(save), "same file");
}

TEST(SaveFiles, ImportZipWithHostileNames) {
  TempFolder t;
  ZipBuilder z;
  z.AddDeflated("files/doc/character.2.dat", std::string("main"));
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
  ASSERT_TRUE(ImportSaveFiles({zip}, userdata, message)) << message;
  EXPECT_EQ(message, "Imported 4 save file(s).");
  EXPECT_EQ(TreeListing(userdata / "doc"),
            (std::vector<std::string>{"character.2.dat", "x.dat", "y.dat", "z.dat"}));
  EXPECT_EQ(TempFolder::Read(userdata / "doc" / "character.2.dat"), "main");
  EXPECT_EQ(TreeListing(t.path), (std::vector<std::string>{"backup.zip", "u/", "u/doc/", "u/doc/character.2.dat",
                                                           "u/doc/x.dat", "u/doc/y.dat", "u/doc/z.dat"}));
}

TEST(SaveFiles, ImportZipStopsAtLinksOutOfDoc) {
  TempFolder t;
  fs::path userdata = t.path / "u";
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
  ASSERT_TRUE(ImportSavesFromZip(zip, userdata / "doc", count, message));
  EXPECT_EQ(count, 1u);
  EXPECT_TRUE(fs::is_empty(t.path / "outside"));
  EXPECT_TRUE(fs::is_empty(userdata / "doc2"));
}

TEST(SaveFiles, ImportSingleFileNeverFollowsALinkOutOfDoc) {
  TempFolder t;
  fs::path outside = t.Put("outside/character.2.dat", "not a save of this version");
  fs::create_directories(t.path / "u" / "doc");
  fs::create_symlink(outside, t.path / "u" / "doc" / "character.2.dat");
  fs::path pick = t.Put("pick/character.2.dat", "new");
  std::string message;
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
  const Case cases[] = {
      {std::string(100, 'j'), "Invalid zip archive (missing EOCD)."},
      {std::string(21, 'j'), "Invalid zip file."},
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
    EXPECT_FALSE(ImportSaveFiles({first, goodZip, broken, last}, t.path / "u", message));
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(TreeListing(t.path / "u"), (std::vector<std::string>{"doc/", "doc/a.dat"}));
    EXPECT_EQ(TempFolder::Read(t.path / "u" / "doc" / "a.dat"), "earlier");
  }
}

// Every file below `folder` with its bytes, for comparing whole trees.
std::vector<std::string> TreeWithContents(const fs::path& folder) {
  std::vector<std::string> out;
  for (const std::string& name : TreeListing(folder)) {
    out.push_back(name.back() == '/' ? name : name + "=" + TempFolder::Read(folder / name));
  }
  return out;
}

TEST(SaveFiles, ReplacedSavesKeepTheirModeAndNewOnesFollowTheUmask) {
  TempFolder t;
  fs::path userdata = t.path / "userdata";
  struct Case {
    const char* name;
    mode_t before;  // 0: the import makes the file
    mode_t after;
  };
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
  mode_t saved = umask(022);
  std::string message;
  bool ok = ImportSaveFiles(picks, userdata, message);
  umask(saved);
  ASSERT_TRUE(ok) << message;
  for (const Case& c : cases) {
    struct stat st {};
    ASSERT_EQ(stat((userdata / "doc" / c.name).c_str(), &st), 0) << c.name;
    EXPECT_EQ(st.st_mode & 07777, c.after) << c.name;
    EXPECT_EQ(TempFolder::Read(userdata / "doc" / c.name), "new") << c.name;
  }
}

TEST(SaveFiles, ImportThatRunsOutOfDiskPutsEverythingBack) {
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
    WriteBytes(userdata / "doc" / "character.2.dat", RandomLike(1000, 4));
    t.Put("u/doc/x.dat", "old x");
    std::vector<std::string> before = TreeWithContents(userdata / "doc");
    std::vector<fs::path> picks;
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
    std::string outcome = fault_injection::RunInChild([&] {
      fault_injection::LimitFileSize(16384);
      std::string message;
      bool ok = ImportSaveFiles(picks, userdata, message);
      return fault_injection::Outcome(ok, message);
    });
    std::vector<std::string> backups = BackupFolders(userdata);
    ASSERT_EQ(backups.size(), 1u) << c.label;
    fs::path backup = userdata / backups[0];
    EXPECT_EQ(outcome, fault_injection::Outcome(false, std::string(c.failure) + " The import was undone; the backup is in " +
                                          backup.string() + "."))
        << c.label;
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
  std::string outcome = fault_injection::RunInChild([&] {
    fault_injection::LimitFileSize(16384);
    std::string message;
    bool ok = ImportSaveFiles({t.path / "backup.zip"}, t.path / "u", message);
    return fault_injection::Outcome(ok, message);
  });
  EXPECT_EQ(outcome, fault_injection::Outcome(false, "Failed writing deep/er/b.dat from backup.zip: File too large. The import was undone."));
  EXPECT_FALSE(fs::exists(t.path / "u"));
}

TEST(SaveFiles, ABackupThatFailsIsRemoved) {
  TempFolder t;
  fs::path userdata = t.path / "u";
  WriteBytes(userdata / "doc" / "big.dat", RandomLike(65536, 5));
  t.Put("u/doc/character.2.dat", "kept");
  fs::path pick = t.Put("pick/character.2.dat", "new");
  std::string outcome = fault_injection::RunInChild([&] {
    fault_injection::LimitFileSize(16384);
    std::string message;
    bool ok = ImportSaveFiles({pick}, userdata, message);
    return fault_injection::Outcome(ok, message);
  });
  EXPECT_EQ(outcome, fault_injection::Outcome(false, "Aborted import: could not create backup (File too large)."));
  EXPECT_TRUE(BackupFolders(userdata).empty());
  EXPECT_EQ(TempFolder::Read(userdata / "doc" / "character.2.dat"), "kept");
}

TEST(SaveFiles, ArchivesRepeatingTheSameBytesAreRefused) {
  // Many directory entries over one deflated block: a few kilobytes that
  // would write tens of megabytes.
  TempFolder t;
  ZipBuilder z;
  z.AddDeflated("character.2.dat", std::vector<uint8_t>(256 * 1024, 0));
  for (int i = 0; i < 100; ++i) {
    ZipBuilder::Entry& copy = z.AddDeflated("copy" + std::to_string(i) + ".dat", std::vector<uint8_t>(256 * 1024, 0));
    copy.data.clear();
    copy.local_header_offset = 0;
  }
  z.WriteTo(t.path / "bomb.zip");
  ASSERT_LT(fs::file_size(t.path / "bomb.zip"), 12u * 1024);
  std::string message;
  EXPECT_FALSE(ImportSaveFiles({t.path / "bomb.zip"}, t.path / "u", message));
  EXPECT_EQ(message, "Zip archive contained no valid save files.");
  EXPECT_FALSE(fs::exists(t.path / "u"));
}

TEST(SaveFiles, ArchivesPastTheFileCountAreRefused) {
  TempFolder t;
  ZipBuilder z;
  for (int i = 0; i <= 4096; ++i) z.AddStored("s" + std::to_string(i) + ".dat", std::string("s"));
  z.WriteTo(t.path / "many.zip");
  std::string message;
  EXPECT_FALSE(ImportSaveFiles({t.path / "many.zip"}, t.path / "u", message));
  EXPECT_EQ(message, "Zip archive many.zip holds too much to import (more than 512 MiB or 4096 files).");
  EXPECT_FALSE(fs::exists(t.path / "u"));
}

TEST(SaveFiles, ExportFailsOnWhatItCannotRead) {
  struct Case {
    const char* label;
    const char* locked;  // made unreadable, below doc
  };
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
      std::string skip = fault_injection::DropReadOverride();
      if (!skip.empty()) return skip;
      std::string message;
      bool ok = ExportSaveBackupZip(userdata, dest, message);
      return fault_injection::Outcome(ok, message);
    });
    fs::permissions(locked, fs::perms::owner_all);
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
    EXPECT_EQ(outcome, fault_injection::Outcome(false, "Could not read " + locked.string() + ": Permission denied")) << c.label;
    EXPECT_FALSE(fs::exists(dest)) << c.label;
  }
}

TEST(SaveFiles, ZipArchiveMessages) {
  TempFolder t;
  ZipBuilder outOfBounds;
  outOfBounds.AddStored("a.dat", std::string("a"));
  outOfBounds.directory_offset = 5000;
  outOfBounds.WriteTo(t.path / "bounds.zip");
  ZipBuilder nothingUsable;
  nothingUsable.AddStored("../up.dat", std::string("a"));
  nothingUsable.AddStored("weird.dat", std::string("b")).method = 12;
  nothingUsable.WriteTo(t.path / "nothing.zip");
  struct Case {
    const char* file;
    const char* message;
  };
  const Case cases[] = {
      {"bounds.zip", "Corrupt zip directory."},
      {"nothing.zip", "Zip archive contained no valid save files."},
      {"absent.zip", "Could not open backup zip."},
  };
  for (const Case& c : cases) {
    uint64_t count = 0;
    std::string message;
    EXPECT_FALSE(ImportSavesFromZip(t.path / c.file, t.path / "doc", count, message)) << c.file;
    EXPECT_EQ(message, c.message) << c.file;
    EXPECT_EQ(count, 0u);
  }
}

TEST(SaveFiles, ExportCopyAndMessages) {
  TempFolder t;
  fs::path userdata = t.path / "u";
  std::string message;
  EXPECT_FALSE(ExportSaveBackupZip(userdata, t.path / "out" / "save.dat", message));
  EXPECT_EQ(message, "No save data folder found at " + (userdata / "doc").string());
  fs::create_directories(userdata / "doc");
  EXPECT_FALSE(ExportSaveBackupZip(userdata, t.path / "out" / "save.dat", message));
  EXPECT_EQ(message, "No character.2.dat save file found yet.");
  EXPECT_FALSE(ExportSaveBackupZip(userdata, t.path / "out" / "all.zip", message));
  EXPECT_EQ(message, "No save files found to export.");

  t.Put("u/doc/character.2.dat", std::string(2048, 's'));
  fs::path dest = t.path / "new" / "folder" / "save.dat";
  ASSERT_TRUE(ExportSaveBackupZip(userdata, dest, message)) << message;
  EXPECT_EQ(message, "Exported character.2.dat (2.0 KB) to " + dest.string());
  EXPECT_EQ(TempFolder::Read(dest), std::string(2048, 's'));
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
  EXPECT_TRUE(std::regex_match(message, std::regex("Exported 4 save file\\(s\\) \\([0-9]+\\.[0-9] KB\\) to .*backup\\.ZIP")))
      << message;
  EXPECT_EQ(RunProgram({"unzip", "-tqq", dest.string()}), 0);

  ZipSource source(dest);
  std::vector<ZipEntry> entries;
  ASSERT_TRUE(ListZipEntries(source, entries));
  ASSERT_EQ(entries.size(), 4u);
  for (const ZipEntry& e : entries) {
    EXPECT_EQ(e.name.find("doc/"), std::string::npos) << e.name;
    uint16_t expected = e.name == "settings.txt" ? 8 : 0;
    if (e.name != "sub/nested.dat") {
      EXPECT_EQ(e.method, expected) << e.name;
    }
  }

  fs::path other = t.path / "other";
  ASSERT_TRUE(ImportSaveFiles({dest}, other, message)) << message;
  EXPECT_EQ(message, "Imported 4 save file(s).");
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
      FileSizeLimit limit(4096);
      EXPECT_FALSE(ExportSaveBackupZip(t.path / "u", dest, message)) << name;
    }
    if (HasExtension(dest, ".zip")) {
      EXPECT_EQ(message, "Disk error writing backup zip.");
    } else {
      EXPECT_EQ(message.rfind("Failed exporting save: ", 0), 0u) << message;
    }
    EXPECT_EQ(TempFolder::Read(dest), "earlier backup") << name;
    EXPECT_EQ(TreeListing(dest.parent_path()), std::vector<std::string>{name});
  }
}

TEST(SaveFiles, ExportWithoutMemoryFailsAndKeepsTheEarlierBackup) {
  if (!AllocationWatchActive()) GTEST_SKIP() << "the sanitizer keeps its own allocator";
  for (const char* name : {"earlier.zip", "earlier.dat"}) {
    TempFolder t;
    WriteBytes(t.path / "u" / "doc" / "character.2.dat", RandomLike(200000, 3));
    fs::path dest = t.Put("exports/" + std::string(name), "earlier backup");
    std::string message;
    bool exported = true;
    size_t openFiles = OpenDescriptorCount();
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
  SparseFile(t.path / "u" / "doc" / "huge.dat", 0x100000000ull);
  fs::path dest = t.Put("backup.zip", "earlier");
  std::string message;
  EXPECT_FALSE(ExportSaveBackupZip(t.path / "u", dest, message));
  EXPECT_EQ(message, "File too large for a ZIP archive (4 GiB or more): huge.dat");
  EXPECT_EQ(TempFolder::Read(dest), "earlier");
}

TEST(SaveFiles, BackupsInTheSameSecondNeverOverwrite) {
  TempFolder t;
  fs::path userdata = t.path / "u";
  t.Put("u/doc/character.2.dat", "v1");
  std::string stamp;
  std::string message;
  for (int attempt = 0; attempt < 3; ++attempt) {
    stamp = FormatTimestamp();
    fs::create_directories(userdata / ("doc_backup_" + stamp));
    t.Put("u/doc_backup_" + stamp + "/character.2.dat", "older backup");
    ASSERT_TRUE(ImportSaveFiles({t.Put("p/character.2.dat", "v2")}, userdata, message)) << message;
    if (FormatTimestamp() == stamp) break;
  }
  EXPECT_EQ(message, "Imported 1 save file(s). Backup saved to doc_backup_" + stamp + "_2.");
  EXPECT_EQ(TempFolder::Read(userdata / ("doc_backup_" + stamp) / "character.2.dat"), "older backup");
  EXPECT_EQ(TempFolder::Read(userdata / ("doc_backup_" + stamp + "_2") / "character.2.dat"), "v1");

  ASSERT_TRUE(ImportSaveFiles({t.Put("p/character.2.dat", "v3")}, userdata, message)) << message;
  std::vector<std::string> backups = BackupFolders(userdata);
  EXPECT_GE(backups.size(), 3u);
  EXPECT_EQ(TempFolder::Read(userdata / ("doc_backup_" + stamp + "_2") / "character.2.dat"), "v1");
}

TEST(SaveFiles, ImportAbortsWhenNoBackupName) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    TempFolder t;
    fs::path userdata = t.path / "u";
    t.Put("u/doc/character.2.dat", "precious");
    std::string stamp = FormatTimestamp();
    t.Put("u/doc_backup_" + stamp, "a file, not a folder");
    for (int n = 2; n <= 1000; ++n) fs::create_directory(userdata / ("doc_backup_" + stamp + "_" + std::to_string(n)));
    std::string message;
    bool ok = ImportSaveFiles({t.Put("p/character.2.dat", "new")}, userdata, message);
    if (FormatTimestamp() != stamp) continue;  // the second changed: the names taken were the wrong ones
    EXPECT_FALSE(ok);
    EXPECT_EQ(message, "Aborted import: could not create backup (File exists).");
    EXPECT_EQ(TempFolder::Read(userdata / "doc" / "character.2.dat"), "precious");
    return;
  }
  GTEST_SKIP() << "the clock moved on during every attempt";
}

TEST(SaveFiles, ExportKeepsSavesWhoseNamesHoldTwoDots) {
  TempFolder t;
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
  z.AddStored("escape/back.dat", std::string("planted"));
  z.AddStored("b.dat", std::string("new b"));
  z.WriteTo(t.path / "backup.zip");
  std::string message;
  ASSERT_TRUE(ImportSaveFiles({t.path / "backup.zip"}, userdata, message)) << message;
  EXPECT_EQ(message.rfind("Imported 1 save file(s).", 0), 0u) << message;
  EXPECT_TRUE(fs::is_symlink(t.path / "outside" / "back.dat"));
  EXPECT_EQ(TreeListing(t.path / "outside"), std::vector<std::string>{"back.dat"});
  EXPECT_EQ(TempFolder::Read(userdata / "doc" / "a.dat"), "old a");
}

}  // namespace
