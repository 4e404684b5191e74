/*
 * Exercises ApplyUpdateWorker end to end against a local TLS server that answers the github.com
 * request with a 302 to the asset host, which then returns the zip archive. Each test builds a
 * game folder holding the old marker program and runs the worker synchronously with a cancel flag.
 * A Reports object collects the progress texts and the finished callback, and the test then
 * inspects the files on disk. Some tests call RemoveUpdateLeftovers mid-run, from the server
 * handler or the text callback, to show that the worker's folder lock protects its files. Others
 * use fault_injection for a small filesystem or immutable files, skipping where refused; tests
 * that let the apply script run wait for started.txt and reap children.
 */
#include "updater/update_worker.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>

#include <fstream>
#include <optional>

#include "fault_injection.h"
#include "net_rig.h"
#include "platform/sha256.h"
#include "script_rig.h"
#include "step_shim.h"
#include "temp_folder.h"
#include "updater/update_staging.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

// Records each progress report as (percent, text) and each finish as (ok, text); the callbacks
// capture this, so the object must outlive the worker call, and the tests expect exactly one
// finished entry.
struct Reports {
  std::vector<std::pair<int, std::string>> texts;
  std::vector<std::pair<bool, std::string>> finished;
  // Both lambdas append to this object's vectors, so their order is the order in which the worker
  // reported.
  ApplyUpdateReports callbacks() {
    return {[this](int p, const std::string& t) { texts.emplace_back(p, t); },
            [this](bool ok, const std::string& t) { finished.emplace_back(ok, t); }};
  }
};

// Builds a release zip with the new program marker, a deflated library and a stored
// userdata/save.dat; the first test expects the user's save.dat to stay "mine", so that entry must
// not overwrite it.
std::vector<uint8_t> UpdateArchive(bool badCrc = false) {
  ZipBuilder zip;
  zip.AddDeflated("qxv_pc", MarkerProgram("new"));
  ZipBuilder::Entry& lib = zip.AddDeflated("lib/a.so", "new lib");
  // Flipping the low bit of the recorded CRC (e.g. 0x...5 becomes 0x...4) damages only the entry's
  // checksum, so the download's bytes still hash to whatever digest is computed from them.
  if (badCrc) lib.crc ^= 1;
  zip.AddStored("userdata/save.dat", "never");
  return zip.Build();
}

// Callers pass a digest taken from the very archive bytes the server sends, or one meant not to
// match, or an empty one.
ApplyUpdateJob JobFor(const TlsTestServer& server, const fs::path& exe, const std::string& digest) {
  ApplyUpdateJob job;
  job.asset_url = kAssetUrl;
  job.asset_name = "zentoro-pc-ruzo-linux.zip";
  job.asset_digest = digest;
  job.exe_folder = exe;
  job.net = NetOptionsFor(server);
  // Two copy attempts with a pause given as the text "0.05" keep the apply script's retries short
  // in tests.
  job.script.copy_attempts = 2;
  job.script.pause_seconds = "0.05";
  return job;
}

