/*
 * Holds the update helper as one fixed sh script, writes it beside the executable and starts it
 * there. HasRoomToApply runs first, as an estimate of whether the program folder's file system can
 * take the script's copies of the staged files. WriteApplyUpdateScript then writes the text and
 * starts /bin/sh on it with fifteen positional arguments. Their order must stay in step with the
 * script's assignments of $1 to ${15}: moving one argument shifts every path after it. Staging and
 * archive paths go through ScriptArgumentPath so that the script's prefix stripping of `find`
 * output matches.
 */
#include "updater/apply_script.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/spawn.h"
#include "updater/update_download.h"
#include "updater/update_staging.h"

namespace fs = std::filesystem;

namespace {

// The SH raw-string delimiter lets the script hold quotes, backslashes and parentheses as they
// are; only the sequence )SH" would end the text early. Arguments past the ninth need braces, as
// in ${10}. In running(), the greedy sed pattern matches the last ") " followed by a letter in
// /proc stat. Every field after the state is numeric, so that match is the state even when the
// command name itself holds ") X". The script exits 0 only after copy_all returns 0; every other
// path exits 1.
constexpr const char* kScript = R"SH(#!/bin/sh
# Replaces the program with its staged update once the running copy has ended.
# Arguments: pid staging program_folder archive program backup wait_checks copy_attempts pause
# finished lock complete handed note told
pid=$1 staging=$2 dest=$3 archive=$4 program=$5 backup=$6 wait_checks=$7 copy_attempts=$8 pause=$9
finished=${10} lock=${11} complete=${12} handed=${13} note=${14} told=${15}

# The program's start-up takes the same lock before it clears what an update
# left, so it never undoes or removes what this script is doing. The unpacking
# hands its lock on as descriptor 3, so nothing comes between the two.
if [ "$handed" = 3 ]; then
  exec 9>&3 3>&- || exit 1
else
  exec 9>>"$lock" || exit 1
fi
flock 9 || exit 1

running() {
  kill -0 "$pid" 2>/dev/null || return 1
  # A zombie has ended; only its parent has not collected it yet.
  state=$(sed -n 's/^.*) \([A-Za-z]\).*$/\1/p' "/proc/$pid/stat" 2>/dev/null)
  [ "$state" != Z ]
}

# Acts on each staged file given as an argument. "put" copies it into the
# backup folder's "new" tree. "keep" gives the file it replaces a second name
# in the "old" tree (a copy, made under the "part" tree first, where the file
# system has no hard links), or marks its name in the "added" tree when there
# is none; each folder it makes for one is marked in the "made" tree first
# (a "..made" file, a name no update can hold). "swap" renames the new copy
# over the file it replaces, so that name is never missing. The backup
# folder alone holds every name the script makes, so no staged name can meet
# one of them.
each_file='
  action=$1 staging=$2 dest=$3 backup=$4 skip=$5 mark=$6
  shift 6
  # Makes the folder that holds $1 unless it is there.
  folder_of() { [ -d "${1%/*}" ] || mkdir -p -- "${1%/*}"; }
  # Makes the folders in the program folder that hold $rel, outermost first,
  # each marked before it is made, so an undo removes exactly these.
  made_folders() {
    rest=${rel%/*}
    [ "$rest" = "$rel" ] && return 0
    [ -d "$dest/$rest" ] && return 0
    at= rest=$rest/
    while [ -n "$rest" ]; do
      at=${at:+$at/}${rest%%/*}
      rest=${rest#*/}
      [ -d "$dest/$at" ] && continue
      mkdir -p -- "$backup/made/$at" && : >"$backup/made/$at/..made" && mkdir -- "$dest/$at" || return 1
    done
  }
  for src do
    [ "$src" = "$skip" ] && continue
    [ "$src" = "$mark" ] && continue
    rel=${src#"$staging"/}
    target=$dest/$rel new=$backup/new/$rel old=$backup/old/$rel added=$backup/added/$rel part=$backup/part/$rel
    case $action in
      put)
        # A folder where the update has a file is never replaced.
        [ -d "$target" ] && exit 1
        folder_of "$new" && cp -p -T -- "$src" "$new" || exit 1 ;;
      keep)
        made_folders || exit 1
        if [ -e "$target" ] || [ -L "$target" ]; then
          folder_of "$old" || exit 1
          if ! ln -P -T -- "$target" "$old" 2>/dev/null; then
            folder_of "$part" && cp -p -P -T -- "$target" "$part" && mv -f -T -- "$part" "$old" || exit 1
          fi
        else
          folder_of "$added" && true >"$added" || exit 1
        fi ;;
      swap)
        mv -f -T -- "$new" "$target" || exit 1 ;;
    esac
  done'

