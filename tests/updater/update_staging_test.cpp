#include "updater/update_staging.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <optional>
#include <set>

#include "file_steps.h"
#include "forked_child.h"
#include "le_bytes.h"
#include "refused_calls.h"
#include "temp_folder.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

const std::string kProgram(2048, 'P');
const std::string kArchive(kUpdateArchiveName);

// Every regular file under `root`, as relative generic paths.
std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_regular_file()) files.insert(fs::relative(it->path(), root).generic_string());
  }
  return files;
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// Marks the entry as written on Unix with `mode` (type bits included).
void SetUnixMode(std::vector<uint8_t>& zip, const ZipBuilder& builder, size_t index, uint32_t mode) {
  size_t at = builder.layout().central_entries[index];
  PatchLe16(zip, at + 4, 0x031E);
  PatchLe32(zip, at + 38, mode << 16);
}

struct Staging {
  TempFolder folder;
  fs::path archive() const { return folder.path / kUpdateArchiveName; }
  fs::path staging() const { return folder.path / kUpdateStagingName; }
  bool Apply(std::string& error) { return ApplyUpdateArchive(archive(), staging(), folder.path, error); }
};

TEST(UpdateStaging, SkipRules) {
  struct Case {
    const char* label;
    bool settings_file;
    std::set<std::string> staged;
  };
  const std::set<std::string> always = {"qxv_pc",         "lib/a.so",       "sub/userdata/kept.txt",
                                        "sub/qxv_pc.ini", "abs/file",       "lead",
                                        "back/slash.txt", "deflated.txt",   "qxv_pc.qxv-new",
                                        "sub/_update_backup/x", "sub/game_data/files/kept.txt"};
  std::set<std::string> withIni = always;
  withIni.insert("QXV_PC.INI");
  const Case cases[] = {
      {"settings file present", true, always},
      {"no settings file", false, withIni},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Staging s;
    if (c.settings_file) s.folder.Put(kSettingsFileName, "[settings]");
    ZipBuilder zip;
    zip.AddDeflated("qxv_pc", kProgram);
    zip.AddStored("lib/a.so", "lib");
    zip.AddStored("userdata/save.dat", "no");
    zip.AddStored("UserData/x", "no");
    zip.AddStored("Versions/v/x", "no");
    zip.AddStored("work_bins/a", "no");
    zip.AddStored("WORK_BINS/b", "no");
    zip.AddStored("sub/userdata/kept.txt", "yes");
    zip.AddStored("QXV_PC.INI", "ini");
    zip.AddStored("sub/qxv_pc.ini", "ini");
    zip.AddStored("../evil", "no");
    zip.AddStored("a/../../evil2", "no");
    zip.AddStored("a..b", "no");
    zip.AddStored("c:/x", "no");
    zip.AddStored("./userdata/save.dat", "no");
    zip.AddStored(".//Versions/v/x", "no");
    zip.AddStored("/./work_bins/a", "no");
    zip.AddStored("./QXV_PC.INI", "ini");
    zip.AddStored(std::string("qxv_pc.ini\0.txt", 14), "no");
    zip.AddStored(std::string("userdata\0/x", 12), "no");
    zip.AddStored("Versions", "no");
    zip.AddStored("/work_bins", "no");
    zip.AddStored("/abs/file", "yes");
    zip.AddStored("//lead", "yes");
    zip.AddStored("dir/", "");
    zip.AddStored("\\", "");
    zip.AddStored("back\\slash.txt", "yes");
    zip.AddDeflated("deflated.txt", std::string(5000, 'd'));
    // The apply script's own names, in the program folder.
    zip.AddStored("_update_backup/new/qxv_pc", "no");
    zip.AddStored("_Update_Staging/qxv_pc", "no");
    zip.AddStored("_apply_update.sh", "no");
    zip.AddStored("_update_download.zip", "no");
    zip.AddStored("_update_finished/old/qxv_pc", "no");
    zip.AddStored("_Update.lock", "no");
    zip.AddStored("_update_complete/qxv_pc", "no");
    zip.AddStored("qxv_pc.qxv-new", "yes");
    zip.AddStored("sub/_update_backup/x", "yes");
    // The folders beside the program where the game data is looked for.
    zip.AddStored("com.qo.games.qv_row/files/.depot/a", "no");
    zip.AddStored("Game_Data/files/asset_list_base.txt", "no");
    zip.AddStored("./game_data", "no");
    zip.AddStored("sub/game_data/files/kept.txt", "yes");
    // Entries that are never staged are never read.
    zip.AddStored("userdata/odd-method", "no").method = 12;
    zip.AddStored("../bad-local", "no").local_header_offset = 3;
    zip.WriteTo(s.archive());

    std::string error;
    ASSERT_TRUE(s.Apply(error)) << error;
    EXPECT_EQ(error, "");
    std::set<std::string> staged = c.staged;
    staged.insert(kStagingCompleteName);
    EXPECT_EQ(FilesUnder(s.staging()), staged);
    EXPECT_EQ(TempFolder::Read(s.staging() / "qxv_pc"), kProgram);
    EXPECT_EQ(TempFolder::Read(s.staging() / "deflated.txt"), std::string(5000, 'd'));
    EXPECT_FALSE(fs::exists(s.folder.path / "evil"));
    EXPECT_FALSE(fs::exists(s.folder.path.parent_path() / "evil"));
  }
}