// The body is captured by value, so the handler keeps its own copy for as long as the server calls
// it.
TlsTestServer ArchiveServer(const std::vector<uint8_t>& archive) {
  std::string body(archive.begin(), archive.end());
  return TlsTestServer(UpdateServerOptions(), [body](const TlsTestRequest& r, TlsTestConnection& c) {
    // The first request goes to github.com and is redirected; any other host is treated as the
    // asset host and gets the archive with status 200.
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
  // The download's last report is at 100 percent; the two stages after it report 101, which the
  // next test's kBusyPercent filter picks out as exactly those two texts.
  EXPECT_EQ(reports.texts[reports.texts.size() - 3].first, 100);
  EXPECT_TRUE(reports.texts[reports.texts.size() - 3].second.starts_with("Downloading zentoro-pc-ruzo-linux.zip ("));
  EXPECT_EQ(reports.texts[reports.texts.size() - 2], std::make_pair(101, std::string("Extracting update files...")));
  EXPECT_EQ(reports.texts.back(), std::make_pair(101, std::string("Restarting to apply update...")));

  // The restart runs in the background, so the new program's marker file is polled for rather than
  // read at once.
  ASSERT_TRUE(WaitForFile(exe / "started.txt"));
  // "new " plus the folder path shows that the restarted program is the new one and that it ran
  // with the game folder.
  EXPECT_EQ(TempFolder::Read(exe / "started.txt"), "new " + exe.string());
  EXPECT_EQ(TempFolder::Read(exe / "lib" / "a.so"), "new lib");
  EXPECT_EQ(TempFolder::Read(exe / "userdata" / "save.dat"), "mine");
  // Both the downloaded archive and the staging folder are gone once the apply has finished.
  EXPECT_FALSE(fs::exists(exe / kUpdateArchiveName));
  EXPECT_FALSE(fs::exists(exe / kUpdateStagingName));
  EXPECT_TRUE(WaitUntil([&] { return !fs::exists(exe / kApplyScriptName); })) << "the script removes itself";
  // Reaps every child that has already exited; WNOHANG returns 0 while others still run, which
  // ends the loop without blocking.
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// A second start while the update is downloaded, before it is unpacked and
// before the apply script starts: its clean-up leaves the update's files
// alone, since the worker holds the folder's lock all along.
TEST(ApplyUpdateWorker, ASecondStartLeavesTheDownloadAndTheStagingAlone) {
  std::vector<uint8_t> archive = UpdateArchive();
  TempFolder folder;
  fs::path exe = folder.path / "game folder";
  WriteExecutable(exe / kProgramFileName, MarkerProgram("old"));
  std::vector<std::string> seen;
  std::string response = TlsTestServer::Answer(200, std::string(archive.begin(), archive.end()));
  // The handler captures by reference and runs while the worker is still inside ApplyUpdateWorker,
  // so seen and exe are still alive.
  TlsTestServer server(UpdateServerOptions(), [&](const TlsTestRequest& r, TlsTestConnection& c) {
    if (r.host == "github.com") {
      c.Write(TlsTestServer::Answer(302, "", "Location: https://objects.githubusercontent.com/asset\r\n"));
      return;
    }
    // Half the archive first; the start comes once the download has opened
    // its file for it.
    const size_t half = response.size() - archive.size() / 2;
    c.Write(std::string_view(response).substr(0, half));
    // Waits until the worker has created its archive file and only then runs a second start's
    // clean-up, so the clean-up meets a partial download.
    WaitUntil([&] { return fs::exists(exe / kUpdateArchiveName); });
    RemoveUpdateLeftovers(exe);
    seen.push_back(std::string("download: ") + (fs::exists(exe / kUpdateArchiveName) ? "archive kept" : "archive gone"));
    // The rest of the body is sent only after the clean-up, so the download finishes into the file
    // the clean-up just saw.
    c.Write(std::string_view(response).substr(half));
  });

  ApplyUpdateJob job = JobFor(server, exe, "sha256:" + platform::Sha256Hex(archive.data(), archive.size()));
  job.script.program_pid = StartStandIn("0.2");
  job.script.wait_checks = kPatientWaitChecks;
  std::atomic<bool> cancel{false};
  Reports reports;
  ApplyUpdateReports callbacks = reports.callbacks();
  auto text = callbacks.text;
  // Wraps the recording callback so that each busy-stage report also triggers a clean-up and
  // records whether the archive and the staging's complete marker survived it.
  callbacks.text = [&](int percent, const std::string& t) {
    text(percent, t);
    if (percent != kBusyPercent) return;
    RemoveUpdateLeftovers(exe);
    seen.push_back(t + " " + (fs::exists(exe / kUpdateArchiveName) ? "archive kept" : "archive gone") + ", " +
                   (fs::exists(exe / kUpdateStagingName / kStagingCompleteName) ? "staging kept" : "no staging"));
  };
  ApplyUpdateWorker(job, cancel, callbacks);

  ASSERT_EQ(reports.finished.size(), 1u);
  ASSERT_EQ(reports.finished[0], std::make_pair(true, std::string("Applying update...")));
  // The order matters: at extraction the staging is not yet complete, and at restart both the
  // archive and the finished staging must still be there.
  EXPECT_EQ(seen, (std::vector<std::string>{"download: archive kept", "Extracting update files... archive kept, no staging",
                                            "Restarting to apply update... archive kept, staging kept"}));
  ASSERT_TRUE(WaitForFile(exe / "started.txt"));
  EXPECT_EQ(TempFolder::Read(exe / "started.txt"), "new " + exe.string());
  EXPECT_EQ(TempFolder::Read(exe / "lib" / "a.so"), "new lib");
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// The worker hands its held lock to the apply script: there is no moment
// between the two when a start could clear the staging, not even before the
// script has run a single command.
TEST(ApplyUpdateWorker, TheLockPassesToTheApplyScriptUnbroken) {
  std::vector<uint8_t> archive = UpdateArchive();
  TlsTestServer server = ArchiveServer(archive);
  TempFolder folder;
  fs::path exe = folder.path / "game folder";
  WriteExecutable(exe / kProgramFileName, MarkerProgram("old"));
  ApplyUpdateJob job = JobFor(server, exe, "sha256:" + platform::Sha256Hex(archive.data(), archive.size()));
  // The old program runs until the checks below are done.
  pid_t standIn = StartStandIn("600");
  job.script.program_pid = standIn;
  job.script.wait_checks = kPatientWaitChecks;
  std::atomic<bool> cancel{false};
  Reports reports;
  // Pausing at the script's first command shows that the lock is already held when the script
  // starts, not taken later.
  StepShim shim;
  // The script's first command is its lock's.
  shim.Arm(1, StepCut::kPause);
  ApplyUpdateWorker(job, cancel, reports.callbacks());
  // Restored before any assertion, so a failing check cannot leave the shim armed.
  shim.Restore();
  ASSERT_EQ(reports.finished.size(), 1u);
  EXPECT_EQ(reports.finished[0], std::make_pair(true, std::string("Applying update...")));
  ASSERT_TRUE(shim.WaitForPause());
  ASSERT_EQ(shim.Log().size(), 1u);
  EXPECT_EQ(shim.Log()[0].name, "flock");

  // A second start's clean-up, run while the script sits paused, must leave both the staging and
  // the archive in place.
  RemoveUpdateLeftovers(exe);
  EXPECT_TRUE(fs::exists(exe / kUpdateStagingName / kStagingCompleteName));
  EXPECT_TRUE(fs::exists(exe / kUpdateArchiveName));
  int lock = open((exe / kUpdateLockName).c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lock, 0);
  // A non-blocking exclusive flock must fail here, because the paused script holds the folder's
  // lock; success would mean the lock was dropped between worker and script.
  EXPECT_NE(flock(lock, LOCK_EX | LOCK_NB), 0) << "nobody holds the folder's lock";
  close(lock);

  // Resuming the script and then killing the old program lets the script get past its wait and
  // apply the update.
  shim.Resume();
  kill(standIn, SIGKILL);
  waitpid(standIn, nullptr, 0);
  ASSERT_TRUE(WaitForFile(exe / "started.txt"));
  EXPECT_EQ(TempFolder::Read(exe / "started.txt"), "new " + exe.string());
  EXPECT_EQ(TempFolder::Read(exe / "lib" / "a.so"), "new lib");
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// Room for the download and the staging but not for the apply script's
// copies: the update stops before the script starts, with the sizes, and the
// room it took is given back. The note of an earlier update not applied
// goes once a new download begins.
TEST(ApplyUpdateWorker, NoRoomForTheScriptsCopiesStopsItWithTheSizes) {
  ZipBuilder zip;
  zip.AddDeflated("qxv_pc", MarkerProgram("new"));
  // Bytes no deflate makes smaller, so the archive is as large as the file.
  std::string noise(600 << 10, '\0');
  uint32_t state = 1;
  for (char& c : noise) {
    state = state * 1664525u + 1013904223u;
    c = static_cast<char>(state >> 24);
  }
  zip.AddStored("big.bin", noise);
  std::vector<uint8_t> archive = zip.Build();
  TempFolder folder;
  const fs::path exe = folder.path / "game folder";
  fs::create_directories(exe);
  // Runs in a child process so that mounting the small filesystem does not affect the test
  // process; the child returns its findings as text.
  const std::string outcome = fault_injection::RunInChild([&] {
    // A non-empty result means the mount is not possible here and is passed back as the skip
    // reason.
    std::string skip = fault_injection::MountSmallFileSystem(exe, "1400k");
    if (!skip.empty()) return skip;
    // Started in the child: a server thread running across the fork can hold the allocator's lock.
    TlsTestServer server = ArchiveServer(archive);
    WriteExecutable(exe / kProgramFileName, MarkerProgram("old"));
    // Stands for an earlier update that was never applied; the last line checks that its note is
    // gone.
    std::ofstream(exe / kUpdateNotAppliedToldName) << "an earlier update";
    ApplyUpdateJob job = JobFor(server, exe, "sha256:" + platform::Sha256Hex(archive.data(), archive.size()));
    job.script.program_pid = StartStandIn("0");
    std::atomic<bool> cancel{false};
    Reports reports;
    ApplyUpdateWorker(job, cancel, reports.callbacks());
    std::string lines;
    // Finished reports come first, then any leftover files by name, a line if the program changed,
    // and the note, so the outcome can be matched line by line.
    for (const auto& [ok, text] : reports.finished) lines += (ok ? "ok: " : "failed: ") + text + "\n";
    for (const char* name : {kUpdateArchiveName, kUpdateStagingName, kApplyScriptName, kUpdateBackupName}) {
      if (fs::exists(exe / name)) lines += std::string("left: ") + name + "\n";
    }
    if (TempFolder::Read(exe / kProgramFileName) != MarkerProgram("old")) lines += "the program changed\n";
    lines += "note: " + UpdateNotAppliedText(exe) + "\n";
    return lines;
  });
  // rfind with position 0 matches only at the start, i.e. a prefix test for the skip marker.
  if (outcome.rfind(fault_injection::kSkip, 0) == 0) GTEST_SKIP() << outcome;
  const std::string stopped = "failed: Not enough room in " + exe.string() + " to apply the update: it needs ";
  ASSERT_TRUE(outcome.starts_with(stopped)) << outcome;
  // The needed size lies between the fixed prefix and this phrase; the test checks only that it
  // ends in " KB".
  const size_t free = outcome.find(" for its copies of the new files, and ");
  ASSERT_NE(free, std::string::npos) << outcome;
  // The copies need about the archive's size; the tmpfs has less than that left.
  EXPECT_TRUE(outcome.substr(stopped.size(), free - stopped.size()).ends_with(" KB")) << outcome;
  EXPECT_NE(outcome.find(" are free. Make room there, then try again.\n"), std::string::npos) << outcome;
  // Everything after the failure line must be just the empty note: no leftover files, the program
  // unchanged, and the earlier note cleared.
  EXPECT_EQ(outcome.substr(outcome.find('\n') + 1), "note: \n");
}

TEST(ApplyUpdateWorker, IntegrityFailuresInstallNothing) {
  struct Case {
    const char* label;
    bool bad_crc;
    bool bad_digest;
    std::string error;
  };
  // One case has a wrong release digest; the other has a matching digest (empty) but an entry
  // whose CRC is damaged.
  const Case cases[] = {
      {"digest mismatch", false, true, "Downloaded update archive does not match the release's checksum."},
      {"CRC mismatch", true, false,
       std::string("Downloaded update archive ") + kUpdateArchiveName + " is damaged: lib/a.so does not match its checksum."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::vector<uint8_t> archive = UpdateArchive(c.bad_crc);
    TlsTestServer server = ArchiveServer(archive);
    TempFolder folder;
    // The archive is downloaded straight into the temp folder, with no game subfolder.
    fs::path exe = folder.path;
    WriteExecutable(exe / kProgramFileName, MarkerProgram("old"));
    // 64 hex digits that the test expects not to match the archive's SHA-256.
    std::string digest = c.bad_digest ? "sha256:" + std::string(64, 'a') : "";
    std::atomic<bool> cancel{false};
    Reports reports;
    ApplyUpdateWorker(JobFor(server, exe, digest), cancel, reports.callbacks());
    ASSERT_EQ(reports.finished.size(), 1u);
    EXPECT_EQ(reports.finished[0], std::make_pair(false, c.error));
    // After either failure the archive is removed, no script is written, and the old program
    // stays.
    EXPECT_FALSE(fs::exists(exe / kUpdateArchiveName));
    EXPECT_FALSE(fs::exists(exe / kApplyScriptName));
    EXPECT_EQ(TempFolder::Read(exe / kProgramFileName), MarkerProgram("old"));
  }
}

TEST(ApplyUpdateWorker, CancelledBeforeTheFirstRead) {
  TlsTestServer server = ArchiveServer(UpdateArchive());
  TempFolder folder;
  // Cancelled before the call, so the worker must stop before any progress report and before
  // creating the archive file.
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
  // Counts requests so the test can show that the kept-backup check happens before any network
  // traffic.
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

// An earlier apply's finished folder that cannot be removed would stop the
// script at it after the program had closed: nothing is downloaded, and the
// popup says why, with the system's reason.
TEST(ApplyUpdateWorker, AFinishedFolderThatCannotBeRemovedStopsItBeforeTheDownload) {
  std::atomic<int> requests{0};
  TlsTestServer server(UpdateServerOptions(), [&requests](const TlsTestRequest&, TlsTestConnection& c) {
    ++requests;
    c.Write(TlsTestServer::Answer(404, ""));
  });
  TempFolder folder;
  const fs::path stuck = folder.Put(std::string(kUpdateFinishedName) + "/old/qxv_pc", "old program");
  // Created before the flag is set, so its destructor runs on every exit from the test, including
  // a skip.
  fault_injection::ImmutableCleanup cleanup(folder.path);
  if (!fault_injection::SetImmutable(stuck, true)) GTEST_SKIP() << "the immutable flag is refused here";
  std::atomic<bool> cancel{false};
  Reports reports;
  ApplyUpdateWorker(JobFor(server, folder.path, ""), cancel, reports.callbacks());
  ASSERT_EQ(reports.finished.size(), 1u);
  EXPECT_FALSE(reports.finished[0].first);
  // The expected message embeds the stuck file's path and the EPERM text, the reason given by the
  // system.
  EXPECT_EQ(reports.finished[0].second, (folder.path / kUpdateFinishedName).string() +
                                            ", left by an earlier update, could not be removed (" + stuck.string() +
                                            ": " + std::strerror(EPERM) +
                                            "). Remove that folder; no update can be applied until then.");
  EXPECT_EQ(requests.load(), 0);
  EXPECT_FALSE(fs::exists(folder.path / kUpdateArchiveName));
}

// The helper script cannot be written (a file of its name that cannot be
// replaced): the popup says so at once, and the next start tells of no
// apply that never ran.
TEST(ApplyUpdateWorker, AHelperScriptThatCannotBeWrittenIsToldOnlyThen) {
  std::vector<uint8_t> archive = UpdateArchive();
  TlsTestServer server = ArchiveServer(archive);
  TempFolder folder;
  const fs::path exe = folder.path / "game folder";
  WriteExecutable(exe / kProgramFileName, MarkerProgram("old"));
  const fs::path script = folder.Put("game folder/" + std::string(kApplyScriptName), "an old script");
  // Held in an optional so it can be reset at a chosen point instead of at the end of scope.
  std::optional<fault_injection::ImmutableCleanup> cleanup(std::in_place, exe);
  if (!fault_injection::SetImmutable(script, true)) GTEST_SKIP() << "the immutable flag is refused here";
  ApplyUpdateJob job = JobFor(server, exe, "sha256:" + platform::Sha256Hex(archive.data(), archive.size()));
  job.script.program_pid = StartStandIn("0");
  std::atomic<bool> cancel{false};
  Reports reports;
  ApplyUpdateWorker(job, cancel, reports.callbacks());
  ASSERT_EQ(reports.finished.size(), 1u);
  EXPECT_EQ(reports.finished[0],
            std::make_pair(false, std::string("Could not write update helper script (folder may be read-only).")));
  // Resetting runs the cleanup's destructor now, before RemoveUpdateLeftovers tries to remove the
  // script file.
  cleanup.reset();
  std::string failure;
  // Clean-up must succeed, and since the script was never written, no notice of an unapplied
  // update may remain.
  EXPECT_TRUE(RemoveUpdateLeftovers(exe, &failure)) << failure;
  EXPECT_EQ(TakeUpdateNotAppliedNotice(exe), "");
  EXPECT_EQ(UpdateNotAppliedText(exe), "");
  EXPECT_EQ(TempFolder::Read(exe / kProgramFileName), MarkerProgram("old"));
  while (waitpid(-1, nullptr, WNOHANG) > 0) {
  }
}

// A second download into a folder where another runs, or an apply: nothing
// is fetched and the popup says why.
TEST(ApplyUpdateWorker, AnUpdateAlreadyUnderWayStopsIt) {
  std::atomic<int> requests{0};
  TlsTestServer server(UpdateServerOptions(), [&requests](const TlsTestRequest&, TlsTestConnection& c) {
    ++requests;
    c.Write(TlsTestServer::Answer(404, ""));
  });
  TempFolder folder;
  folder.Put(kUpdateArchiveName, "the other download");
  // Another holder takes the folder's lock first, so the worker must refuse to start rather than
  // wait for it.
  std::optional<UpdateFolderLock> other(std::in_place, folder.path);
  ASSERT_TRUE(other->held());
  std::atomic<bool> cancel{false};
  Reports reports;
  ApplyUpdateWorker(JobFor(server, folder.path, ""), cancel, reports.callbacks());
  ASSERT_EQ(reports.finished.size(), 1u);
  EXPECT_EQ(reports.finished[0], std::make_pair(false, "An update is already being downloaded or applied in " +
                                                           folder.path.string() +
                                                           ". Wait until it has finished, then try again."));
  EXPECT_EQ(requests.load(), 0);
  // The other download's file is left byte for byte as it was.
  EXPECT_EQ(TempFolder::Read(folder.path / kUpdateArchiveName), "the other download");
}

}  // namespace
