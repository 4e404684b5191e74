#include "updater/update_worker.h"

#include "updater/update_download.h"
#include "updater/update_staging.h"

namespace fs = std::filesystem;

void ApplyUpdateWorker(const ApplyUpdateJob& job, const std::atomic<bool>& cancel, const ApplyUpdateReports& reports) {
  std::string assetName = job.asset_name.empty() ? "Zentoro-PC-Ruzo.zip" : job.asset_name;
  fs::path archive = job.exe_folder / kUpdateArchiveName;
  fs::path staging = job.exe_folder / kUpdateStagingName;

  // Held from the first write until the apply script takes it over, so a
  // second start never clears what this is writing.
  UpdateFolderLock lock(job.exe_folder);
  if (lock.busy()) {
    reports.finished(false, "An update is already being downloaded or applied in " + job.exe_folder.string() +
                                ". Wait until it has finished, then try again.");
    return;
  }
  // The apply would stop at the kept folder after the program had closed.
  std::string error = KeptBackupTextUnderLock(job.exe_folder);
  if (!error.empty()) {
    reports.finished(false, error);
    return;
  }
  // A new update begins: the note of one not applied is no longer true.
  ForgetUpdateNotApplied(job.exe_folder);
  DownloadProgress progress(assetName, job.asset_size, reports.text);
  if (!DownloadUpdateAsset(job.asset_url, archive, std::ref(progress), &cancel, error, job.net) ||
      !VerifyAssetDigest(archive, job.asset_digest, error)) {
    reports.finished(false, error);
    return;
  }
  reports.text(kBusyPercent, "Extracting update files...");
  if (!ApplyUpdateArchive(archive, staging, job.exe_folder, error)) {
    std::error_code ec;
    fs::remove(archive, ec);
    reports.finished(false, error);
    return;
  }
  // The script would fail at its copies after the program had closed; the
  // room is given back for the user to make more.
  if (!HasRoomToApply(staging, job.exe_folder, error)) {
    RemoveUpdateStaging(staging);
    std::error_code ec;
    fs::remove(archive, ec);
    reports.finished(false, error);
    return;
  }
  reports.text(kBusyPercent, "Restarting to apply update...");
  ApplyScriptOptions script = job.script;
  if (lock.held()) script.lock_fd = lock.fd();
  if (!WriteApplyUpdateScript(staging, archive, job.exe_folder, script, error)) {
    // No apply runs, and this says why: a start must not tell of one cut short.
    std::error_code ec;
    fs::remove(staging / kStagingCompleteName, ec);
    reports.finished(false, error);
    return;
  }
  if (script.lock_fd >= 0) lock.HandedOn();
  reports.finished(true, "Applying update...");
}