# Undoes the swaps of the file arguments from one tree of the backup folder;
# every file is tried, and the status says whether all were undone. A file
# in its place whose new copy is still in the "new" tree was never replaced.
undo_file='
  tree=$1 dest=$2 kind=$3 fresh=$4
  shift 4
  undone=0
  for f do
    rel=${f#"$tree"/}
    target=$dest/$rel
    if [ -e "$fresh/$rel" ] && { [ -e "$target" ] || [ -L "$target" ]; }; then continue; fi
    case $kind in
      added) rm -f -- "$target" || undone=1 ;;
      old) mv -f -T -- "$f" "$target" || undone=1 ;;
    esac
  done
  exit $undone'

staged_program=$staging/${program##*/}

each_staged() {
  # The program goes last, so the old one is the last file replaced.
  find "$staging" -type f -exec sh -c "$each_file" sh "$1" "$staging" "$dest" "$backup" "$staged_program" \
    "$complete" {} + || return 1
  [ ! -f "$staged_program" ] || sh -c "$each_file" sh "$1" "$staging" "$dest" "$backup" "" "" "$staged_program"
}

# Removes the folders the keep pass made, innermost first, each once it is
# empty: one that holds anything else stays.
remove_made() {
  [ -d "$backup/made" ] || return 0
  find "$backup/made" -depth -type d -exec sh -c '
    made=$1 dest=$2
    shift 2
    for d do
      [ -f "$d/..made" ] && rmdir -- "$dest/${d#"$made"/}" 2>/dev/null
    done
    exit 0' sh "$backup/made" "$dest" {} +
}

# Puts back every file it can; the backup folder goes only when all are back
# and on disk, and otherwise the program's next start tries again.
roll_back() {
  undone=0
  find "$backup/added" -type f -exec sh -c "$undo_file" sh "$backup/added" "$dest" added "$backup/new" {} + ||
    undone=1
  find "$backup/old" ! -type d -exec sh -c "$undo_file" sh "$backup/old" "$dest" old "$backup/new" {} + ||
    undone=1
  remove_made
  [ "$undone" -eq 0 ] && sync -f -- "$dest" && rm -rf -- "$backup"
}

# Removes what a finished apply left, and only that: anything else in its
# folder keeps the folder, and the apply cannot record itself.
clear_finished() {
  [ -e "$finished" ] || [ -L "$finished" ] || return 0
  rm -rf -- "$finished/new" "$finished/old" "$finished/added" "$finished/part" "$finished/made" &&
    rmdir -- "$finished"
}

# Every file is in place: once all of them are on disk, one rename records
# that, and from then on the next start only removes what is left.
record_finished() {
  sync -f -- "$dest" && mv -f -T -- "$backup" "$finished"
}

# Runs a step, keeping what it says on errors in $err for the note.
try() { err=$("$@" 2>&1 >/dev/null); }

# The program file as it is once every file replaced is back: the copy kept
# in the backup folder, where the backup stays and its new copy was moved in.
settled_program() {
  kept=$backup/old/${program##*/}
  if { [ ! -e "$backup/new/${program##*/}" ] || [ ! -e "$program" ]; } && [ -e "$kept" ]; then
    printf '%s\n' "$kept"
  else
    printf '%s\n' "$program"
  fi
}

# Writes the note whole under its own name, or leaves nothing of it. Its last
# line names the program file it is about, so a start after the program was
# put in by hand knows it is past.
write_note() {
  id=$(stat -L -c '%s:%Y' -- "$(settled_program)" 2>/dev/null)
  { printf '%s\nprogram file: %s\n' "$1" "$id" >"$note.part" && mv -f -T -- "$note.part" "$note"; } 2>/dev/null &&
    return 0
  rm -f -- "$note.part"
  return 1
}

# Leaves the program's next start a note of why the update was not applied,
# replacing an earlier one whole; a note it has told already goes. Where the
# disk has no room left for it, what the next start removes anyway makes
# room: the archive, then the staged files (the complete mark stays, so the
# start still knows the update was not applied).
tell() {
  rm -f -- "$told" "$note.part"
  write_note "$1" && return 0
  rm -f -- "$archive"
  write_note "$1" && return 0
  find "$staging" -type f -exec sh -c '
    mark=$1
    shift
    for f do
      [ "$f" = "$mark" ] || rm -f -- "$f"
    done' sh "$complete" {} + 2>/dev/null
  write_note "$1"
}

# 0: every file replaced; 1: nothing replaced; 2: the old files could not all
# be put back, and the backup folder keeps what was not. $step names the
# step that failed and $err holds what its command said.
copy_all() {
  step="removing $finished" && try clear_finished || return 1
  # Made afresh: another run's backup folder is never written into or removed.
  step="making $backup" && try mkdir -- "$backup" || return 1
  # Nothing is replaced before every new copy and every kept file is on disk.
  if ! { step="copying the new files into $backup/new" &&
    try mkdir -- "$backup/new" "$backup/old" "$backup/added" "$backup/part" && try each_staged put &&
    step="keeping the files they replace in $backup/old" && try each_staged keep &&
    step="writing them to disk" && try sync -f -- "$dest"; }; then
    remove_made
    rm -rf -- "$backup"
    return 1
  fi
  if ! { step="replacing the files" && try each_staged swap && step="recording the finished apply" &&
    try record_finished; }; then
    roll_back && return 1
    step="$step, and putting back the files replaced (kept in $backup)"
    return 2
  fi
}

# Lets go of the folder, then starts the program, which gets no descriptor of ours.
start_program() {
  exec 9>&-
  (cd -- "$dest" && exec "$program") </dev/null >/dev/null 2>&1 &
}

checks=0
while running; do
  checks=$((checks + 1))
  # Never copy over a program that still runs: leave everything as it is.
  if [ "$checks" -ge "$wait_checks" ]; then
    tell "waiting for the program to end ran out: process $pid still ran after $wait_checks checks."
    exit 1
  fi
  sleep "$pause"
done

# A staging folder the unpacking did not finish is never applied.
if [ ! -f "$complete" ]; then
  tell "the unpacking of the update in $staging had not finished."
  start_program
  rm -f -- "$0"
  exit 1
fi

attempt=1
while :; do
  copy_all
  result=$?
  [ "$result" -eq 0 ] && break
  if [ "$result" -eq 2 ] || [ "$attempt" -ge "$copy_attempts" ]; then
    # Keep the staged files and bring the program back as it was.
    tell "${step:-the apply} failed${err:+: $err}."
    start_program
    rm -f -- "$0"
    exit 1
  fi
  attempt=$((attempt + 1))
  sleep "$pause"
done

# The update is in place whatever the clean-up does. Nothing goes before the
# record is on disk; what stays, the next start removes.
# The mark goes first: a staging folder marked complete with no finished
# apply beside it is an update that was not applied.
if sync -f -- "$dest" && rm -f -- "$complete" "$note" "$told"; then
  clear_finished
  rm -rf -- "$staging"
  rm -f -- "$archive"
fi
start_program
rm -f -- "$0"
exit 0
)SH";

// Loops because write may take fewer bytes than asked: with size 10 and a first write of 6, data
// moves on 6 and 4 bytes remain for the next call. A return of 0 or -1 ends the loop with false.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Room the script's backup folder takes besides the copies, in blocks.
constexpr uint64_t kScriptFolderBlocks = 16;

// Absolute and without a trailing separator, as the script strips the staging
// folder's name from the paths `find` prints.
std::string ScriptArgumentPath(const fs::path& p) {
  std::error_code ec;
  // Relative paths are taken against the current working folder. lexically_normal drops "." and
  // ".." segments but keeps a trailing separator, which shows up as an empty filename.
  fs::path full = fs::absolute(p, ec).lexically_normal();
  // For "/opt/app/" the filename is empty, so the path becomes its parent "/opt/app", the form
  // `find` prints as the prefix of each entry.
  if (!full.has_filename() && full.has_parent_path()) full = full.parent_path();
  return full.string();
}

}  // namespace