TEST(UpdateStaging, ProgramChecks) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> entries;
    bool ok;
  };
  const Case cases[] = {
      {"program of 1024 bytes", {{"qxv_pc", std::string(1024, 'x')}}, true},
      {"program of 1023 bytes", {{"qxv_pc", std::string(1023, 'x')}}, false},
      {"no program", {{"readme.txt", "x"}}, false},
      {"program in another case", {{"QXV_PC", kProgram}}, false},
      {"program only in a folder", {{"bin/qxv_pc", kProgram}}, false},
      {"Windows program", {{"qxv_pc.exe", kProgram}}, false},
      {"no entries", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Staging s;
    ZipBuilder zip;
    for (const auto& [name, data] : c.entries) zip.AddStored(name, data);
    zip.WriteTo(s.archive());
    std::string error;
    EXPECT_EQ(s.Apply(error), c.ok);
    EXPECT_EQ(error, c.ok ? "" : "Update archive " + kArchive + " did not contain a valid qxv_pc.exe.");
  }
}

TEST(UpdateStaging, ModesAreNormalised) {
  struct Case {
    const char* name;
    std::optional<uint32_t> recorded;  // Unix mode with its type bits; none: an MS-DOS entry
    mode_t staged;
  };
  const Case cases[] = {
      {"qxv_pc", 0100600, 0755},     {"tool.sh", 0100750, 0755},   {"private.txt", 0100640, 0644},
      {"shared.txt", 0100666, 0644}, {"group.txt", 0100664, 0644}, {"world.sh", 0100777, 0755},
      {"setuid", 0104755, 0755},     {"untyped.sh", 0700, 0755},   {"plain.txt", std::nullopt, 0644},
  };
  Staging s;
  ZipBuilder zip;
  for (const Case& c : cases) zip.AddStored(c.name, c.name == std::string("qxv_pc") ? kProgram : "x");
  zip.AddStored("folder-entry", "");
  std::vector<uint8_t> bytes = zip.Build();
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].recorded) SetUnixMode(bytes, zip, i, *cases[i].recorded);
  }
  SetUnixMode(bytes, zip, std::size(cases), 040755);
  ZipBuilder::WriteFile(s.archive(), bytes);

  // No umask stands between the archive and the modes.
  mode_t mask = umask(0);
  std::string error;
  bool ok = s.Apply(error);
  umask(mask);
  ASSERT_TRUE(ok) << error;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ModeOf(s.staging() / c.name), c.staged);
  }
  EXPECT_FALSE(fs::exists(s.staging() / "folder-entry"));
  EXPECT_EQ(ModeOf(s.staging()), 0700u);
}

TEST(UpdateStaging, EntriesThatAreNoFilesFail) {
  struct Case {
    const char* label;
    uint32_t recorded;
  };
  const Case cases[] = {
      {"link", 0120777},
      {"fifo", 0010644},
      {"device", 0060644},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Staging s;
    ZipBuilder zip;
    zip.AddStored("qxv_pc", kProgram);
    zip.AddStored("lib/link.so", "a.so");
    std::vector<uint8_t> bytes = zip.Build();
    SetUnixMode(bytes, zip, 1, c.recorded);
    ZipBuilder::WriteFile(s.archive(), bytes);
    std::string error;
    EXPECT_FALSE(s.Apply(error));
    EXPECT_EQ(error, "Update archive entry is not a regular file: lib/link.so");
  }
}

