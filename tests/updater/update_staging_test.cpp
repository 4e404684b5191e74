#include "updater/update_staging.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "le_bytes.h"
#include "temp_folder.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

const std::string kProgram(2048, 'P');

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

// Marks the entry as written on Unix with `mode`.
void SetUnixMode(std::vector<uint8_t>& zip, const ZipBuilder& builder, size_t index, uint16_t mode) {
  size_t at = builder.layout().central_entries[index];
  PatchLe16(zip, at + 4, 0x031E);
  PatchLe32(zip, at + 38, static_cast<uint32_t>(0100000 | mode) << 16);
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
  const std::set<std::string> always = {"qxv_pc",        "lib/a.so",        "sub/userdata/kept.txt",
                                        "sub/qxv_pc.ini", "abs/file",        "lead",
                                        "back/slash.txt", "deflated.txt"};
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
    zip.AddStored("odd-method", "no").method = 12;
    zip.AddStored("bad-local", "no").local_header_offset = 3;
    zip.WriteTo(s.archive());

    std::string error;
    ASSERT_TRUE(s.Apply(error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(FilesUnder(s.staging()), c.staged);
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
    EXPECT_EQ(error, c.ok ? "" : "Update archive did not contain a valid qxv_pc.exe.");
  }
}

TEST(UpdateStaging, ModesFromTheArchive) {
  Staging s;
  ZipBuilder zip;
  zip.AddStored("qxv_pc", kProgram);
  zip.AddStored("tool.sh", "#!/bin/sh\n");
  zip.AddStored("private.txt", "p");
  zip.AddStored("plain.txt", "x");
  std::vector<uint8_t> bytes = zip.Build();
  SetUnixMode(bytes, zip, 0, 0600);
  SetUnixMode(bytes, zip, 1, 0750);
  SetUnixMode(bytes, zip, 2, 0640);
  ZipBuilder::WriteFile(s.archive(), bytes);

  std::string error;
  ASSERT_TRUE(s.Apply(error)) << error;
  EXPECT_EQ(ModeOf(s.staging() / "qxv_pc"), 0755u);
  EXPECT_EQ(ModeOf(s.staging() / "tool.sh"), 0750u);
  EXPECT_EQ(ModeOf(s.staging() / "private.txt"), 0640u);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(ModeOf(s.staging() / "plain.txt"), 0666u & ~mask);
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
  };
  for (const Case& c : {Case{"stored", false}, Case{"deflated", true}}) {
    SCOPED_TRACE(c.label);
    Staging s;
    ZipBuilder zip;
    zip.AddStored("qxv_pc", kProgram);
    ZipBuilder::Entry& lib = c.deflated ? zip.AddDeflated("lib/a.so", "library bytes") : zip.AddStored("lib/a.so", "library bytes");
    lib.crc ^= 1;
    zip.WriteTo(s.archive());
    std::string error;
    EXPECT_FALSE(s.Apply(error));
    EXPECT_EQ(error, "Update archive entry failed its integrity check: lib/a.so");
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
  const Case cases[] = {
      {"missing", {}, false, "Could not open downloaded update archive."},
      {"21 bytes", std::vector<uint8_t>(21, 0), true, "Downloaded update archive is corrupt."},
      {"not a ZIP", std::vector<uint8_t>(100, 'z'), true, "Downloaded file is not a valid ZIP archive."},
      {"bytes after the end record",
       [&] {
         std::vector<uint8_t> b = good.Build();
         b.push_back(0);
         return b;
       }(),
       true, "Downloaded file is not a valid ZIP archive."},
      {"directory outside", outside.Build(), true, "Corrupt ZIP central directory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Staging s;
    if (c.write) ZipBuilder::WriteFile(s.archive(), c.bytes);
    std::string error;
    EXPECT_FALSE(s.Apply(error));
    EXPECT_EQ(error, c.error);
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
  EXPECT_EQ(FilesUnder(s.staging()), std::set<std::string>{"qxv_pc"});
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

TEST(UpdateStaging, RemoveLeftovers) {
  TempFolder folder;
  folder.Put(std::string(kUpdateStagingName) + "/x/y", "y");
  folder.Put(kUpdateArchiveName, "zip");
  folder.Put(kApplyScriptName, "sh");
  folder.Put("qxv_pc", "keep");
  RemoveUpdateLeftovers(folder.path);
  EXPECT_EQ(FilesUnder(folder.path), std::set<std::string>{"qxv_pc"});
  EXPECT_FALSE(fs::exists(folder.path / kUpdateStagingName));
  RemoveUpdateLeftovers(folder.path);
}

}  // namespace
