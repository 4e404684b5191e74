#include "updater/update_worker.h"

#include <gtest/gtest.h>

#include "net_rig.h"
#include "platform/sha256.h"
#include "script_rig.h"
#include "temp_folder.h"
#include "updater/update_staging.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

struct Reports {
  std::vector<std::pair<int, std::string>> texts;
  std::vector<std::pair<bool, std::string>> finished;
  ApplyUpdateReports callbacks() {
    return {[this](int p, const std::string& t) { texts.emplace_back(p, t); },
            [this](bool ok, const std::string& t) { finished.emplace_back(ok, t); }};
  }
};

std::vector<uint8_t> UpdateArchive(bool badCrc = false) {
  ZipBuilder zip;
  zip.AddDeflated("qxv_pc", MarkerProgram("new"));
  ZipBuilder::Entry& lib = zip.AddDeflated("lib/a.so", "new lib");
  if (badCrc) lib.crc ^= 1;
  zip.AddStored("userdata/save.dat", "never");
  return zip.Build();
}

ApplyUpdateJob JobFor(const TlsTestServer& server, const fs::path& exe, const std::string& digest) {
  ApplyUpdateJob job;
  job.asset_url = kAssetUrl;
  job.asset_name = "zentoro-pc-ruzo-linux.zip";
  job.asset_digest = digest;
  job.exe_folder = exe;
  job.net = NetOptionsFor(server);
  job.script.copy_attempts = 2;
  job.script.pause_seconds = "0.05";
  return job;
}

TlsTestServer ArchiveServer(const std::vector<uint8_t>& archive) {
  std::string body(archive.begin(), archive.end());
  return TlsTestServer(UpdateServerOptions(), [body](const TlsTestRequest& r, TlsTestConnection& c) {
    if (r.host == "github.com") {
      c.Write(TlsTestServer::Answer(302, "", "Location: https://objects.githubusercontent.com/asset\r\n"));
    } else {
      c.Write(TlsTestServer::Answer(200, body));
    }
  });
}

TEST(ApplyUpdateWorker, DownloadsStagesAndRestarts) {
  std::vector<uint8_t> archive = UpdateArchive();
  TlsTestServer server = ArchiveServer(archive);
  TempFolder folder;
  fs::path exe = folder.path / "game folder";
  WriteExecutable(exe / kProgramFileName, MarkerProgram("old"));
  folder.Put("game folder/userdata/save.dat", "mine");

  ApplyUpdateJob job = JobFor(server, exe, "sha256:" + platform::Sha256Hex(archive.data(), archive.size()));
  job.script.program_pid = StartStandIn("0.2");
  job.script.wait_checks = kPatientWaitChecks;
  std::atomic<bool> cancel{false};
  Reports reports;
  ApplyUpdateWorker(job, cancel, reports.callbacks());

  ASSERT_EQ(reports.finished.size(), 1u);
  EXPECT_EQ(reports.finished[0], std::make_pair(true, std::string("Applying update...")));
  ASSERT_GE(reports.texts.size(), 3u);
  EXPECT_EQ(reports.texts[reports.texts.size() - 3].first, 100);
  EXPECT_TRUE(reports.texts[reports.texts.size() - 3].second.starts_with("Downloading zentoro-pc-ruzo-linux.zip ("));
  EXPECT_EQ(reports.texts[reports.texts.size() - 2], std::make_pair(101, std::string("Extracting update files...")));
  EXPECT_EQ(reports.texts.back(), std::make_pair(101, std::string("Restarting to apply update...")));

  ASSERT_TRUE(WaitForFile(exe / "started.txt"));
  EXPECT_EQ(TempFolder::Read(exe / "started.txt"), "new " + exe.string());
  EXPECT_EQ(TempFolder::Read(exe / "lib" / "a.so"), "new lib");
  EXPECT_EQ(TempFolder::Read(exe / "userdata" / "save.dat"), "mine");
  EXPECT_FALSE(fs::exists(exe / kUpdateArchiveName));
  EXPECT_FALSE(fs::exists(exe / kUpdateStagingName));
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(exe / kApplyScriptName); })) << "the script removes itself";
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

TEST(ApplyUpdateWorker, IntegrityFailuresInstallNothing) {
  struct Case {
    const char* label;
    bool bad_crc;
    bool bad_digest;
    std::string error;
  };
  const Case cases[] = {
      {"digest mismatch", false, true, "Downloaded update archive does not match the release's checksum."},
      {"CRC mismatch", true, false, "Update archive entry failed its integrity check: lib/a.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> archive = UpdateArchive(c.bad_crc);
    TlsTestServer server = ArchiveServer(archive);
    TempFolder folder;
    fs::path exe = folder.path;
    WriteExecutable(exe / kProgramFileName, MarkerProgram("old"));
    std::string digest = c.bad_digest ? "sha256:" + std::string(64, 'a') : "";
    std::atomic<bool> cancel{false};
    Reports reports;
    ApplyUpdateWorker(JobFor(server, exe, digest), cancel, reports.callbacks());
    ASSERT_EQ(reports.finished.size(), 1u);
    EXPECT_EQ(reports.finished[0], std::make_pair(false, c.error));
    EXPECT_FALSE(fs::exists(exe / kUpdateArchiveName));
    EXPECT_FALSE(fs::exists(exe / kApplyScriptName));
    EXPECT_EQ(TempFolder::Read(exe / kProgramFileName), MarkerProgram("old"));
  }
}

TEST(ApplyUpdateWorker, CancelledBeforeTheFirstRead) {
  TlsTestServer server = ArchiveServer(UpdateArchive());
  TempFolder folder;
  std::atomic<bool> cancel{true};
  Reports reports;
  ApplyUpdateWorker(JobFor(server, folder.path, ""), cancel, reports.callbacks());
  ASSERT_EQ(reports.finished.size(), 1u);
  EXPECT_EQ(reports.finished[0], std::make_pair(false, std::string("Update cancelled.")));
  EXPECT_TRUE(reports.texts.empty());
  EXPECT_FALSE(fs::exists(folder.path / kUpdateArchiveName));
}

// A backup folder that an undo could not finish is kept: the apply would
// stop at it after the program had closed, so nothing is downloaded and the
// popup says why.
TEST(ApplyUpdateWorker, AKeptBackupFolderStopsItBeforeTheDownload) {
  std::atomic<int> requests{0};
  TlsTestServer server(UpdateServerOptions(), [&requests](const TlsTestRequest&, TlsTestConnection& c) {
    ++requests;
    c.Write(TlsTestServer::Answer(404, ""));
  });
  TempFolder folder;
  folder.Put(std::string(kUpdateBackupName) + "/old/qxv_pc", "old program");
  std::atomic<bool> cancel{false};
  Reports reports;
  ApplyUpdateWorker(JobFor(server, folder.path, ""), cancel, reports.callbacks());
  ASSERT_EQ(reports.finished.size(), 1u);
  EXPECT_FALSE(reports.finished[0].first);
  EXPECT_EQ(reports.finished[0].second, KeptBackupText(folder.path));
  EXPECT_NE(reports.finished[0].second.find((folder.path / kUpdateBackupName).string()), std::string::npos);
  EXPECT_TRUE(reports.texts.empty());
  EXPECT_EQ(requests.load(), 0);
  EXPECT_FALSE(fs::exists(folder.path / kUpdateArchiveName));
}

}  // namespace