// Points at static storage that lasts for the whole run; callers must not free it.
const char* ApplyUpdateScriptText() { return kScript; }

// Estimates, in whole blocks, what the script needs: 16 blocks for its own folders, one block per
// staged folder, and each regular file rounded up to a whole block. For example, with 4096-byte
// blocks, one folder and files of 1 and 5000 bytes: 65536 + 4096 + 4096 + 8192 = 81920 bytes.
bool HasRoomToApply(const fs::path& staging, const fs::path& exeFolder, std::string& error) {
  struct statvfs space {};
  // Where the room cannot be read, the script's own failure tells.
  if (statvfs(exeFolder.c_str(), &space) != 0 || space.f_frsize == 0) return true;
  const uint64_t block = space.f_frsize;
  // The backup folder, its trees and the marks of added names and made folders.
  uint64_t needed = kScriptFolderBlocks * block;
  std::error_code ec;
  // An iteration error ends the walk, and the decision then rests on what was counted up to that
  // point.
  for (auto it = fs::recursive_directory_iterator(staging, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::error_code entry;
    // symlink_status does not follow links, so a link to a folder is counted neither as a folder
    // nor as a file.
    const fs::file_status status = it->symlink_status(entry);
    if (fs::is_directory(status)) {
      needed += block;
    } else if (fs::is_regular_file(status) && it->path().filename() != kStagingCompleteName) {
      const uint64_t size = it->file_size(entry);
      // A file whose size cannot be read adds nothing to the estimate.
      if (!entry) needed += (size + block - 1) / block * block;
    }
  }
  // f_bavail counts the blocks free to unprivileged users, in units of f_frsize. That is also why
  // f_frsize, not f_bsize, is used as the block size above.
  const uint64_t available = static_cast<uint64_t>(space.f_bavail) * block;
  if (needed <= available) return true;
  error = "Not enough room in " + exeFolder.string() + " to apply the update: it needs " + FormatByteSize(needed) +
          " for its copies of the new files, and " + FormatByteSize(available) +
          " are free. Make room there, then try again.";
  return false;
}

bool WriteApplyUpdateScript(const fs::path& staging, const fs::path& archive, const fs::path& exeFolder,
                            std::string& error) {
  // The defaults wait for this process, check 60 times, try the copy 15 times, pause "1" between
  // steps and let the script take the lock itself. With no helper pointer, the spawned process is
  // reaped for the caller.
  return WriteApplyUpdateScript(staging, archive, exeFolder, ApplyScriptOptions{}, error);
}

bool WriteApplyUpdateScript(const fs::path& staging, const fs::path& archive, const fs::path& exeFolder,
                            const ApplyScriptOptions& options, std::string& error, pid_t* helper) {
  std::error_code ec;
  // Normalized once, so every name joined to it below is absolute and has no trailing separator.
  fs::path folder = ScriptArgumentPath(exeFolder);
  fs::path script = folder / kApplyScriptName;
  // A left-over name, link or not, is replaced rather than written through.
  fs::remove(script, ec);
  // O_CLOEXEC keeps this descriptor out of the spawned helper. Mode 0644 is enough because the
  // script is run through /bin/sh rather than executed directly.
  int fd = open(script.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "Could not write update helper script (folder may be read-only).";
    return false;
  }
  bool written = WriteAll(fd, kScript, std::strlen(kScript));
  // close is called even when the write failed, so the descriptor is not kept. A partly written
  // script stays on disk in that case.
  if (close(fd) != 0 || !written) {
    error = "Failed writing update helper script.";
    return false;
  }

  // Any pid of 0 or below stands for this process.
  pid_t program = options.program_pid > 0 ? options.program_pid : getpid();
  // The 14th argument is "3" only when a held lock is handed on; otherwise it is empty, and the
  // script opens the lock file itself for appending. The complete-mark path is built from the same
  // normalized staging path, so the script's "$f" = "$mark" test matches what `find` prints.
  std::vector<std::string> args = {"/bin/sh",
                                   script.string(),
                                   std::to_string(program),
                                   ScriptArgumentPath(staging),
                                   folder.string(),
                                   ScriptArgumentPath(archive),
                                   (folder / kProgramFileName).string(),
                                   (folder / kUpdateBackupName).string(),
                                   std::to_string(options.wait_checks),
                                   std::to_string(options.copy_attempts),
                                   options.pause_seconds,
                                   (folder / kUpdateFinishedName).string(),
                                   (folder / kUpdateLockName).string(),
                                   ScriptArgumentPath(staging) + "/" + kStagingCompleteName,
                                   options.lock_fd >= 0 ? "3" : "",
                                   (folder / kUpdateNotAppliedName).string(),
                                   (folder / kUpdateNotAppliedToldName).string()};
  // Its own session, so it outlives our exit; whoever asked for its pid reaps it.
  platform::SpawnOptions spawn;
  spawn.folder = folder.string();
  spawn.new_session = true;
  // Without a helper pointer the spawn is reaped for us. With one, the caller has to wait for the
  // pid.
  spawn.reap = helper == nullptr;
  spawn.hand_on_fd = options.lock_fd;
  platform::SpawnResult started = platform::Spawn(args, spawn);
  if (started.status != platform::SpawnStatus::Started) {
    error = "Could not start update helper process.";
    return false;
  }
  // The pid is written only when the spawn started.
  if (helper) *helper = started.pid;
  return true;
}