// The refusal names the downloaded archive and says what is wrong with the
// entry.
TEST(UpdateStaging, UnreadableEntriesFail) {
  struct Case {
    const char* label;
    std::function<void(ZipBuilder::Entry&)> damage;
    std::string error;  // after the archive's name
  };
  const Case cases[] = {
      {"unsupported method", [](ZipBuilder::Entry& e) { e.method = 12; },
       " cannot be read whole: lib/a.so is compressed by a method the program does not read (method 12, bzip2)."},
      {"no local header", [](ZipBuilder::Entry& e) { e.local_header_offset = 3; },
       " is damaged: the local header of lib/a.so is damaged."},
      {"damaged deflate data", [](ZipBuilder::Entry& e) { e.data.assign(e.data.size(), 0xFF); },
       " is damaged: the compressed data of lib/a.so is damaged."},
      {"data past the end", [](ZipBuilder::Entry& e) { e.compressed_size = 1u << 20; },
       " is damaged: the data of lib/a.so runs past the end of the archive."},
      {"size the data cannot inflate to", [](ZipBuilder::Entry& e) { e.uncompressed_size = 64u << 20; },
       " is damaged: lib/a.so is not the size the archive records."},
      {"size one above what the data inflates to", [](ZipBuilder::Entry& e) { ++e.uncompressed_size; },
       " is damaged: lib/a.so is not the size the archive records."},
      {"password-protected", [](ZipBuilder::Entry& e) { e.flags = 1; },
       " is password-protected, which the program does not read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Staging s;
    ZipBuilder zip;
    zip.AddStored("qxv_pc", kProgram);
    c.damage(zip.AddDeflated("lib/a.so", std::string(3000, 'l')));
    zip.AddStored("lib/b.so", "b");
    zip.WriteTo(s.archive());
    std::string error;
    EXPECT_FALSE(s.Apply(error));
    EXPECT_EQ(error, "Downloaded update archive " + kArchive + c.error);
    EXPECT_FALSE(fs::exists(s.staging() / kStagingCompleteName));
  }
}

// Which of two entries over the same bytes holds the real file cannot be
// told: the update is refused before anything is staged, never read around
// the pair. Entries kept out of the staging count too.
TEST(UpdateStaging, AnArchiveWhoseEntriesOverlapIsRefused) {
  const std::string program(kProgramFileName);
  struct Case {
    const char* label;
    std::function<void(ZipBuilder&)> change;  // of an archive whose entry 0 is the program
    std::string first, second;
  };
  const Case cases[] = {
      {"the program three times, two over one record",
       [&](ZipBuilder& z) {
         z.AddOverRecordOf(0, program);
         z.AddStored(program, std::string(2048, 'X'));
       },
       program, program},
      {"a library over another's record", [](ZipBuilder& z) { z.AddOverRecordOf(1, "lib/b.so"); }, "lib/a.so",
       "lib/b.so"},
      {"a kept-out name over the program's record", [](ZipBuilder& z) { z.AddOverRecordOf(0, "userdata/x"); },
       program, "userdata/x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Staging s;
    ZipBuilder zip;
    zip.AddDeflated(program, kProgram);
    zip.AddDeflated("lib/a.so", std::string(3000, 'l'));
    c.change(zip);
    zip.WriteTo(s.archive());
    std::string error;
    EXPECT_FALSE(s.Apply(error));
    EXPECT_EQ(error, "Update archive " + kArchive + " refused: its entries " + c.first + " and " + c.second +
                         " overlap (they share bytes in the archive).");
    EXPECT_FALSE(fs::exists(s.staging()));
  }
}

// A name the staging folder cannot hold is no name to leave out: the unpack
// fails and names the entry, whatever else the archive holds.
TEST(UpdateStaging, EntriesThatCannotBeStagedFailNamed) {
  struct Case {
    const char* label;
    size_t path_bytes;       // of the entry's path under the staging folder, its folder included
    size_t component_bytes;  // of each folder name in it
  };
  const Case cases[] = {
      {"path of 4,096 bytes", 4096, 100},
      {"path of 6,000 bytes", 6000, 100},
      {"folder name of 256 bytes", 400, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Staging s;
    const size_t prefix = s.staging().string().size() + 1;
    ASSERT_LT(prefix + c.component_bytes + 2, c.path_bytes);
    std::string name;
    while (prefix + name.size() + c.component_bytes + 2 < c.path_bytes) name += std::string(c.component_bytes, 'd') + "/";
    name += std::string(c.path_bytes - prefix - name.size(), 'f');
    ASSERT_EQ(prefix + name.size(), c.path_bytes);
    ZipBuilder zip;
    zip.AddStored("qxv_pc", kProgram);
    zip.AddStored(name, "left out");
    zip.AddStored("lib/a.so", "lib");
    zip.WriteTo(s.archive());
    std::string error;
    EXPECT_FALSE(s.Apply(error));
    EXPECT_EQ(error, "Update archive entry cannot be staged under " + s.staging().string() + " (" +
                         std::strerror(ENAMETOOLONG) + "): " + name);
    EXPECT_FALSE(fs::exists(s.staging() / kStagingCompleteName));
  }
}

TEST(UpdateStaging, SizeCaps) {
  struct Case {
    const char* label;
    UpdateStagingLimits limits;
    std::function<void(ZipBuilder&)> build;
    std::string error;  // empty: staged
  };
  const Case cases[] = {
      // Over 4 MB of data claiming 0xFFFFFFF0 bytes is refused before anything is read.
      {"claim of 0xFFFFFFF0 bytes", {},
       [](ZipBuilder& zip) {
         std::vector<uint8_t> stored(4300000, 'h');
         ZipBuilder::Entry& huge = zip.AddStored("huge.bin", ZipBuilder::Deflate(stored, 0));
         huge.method = 8;
         huge.uncompressed_size = 0xFFFFFFF0u;
       },
       "Update archive " + kArchive + " would unpack to more than 512.0 MB."},
      {"total over the cap", {.max_bytes = 6143},
       [](ZipBuilder& zip) {
         zip.AddStored("a.bin", std::string(2048, 'a'));
         zip.AddDeflated("b.bin", std::string(2048, 'b'));
       },
       "Update archive " + kArchive + " would unpack to more than 6 KB."},
      {"total at the cap", {.max_bytes = 6144},
       [](ZipBuilder& zip) {
         zip.AddStored("a.bin", std::string(2048, 'a'));
         zip.AddDeflated("b.bin", std::string(2048, 'b'));
       },
       ""},
      // Skipped entries count too: each is walked.
      {"more entries than the bound", {.max_entries = 3},
       [](ZipBuilder& zip) {
         zip.AddStored("a.txt", "a");
         zip.AddStored("userdata/b.txt", "b");
         zip.AddStored("dir/", "");
       },
       "Update archive " + kArchive + " holds more than 3 entries."},
      {"entries at the bound", {.max_entries = 4},
       [](ZipBuilder& zip) {
         zip.AddStored("a.txt", "a");
         zip.AddStored("userdata/b.txt", "b");
         zip.AddStored("dir/", "");
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Staging s;
    ZipBuilder zip;
    zip.AddStored("qxv_pc", kProgram);
    c.build(zip);
    zip.WriteTo(s.archive());
    std::string error;
    EXPECT_EQ(ApplyUpdateArchive(s.archive(), s.staging(), s.folder.path, error, c.limits), c.error.empty());
    EXPECT_EQ(error, c.error);
  }
}

TEST(UpdateStaging, ProgramWithoutARecordedModeIsExecutable) {
  Staging s;
  ZipBuilder zip;
  zip.AddDeflated("qxv_pc", kProgram);
  zip.WriteTo(s.archive());
  std::string error;
  ASSERT_TRUE(s.Apply(error)) << error;
  EXPECT_EQ(ModeOf(s.staging() / "qxv_pc"), 0755u);
}

TEST(UpdateStaging, ChecksumMismatchFails) {
  struct Case {
    const char* label;
    bool deflated;
    bool byte_changed;  // in the data after zipping, else in the recorded CRC-32
  };
  const Case cases[] = {
      {"stored, its CRC-32 changed", false, false},
      {"deflated, its CRC-32 changed", true, false},
      {"stored, a byte changed after zipping", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Staging s;
    ZipBuilder zip;
    zip.AddStored("qxv_pc", kProgram);
    ZipBuilder::Entry& lib = c.deflated ? zip.AddDeflated("lib/a.so", "library bytes") : zip.AddStored("lib/a.so", "library bytes");
    if (c.byte_changed) {
      lib.data[3] ^= 1;
    } else {
      lib.crc ^= 1;
    }
    zip.WriteTo(s.archive());
    std::string error;
    EXPECT_FALSE(s.Apply(error));
    EXPECT_EQ(error, "Downloaded update archive " + kArchive + " is damaged: lib/a.so does not match its checksum.");
    EXPECT_FALSE(fs::exists(s.staging() / kStagingCompleteName));
  }
}

TEST(UpdateStaging, UnreadableArchives) {
  struct Case {
    const char* label;
    std::vector<uint8_t> bytes;
    bool write;
    std::string error;
  };
  ZipBuilder good;
  good.AddStored("qxv_pc", kProgram);
  ZipBuilder outside;
  outside.AddStored("qxv_pc", kProgram);
  outside.directory_offset = 1u << 30;
  // The program and a library come before the entry the directory loses.
  ZipBuilder three;
  three.AddStored("qxv_pc", kProgram);
  three.AddStored("lib/a.so", "library");
  three.AddStored("lib/b.so", "library");
  std::vector<uint8_t> damaged = three.Build();
  damaged[three.layout().central_entries[2]] = 'X';
  // A count below its entries, and no ZIP64 record to give another.
  three.total_entries = 2;
  ZipBuilder large;
  large.AddStored("qxv_pc", kProgram);
  ZipBuilder::Entry& huge = large.AddStored("movie.bin", std::string("movie"));
  huge.uncompressed_size = 0xFFFFFFFF;
  huge.central_extra = ZipBuilder::Zip64Field(5ull << 30);
  const std::string kCutShort =
      std::string("Downloaded update archive ") + kUpdateArchiveName + " is cut short or is not a ZIP archive.";
  const Case cases[] = {
      {"missing", {}, false, "Could not open downloaded update archive " + kArchive + "."},
      {"21 bytes", std::vector<uint8_t>(21, 0), true, kCutShort},
      {"not a ZIP", std::vector<uint8_t>(100, 'z'), true, kCutShort},
      {"bytes after the end record",
       [&] {
         std::vector<uint8_t> b = good.Build();
         b.push_back(0);
         return b;
       }(),
       true, kCutShort},
      {"directory outside", outside.Build(), true,
       "Corrupt ZIP central directory: " + kArchive + " places its directory past its end."},
      {"directory damaged after two entries", damaged, true,
       "Corrupt ZIP central directory: " + kArchive + " lists 3 entries, but entry 3 cannot be read."},
      {"more entries than its count", three.Build(), true,
       "Corrupt ZIP central directory: " + kArchive + " counts 2 entries, but lists more."},
      {"a ZIP64 entry of 5 GiB", large.Build(), true,
       "Update archive refused: " + kArchive +
           " is a ZIP64 archive with data at 4 GiB or beyond, which the program does not read."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Staging s;
    if (c.write) ZipBuilder::WriteFile(s.archive(), c.bytes);
    std::string error;
    EXPECT_FALSE(s.Apply(error));
    EXPECT_EQ(error, c.error);
    EXPECT_FALSE(fs::exists(s.staging()));
  }
}

// A read the disk fails, as of a bad block, is told with the system's reason
// and the archive's name: the download's bytes may well be whole.
TEST(UpdateStaging, AReadErrorNamesTheArchiveAndTheSystemsReason) {
  struct Case {
    const char* label;
    bool directory;  // its end record's read fails, else the library's data
  };
  for (const Case& c : {Case{"the directory", true}, Case{"an entry's data", false}}) {
    SCOPED_TRACE(c.label);
    Staging s;
    ZipBuilder zip;
    zip.AddStored("qxv_pc", kProgram);
    zip.AddStored("lib/a.so", "library");
    zip.WriteTo(s.archive());
    // An archive this small is searched for its end record from its start.
    const uint64_t offset = c.directory ? 0 : zip.layout().local_headers[1] + 30 + std::string("lib/a.so").size();
    std::string outcome = fault_injection::RunInChild([&] {
      std::string skip = fault_injection::FailReadsAt(offset, EIO);
      if (!skip.empty()) return skip;
      std::string error;
      return fault_injection::Outcome(s.Apply(error), error);
    });
    if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
    EXPECT_EQ(outcome, fault_injection::Outcome(false, "Could not read downloaded update archive " + kArchive + ": " +
                                                           std::strerror(EIO) + "."));
  }
}

TEST(UpdateStaging, EarlierStagingIsReplaced) {
  Staging s;
  s.folder.Put(std::string(kUpdateStagingName) + "/old/file.txt", "old");
  ZipBuilder zip;
  zip.AddStored("qxv_pc", kProgram);
  zip.WriteTo(s.archive());
  std::string error;
  ASSERT_TRUE(s.Apply(error)) << error;
  EXPECT_EQ(FilesUnder(s.staging()), (std::set<std::string>{"qxv_pc", kStagingCompleteName}));
}

TEST(UpdateStaging, WriteFailures) {
  Staging s;
  s.folder.Put("blocker", "a file where the staging folder should be");
  ZipBuilder zip;
  zip.AddStored("qxv_pc", kProgram);
  zip.WriteTo(s.archive());
  std::string error;
  EXPECT_FALSE(ApplyUpdateArchive(s.archive(), s.folder.path / "blocker" / "staging", s.folder.path, error));
  EXPECT_EQ(error, "Could not create update staging folder (check folder write permissions).");

  Staging t;
  ZipBuilder clash;
  clash.AddStored("qxv_pc", kProgram);
  clash.AddStored("a", "file");
  clash.AddStored("a/b", "under a file");
  clash.WriteTo(t.archive());
  EXPECT_FALSE(t.Apply(error));
  EXPECT_EQ(error, "Failed writing staged update file: a/b");
}

TEST(UpdateStaging, FileSizeLimitIsADiskError) {
  Staging s;
  ZipBuilder zip;
  zip.AddStored("qxv_pc", kProgram);
  zip.AddDeflated("big.bin", std::string(65536, 'b'));
  zip.WriteTo(s.archive());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {16384, 16384};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    bool ok = s.Apply(error);
    _exit(!ok && error == "Disk error writing staged file: big.bin" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(UpdateStaging, RemoveLeftovers) {
  TempFolder folder;
  folder.Put(std::string(kUpdateStagingName) + "/x/y", "y");
  folder.Put(kUpdateArchiveName, "zip");
  folder.Put(kApplyScriptName, "sh");
  folder.Put(std::string(kUpdateBackupName) + "/new/qxv_pc", "new");
  folder.Put("qxv_pc", "keep");
  EXPECT_TRUE(RemoveUpdateLeftovers(folder.path));
  // The lock file stays: a lock file removed while another opens it locks nothing.
  EXPECT_EQ(FilesUnder(folder.path), (std::set<std::string>{"qxv_pc", kUpdateLockName}));
  EXPECT_FALSE(fs::exists(folder.path / kUpdateStagingName));
  EXPECT_FALSE(fs::exists(folder.path / kUpdateBackupName));
  EXPECT_TRUE(RemoveUpdateLeftovers(folder.path));
}

// Once an apply has recorded that every file is in place, what it left is
// only removed: nothing goes back, whichever of its old copies remain.
TEST(UpdateStaging, LeftoversOfAFinishedApplyAreNeverUndone) {
  TempFolder folder;
  const std::string finished = kUpdateFinishedName;
  folder.Put("qxv_pc", "new program");
  folder.Put("lib/a.so", "new a");
  folder.Put("lib/added.so", "new file");
  folder.Put(finished + "/old/lib/a.so", "old a");
  folder.Put(finished + "/added/lib/added.so", "");
  folder.Put(finished + "/new/lib/.keep", "");
  std::string failure;
  EXPECT_TRUE(RemoveUpdateLeftovers(folder.path, &failure)) << failure;
  EXPECT_EQ(FilesUnder(folder.path), (std::set<std::string>{"qxv_pc", "lib/a.so", "lib/added.so", kUpdateLockName}));
  EXPECT_EQ(TempFolder::Read(folder.path / "qxv_pc"), "new program");
  EXPECT_EQ(TempFolder::Read(folder.path / "lib" / "a.so"), "new a");
  EXPECT_FALSE(fs::exists(folder.path / finished));
}

// While an apply script holds the folder's lock, the start-up's clean-up
// touches nothing and does not wait; once the lock is free it undoes the
// unfinished apply.
TEST(UpdateStaging, LeftoversOfARunningApplyAreLeftToIt) {
  TempFolder folder;
  const std::string backup = kUpdateBackupName;
  folder.Put("qxv_pc", "old program");
  folder.Put("lib/a.so", "new a");
  folder.Put(backup + "/old/lib/a.so", "old a");
  folder.Put(backup + "/new/qxv_pc", "new program");
  folder.Put(std::string(kUpdateStagingName) + "/qxv_pc", "new program");
  folder.Put(kUpdateArchiveName, "zip");
  int lock = open((folder.path / kUpdateLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  const std::set<std::string> during = FilesUnder(folder.path);
  EXPECT_TRUE(RemoveUpdateLeftovers(folder.path));
  EXPECT_EQ(FilesUnder(folder.path), during);
  EXPECT_EQ(TempFolder::Read(folder.path / "lib" / "a.so"), "new a");
  close(lock);
  EXPECT_TRUE(RemoveUpdateLeftovers(folder.path));
  EXPECT_EQ(FilesUnder(folder.path), (std::set<std::string>{"qxv_pc", "lib/a.so", kUpdateLockName}));
  EXPECT_EQ(TempFolder::Read(folder.path / "lib" / "a.so"), "old a");
}

// An undo that could not finish keeps the backup folder; from then on an
// update names that folder instead of failing once the program has closed.
TEST(UpdateStaging, AKeptBackupFolderIsNamed) {
  TempFolder folder;
  EXPECT_EQ(KeptBackupText(folder.path), "");
  folder.Put(std::string(kUpdateBackupName) + "/old/c.txt", "old c");
  folder.Put("c.txt/inside", "a folder now stands where c.txt was");
  std::string failure;
  EXPECT_FALSE(RemoveUpdateLeftovers(folder.path, &failure));
  const std::string text = KeptBackupText(folder.path);
  EXPECT_NE(text.find((folder.path / kUpdateBackupName).string()), std::string::npos) << text;
}

// While an apply holds the folder's lock, its backup folder is its own: the
// text says an update is being applied and never asks for files to be moved.
TEST(UpdateStaging, AKeptBackupFolderIsNotNamedWhileAnApplyRuns) {
  TempFolder folder;
  folder.Put(std::string(kUpdateBackupName) + "/old/qxv_pc", "old program");
  int lock = open((folder.path / kUpdateLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  const std::string during = KeptBackupText(folder.path);
  EXPECT_EQ(during.find("Put them back"), std::string::npos) << during;
  EXPECT_NE(during.find("An update is being downloaded or applied in " + folder.path.string()), std::string::npos)
      << during;
  close(lock);
  EXPECT_NE(KeptBackupText(folder.path).find("Put them back"), std::string::npos);
}

// The clean-up removes what an apply made in its folders (the new, old,
// added and part trees) and nothing else; a folder that holds more is kept,
// and said so, and an update names it until it is moved away.
TEST(UpdateStaging, LeftoversRemoveOnlyWhatAnApplyMade) {
  struct Case {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;  // below the program folder
    std::set<std::string> after;                              // besides the program and the lock file
    bool named;  // the update then names the folder
  };
  const std::string backup = kUpdateBackupName;
  const std::string finished = kUpdateFinishedName;
  const Case cases[] = {
      {"the user's own folder of the backup's name",
       {{backup + "/notes.txt", "mine"}, {backup + "/mystuff/x.txt", "mine too"}},
       {backup + "/notes.txt", backup + "/mystuff/x.txt"},
       true},
      {"the user's files beside an apply's trees",
       {{"lib/a.so", "new a"}, {backup + "/old/lib/a.so", "old a"}, {backup + "/new/qxv_pc", "new"},
        {backup + "/notes.txt", "mine"}},
       {"lib/a.so", backup + "/notes.txt"},
       true},
      {"the user's files in a finished apply's folder",
       {{finished + "/old/lib/a.so", "old a"}, {finished + "/part/lib/b.so", "half"}, {finished + "/notes.txt", "mine"}},
       {finished + "/notes.txt"},
       true},
      {"a file of the backup's name", {{backup, "a file"}}, {backup}, true},
      {"only an apply's trees", {{backup + "/old/lib/a.so", "old a"}, {finished + "/new/x", "x"}}, {"lib/a.so"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder folder;
    folder.Put("qxv_pc", "program");
    for (const auto& [name, text] : c.files) folder.Put(name, text);
    std::string failure;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(RemoveUpdateLeftovers(folder.path, &failure)) << failure;
    const std::string said = testing::internal::GetCapturedStderr();
    std::set<std::string> after = c.after;
    after.insert({"qxv_pc", kUpdateLockName});
    EXPECT_EQ(FilesUnder(folder.path), after);
    // The user's own files keep their bytes.
    for (const auto& [name, text] : c.files) {
      const bool inAnApplysFolder = name.rfind(backup, 0) == 0 || name.rfind(finished, 0) == 0;
      if (inAnApplysFolder && after.count(name) != 0) {
        EXPECT_EQ(TempFolder::Read(folder.path / name), text) << name;
      }
    }
    const std::string text = KeptBackupText(folder.path);
    if (c.named) {
      EXPECT_NE(said.find("no update made"), std::string::npos) << said;
      EXPECT_NE(text.find("holds files that no update made"), std::string::npos) << text;
    } else {
      EXPECT_EQ(said, "");
      EXPECT_EQ(text, "");
    }
  }
}

// An update whose file stands where the program folder has a folder, or
// whose folder stands where it has a file, is refused when it is unpacked,
// naming the entry: the apply replaces files one rename at a time.
TEST(UpdateStaging, AFileTurnedIntoAFolderOrBackIsRefused) {
  struct Case {
    const char* label;
    std::string existing;  // below the program folder
    std::string entry;
    std::string error;
  };
  const Case cases[] = {
      {"a folder becomes a file", "data/inside.txt", "data",
       "Update archive entry data would replace the folder {exe}/data with a file. Move that folder out of the "
       "program folder and try the update again."},
      {"a file becomes a folder", "lib", "lib/a.so",
       "Update archive entry lib/a.so needs a folder where {exe}/lib is a file. Move that file out of the program "
       "folder and try the update again."},
      {"a file deeper down becomes a folder", "res/ui", "res/ui/a.png",
       "Update archive entry res/ui/a.png needs a folder where {exe}/res/ui is a file. Move that file out of the "
       "program folder and try the update again."},
      {"a file stays a file", "lib/a.so", "lib/a.so", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Staging s;
    s.folder.Put(c.existing, "old");
    ZipBuilder zip;
    zip.AddStored("qxv_pc", kProgram);
    zip.AddStored(c.entry, "new");
    zip.WriteTo(s.archive());
    std::string error;
    std::string expected = c.error;
    if (size_t at = expected.find("{exe}"); at != std::string::npos) expected.replace(at, 5, s.folder.path.string());
    EXPECT_EQ(s.Apply(error), expected.empty());
    EXPECT_EQ(error, expected);
  }
}

// A second start at each moment of an unpacking: with the folder's lock
// held, as the update worker holds it, the start's clean-up leaves every
// file alone and the staging ends complete and marked. Without it, a
// clean-up running beside the unpacking can have removed the files written
// so far but not yet their folders, where the unpacking goes on: it never
// reports a staging it did not finish as done.
TEST(UpdateStaging, ASecondStartDuringTheUnpackingNeverLeavesAPartMarkedComplete) {
  Staging files;
  ZipBuilder zip;
  for (const char* name : {"lib/a.so", "lib/b.so", "data/c.txt", "data/more/d.txt"}) zip.AddDeflated(name, name);
  // Last, so a start that clears the staging midway leaves it to be written.
  zip.AddStored("qxv_pc", kProgram);
  zip.WriteTo(files.archive());
  const std::set<std::string> whole = {"qxv_pc", "lib/a.so", "lib/b.so", "data/c.txt", "data/more/d.txt",
                                       kStagingCompleteName};
  for (bool locked : {true, false}) {
    int incomplete = 0;
    for (int moment = 1;; ++moment) {
      SCOPED_TRACE(std::string(locked ? "locked" : "unlocked") + ", start at step " + std::to_string(moment));
      const fs::path exe = files.folder.path / "exe";
      fs::remove_all(exe);
      fs::create_directories(exe);
      const fs::path staging = exe / kUpdateStagingName;
      int seen = 0;
      std::string outcome = fault_injection::RunInChildWatchingSteps(
          [&] {
            std::optional<UpdateFolderLock> lock;
            if (locked) lock.emplace(exe);
            std::string error;
            return fault_injection::Outcome(ApplyUpdateArchive(files.archive(), staging, exe, error), error);
          },
          [&](const fault_injection::FileStep& step) {
            if (++seen != moment) return true;
            // The flush before the mark: the unpacking has checked its files.
            const bool checked = step.call == "syncfs" ||
                                 std::any_of(step.paths.begin(), step.paths.end(), [](const std::string& p) {
                                   return p.find(kStagingCompleteName) != std::string::npos;
                                 });
            if (locked) {
              RemoveUpdateLeftovers(exe);
            } else if (!checked) {
              for (const std::string& file : FilesUnder(staging)) fs::remove(staging / file);
            }
            return true;
          });
      if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
      const bool ok = outcome == fault_injection::Outcome(true, "");
      const bool marked = fs::exists(staging / kStagingCompleteName);
      if (ok || marked) {
        EXPECT_EQ(FilesUnder(staging), whole) << outcome;
      }
      if (locked) {
        EXPECT_TRUE(ok) << outcome;
      } else if (!ok) {
        ++incomplete;
      }
      if (seen < moment) break;
    }
    if (!locked) {
      EXPECT_GT(incomplete, 0) << "no start came while the unpacking wrote";
    }
  }
}

// A start killed before each of its file steps while it notes an update
// not applied (one whose apply left no note, cut before and during its
// swaps): the next start leaves no part of a note behind, and tells it once.
TEST(UpdateStaging, AStartKilledWhileItWritesTheNoteLeavesNoPartOfIt) {
  for (bool swapping : {false, true}) {
    SCOPED_TRACE(swapping ? "cut during the swaps" : "cut before them");
    int kills = 0;
    for (int step = 1;; ++step) {
      SCOPED_TRACE("killed at step " + std::to_string(step));
      TempFolder folder;
      folder.Put("qxv_pc", "old program");
      folder.Put(std::string(kUpdateStagingName) + "/qxv_pc", "new program");
      folder.Put(std::string(kUpdateStagingName) + "/" + kStagingCompleteName, "");
      if (swapping) {
        folder.Put("lib/a.so", "new a");
        folder.Put(std::string(kUpdateBackupName) + "/old/lib/a.so", "old a");
      }
      const std::string outcome =
          fault_injection::RunInChildKilledAtStep(step, [&] { return std::to_string(RemoveUpdateLeftovers(folder.path)); });
      if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
      std::string failure;
      EXPECT_TRUE(RemoveUpdateLeftovers(folder.path, &failure)) << failure;
      std::set<std::string> expected = {"qxv_pc", kUpdateLockName, kUpdateNotAppliedName};
      if (swapping) expected.insert("lib/a.so");
      EXPECT_EQ(FilesUnder(folder.path), expected);
      const std::string told = TakeUpdateNotAppliedNotice(folder.path);
      EXPECT_TRUE(told.starts_with("The last update was not applied")) << told;
      EXPECT_EQ(TakeUpdateNotAppliedNotice(folder.path), "");
      if (outcome != fault_injection::kKilled) {
        EXPECT_EQ(outcome, "1");
        break;
      }
      ++kills;
    }
    EXPECT_GT(kills, 3);
  }
}

// An apply cut short halfway through its swaps (or one whose own roll back
// failed) leaves the only copies of the replaced files in the backup folder:
// the next start puts every one back before the folder goes, and keeps the
// folder when one cannot be.
TEST(UpdateStaging, LeftoversOfAnUnfinishedApplyAreUndone) {
  for (bool blocked : {false, true}) {
    SCOPED_TRACE(blocked ? "one file cannot go back" : "every file goes back");
    TempFolder folder;
    const std::string backup = kUpdateBackupName;
    folder.Put("qxv_pc", "old program");
    folder.Put(backup + "/new/qxv_pc", "new program");
    folder.Put("lib/a.so", "new a");
    folder.Put(backup + "/old/lib/a.so", "old a");
    folder.Put("lib/added.so", "new file");
    folder.Put(backup + "/added/lib/added.so", "");
    folder.Put(backup + "/old/gone/b.txt", "old b");  // its folder went too
    if (blocked) {
      folder.Put(backup + "/old/c.txt", "old c");
      folder.Put("c.txt/inside", "a folder now stands where c.txt was");
    }
    std::string failure;
    EXPECT_EQ(RemoveUpdateLeftovers(folder.path, &failure), !blocked) << failure;
    EXPECT_EQ(TempFolder::Read(folder.path / "qxv_pc"), "old program");
    EXPECT_EQ(TempFolder::Read(folder.path / "lib" / "a.so"), "old a");
    EXPECT_EQ(TempFolder::Read(folder.path / "gone" / "b.txt"), "old b");
    EXPECT_FALSE(fs::exists(folder.path / "lib" / "added.so"));
    if (blocked) {
      EXPECT_NE(failure.find("c.txt"), std::string::npos) << failure;
      EXPECT_EQ(TempFolder::Read(folder.path / backup / "old" / "c.txt"), "old c");
    } else {
      EXPECT_FALSE(fs::exists(folder.path / backup));
    }
  }
}

// A child forked while the folder's lock was held (GLib's D-Bus start forks
// from a thread of its own) shares the lock's description until it ends.
// Once let go here, no later look of this process takes that for an apply or
// a download at work: the note of an update not applied is told, and what an
// update left is cleared.
TEST(UpdateStaging, AChildForkedUnderTheFolderLockIsNotTakenForAnApplyAtWork) {
  TempFolder folder;
  folder.Put("qxv_pc", "old program");
  folder.Put(std::string(kUpdateStagingName) + "/qxv_pc", "new program");
  folder.Put(std::string(kUpdateStagingName) + "/" + kStagingCompleteName, "");
  ASSERT_TRUE(RemoveUpdateLeftovers(folder.path));
  std::optional<UpdateFolderLock> lock(std::in_place, folder.path);
  ASSERT_TRUE(lock->held());
  ForkedChild child;
  ASSERT_TRUE(child.running());
  lock.reset();

  EXPECT_FALSE(UpdateFolderLock(folder.path).busy());
  EXPECT_TRUE(PendingUpdateNotAppliedNotice(folder.path).starts_with("The last update was not applied"));
  const std::string told = TakeUpdateNotAppliedNotice(folder.path);
  EXPECT_TRUE(told.starts_with("The last update was not applied")) << told;
  folder.Put(kUpdateArchiveName, "zip");
  folder.Put(std::string(kUpdateBackupName) + "/old/qxv_pc", "old program");
  EXPECT_NE(KeptBackupText(folder.path).find("Put them back"), std::string::npos) << KeptBackupText(folder.path);
  fs::remove_all(folder.path / kUpdateBackupName);
  EXPECT_TRUE(RemoveUpdateLeftovers(folder.path));
  EXPECT_FALSE(fs::exists(folder.path / kUpdateArchiveName));
}

}  // namespace
