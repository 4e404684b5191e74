# Stages of a test run, sourced by test.sh and sanitize.sh. Every stage runs,
# whatever failed before it (one that cannot run is recorded as skipped), and
# the run ends with one line per stage and a non-zero exit when any stage did
# not pass. A script started by another adds its stages to the same list
# (QXV_STAGE_LOG), which the first script prints.

if [[ -z "${QXV_STAGE_LOG:-}" ]]; then
  QXV_STAGE_LOG=$(mktemp)
  export QXV_STAGE_LOG
  qxv_stage_list_owner=1
  trap 'rm -f "$QXV_STAGE_LOG"' EXIT
fi
qxv_stages_failed=0

# record_stage NAME STATUS SECONDS: records how a stage that ran ended.
record_stage() {
  if (($2 == 0)); then
    printf 'PASS  %s (%ds)\n' "$1" "$3" >>"$QXV_STAGE_LOG"
  else
    printf 'FAIL  %s (exit %d, %ds)\n' "$1" "$2" "$3" >>"$QXV_STAGE_LOG"
    qxv_stages_failed=1
  fi
}

# stage NAME COMMAND...: runs COMMAND as the stage NAME and records how it
# ended; returns the command's status.
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "=== stage: $name"
  "$@" || status=$?
  record_stage "$name" "$status" $((SECONDS - start))
  return "$status"
}

qxv_queued_names=()
qxv_queued_commands=()

# queue_stage NAME COMMAND...: adds a stage for run_queued_stages.
queue_stage() {
  qxv_queued_names+=("$1")
  shift
  qxv_queued_commands+=("$(printf '%q ' "$@")")
}

# run_queued_stages SLOTS: runs the queued stages, up to SLOTS at a time, for
# stages that do not disturb one another. Each one's output is kept and
# printed whole, and its result recorded with its own time, in the order they
# were queued, so the log reads as if they had run one after another.
run_queued_stages() {
  local slots=$1 count=${#qxv_queued_names[@]} next=0 shown=0 running i dir result
  dir=$(mktemp -d)
  while ((shown < count)); do
    running=0
    for ((i = shown; i < next; i++)); do
      [[ -e $dir/$i.status ]] || running=$((running + 1))
    done
    if ((next < count && running < slots)); then
      (
        start=$SECONDS
        status=0
        eval "${qxv_queued_commands[next]}" >"$dir/$next.log" 2>&1 || status=$?
        echo "$status $((SECONDS - start))" >"$dir/$next.part"
        mv "$dir/$next.part" "$dir/$next.status"
      ) &
      next=$((next + 1))
    elif [[ -e $dir/$shown.status ]]; then
      echo "=== stage: ${qxv_queued_names[shown]}"
      cat "$dir/$shown.log"
      read -ra result <"$dir/$shown.status"
      record_stage "${qxv_queued_names[shown]}" "${result[0]}" "${result[1]}"
      shown=$((shown + 1))
    else
      sleep 0.5
    fi
  done
  wait
  rm -rf "$dir"
  qxv_queued_names=()
  qxv_queued_commands=()
}

# skip_stage NAME REASON: records a stage that could not run.
skip_stage() {
  echo "=== stage: $1 skipped: $2"
  printf 'SKIP  %s (%s)\n' "$1" "$2" >>"$QXV_STAGE_LOG"
  qxv_stages_failed=1
}

# finish_stages: prints the list when this script began it; returns 1 when
# any of this script's stages failed or was skipped.
finish_stages() {
  if [[ -n "${qxv_stage_list_owner:-}" ]]; then
    echo "=== summary"
    cat "$QXV_STAGE_LOG"
  fi
  return "$qxv_stages_failed"
}
