#include "updater/apply_script.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform/spawn.h"
#include "updater/update_staging.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kScript = R"SH(#!/bin/sh
# Replaces the program with its staged update once the running copy has ended.
# Arguments: pid staging program_folder archive program wait_checks copy_attempts pause
pid=$1 staging=$2 dest=$3 archive=$4 program=$5 wait_checks=$6 copy_attempts=$7 pause=$8

running() {
  kill -0 "$pid" 2>/dev/null || return 1
  # A zombie has ended; only its parent has not collected it yet.
  state=$(sed -n 's/^.*) \([A-Za-z]\).*$/\1/p' "/proc/$pid/stat" 2>/dev/null)
  [ "$state" != Z ]
}

# Acts on each file argument from the staging folder and its place in the
# program folder: "put" copies it there under a temporary name, "swap" renames
# that copy over the old file, "drop" removes the copy again.
each_file='
  action=$1 staging=$2 dest=$3 skip=$4
  shift 4
  for src do
    [ "$src" = "$skip" ] && continue
    target=$dest/${src#"$staging"/}
    case $action in
      put)
        mkdir -p -- "${target%/*}" || exit 1
        # mv would put the file inside a folder of that name.
        [ -d "$target" ] && exit 1
        cp -p -T -- "$src" "$target.qxv-new" || exit 1 ;;
      swap) mv -f -T -- "$target.qxv-new" "$target" || exit 1 ;;
      drop) rm -f -- "$target.qxv-new" ;;
    esac
  done'

staged_program=$staging/${program##*/}

each_staged() {
  # The program goes last, so a failed swap leaves the old one in place.
  find "$staging" -type f -exec sh -c "$each_file" sh "$1" "$staging" "$dest" "$staged_program" {} + || return 1
  [ ! -f "$staged_program" ] || sh -c "$each_file" sh "$1" "$staging" "$dest" "" "$staged_program"
}

copy_all() {
  # Every new file stands beside its target before the first old one goes.
  if ! each_staged put; then
    each_staged drop
    return 1
  fi
  each_staged swap
}

start_program() {
  (cd -- "$dest" && exec "$program") </dev/null >/dev/null 2>&1 &
}

checks=0
while running; do
  checks=$((checks + 1))
  # Never copy over a program that still runs: leave everything as it is.
  [ "$checks" -ge "$wait_checks" ] && exit 1
  sleep "$pause"
done

attempt=1
until copy_all; do
  if [ "$attempt" -ge "$copy_attempts" ]; then
    # Keep the staged files and bring the program back as it is.
    start_program
    rm -f -- "$0"
    exit 1
  fi
  attempt=$((attempt + 1))
  sleep "$pause"
done

rm -rf -- "$staging"
rm -f -- "$archive"
start_program
rm -f -- "$0"
exit 0
)SH";

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Absolute and without a trailing separator, as the script strips the staging
// folder's name from the paths `find` prints.
std::string ScriptArgumentPath(const fs::path& p) {
  std::error_code ec;
  fs::path full = fs::absolute(p, ec).lexically_normal();
  if (!full.has_filename() && full.has_parent_path()) full = full.parent_path();
  return full.string();
}

}  // namespace

const char* ApplyUpdateScriptText() { return kScript; }

bool WriteApplyUpdateScript(const fs::path& staging, const fs::path& archive, const fs::path& exeFolder,
                            std::string& error) {
  return WriteApplyUpdateScript(staging, archive, exeFolder, ApplyScriptOptions{}, error);
}

bool WriteApplyUpdateScript(const fs::path& staging, const fs::path& archive, const fs::path& exeFolder,
                            const ApplyScriptOptions& options, std::string& error, pid_t* helper) {
  std::error_code ec;
  fs::path folder = ScriptArgumentPath(exeFolder);
  fs::path script = folder / kApplyScriptName;
  // A left-over name, link or not, is replaced rather than written through.
  fs::remove(script, ec);
  int fd = open(script.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "Could not write update helper script (folder may be read-only).";
    return false;
  }
  bool written = WriteAll(fd, kScript, std::strlen(kScript));
  if (close(fd) != 0 || !written) {
    error = "Failed writing update helper script.";
    return false;
  }

  pid_t program = options.program_pid > 0 ? options.program_pid : getpid();
  std::vector<std::string> args = {"/bin/sh",
                                   script.string(),
                                   std::to_string(program),
                                   ScriptArgumentPath(staging),
                                   folder.string(),
                                   ScriptArgumentPath(archive),
                                   (folder / kProgramFileName).string(),
                                   std::to_string(options.wait_checks),
                                   std::to_string(options.copy_attempts),
                                   options.pause_seconds};
  // Its own session, so it outlives our exit; whoever asked for its pid reaps it.
  platform::SpawnOptions spawn;
  spawn.folder = folder.string();
  spawn.new_session = true;
  spawn.reap = helper == nullptr;
  platform::SpawnResult started = platform::Spawn(args, spawn);
  if (started.status != platform::SpawnStatus::Started) {
    error = "Could not start update helper process.";
    return false;
  }
  if (helper) *helper = started.pid;
  return true;
}
