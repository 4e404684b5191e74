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

# stage NAME COMMAND...: runs COMMAND as the stage NAME and records how it
# ended; returns the command's status.
stage() {
  local name=$1 start=$SECONDS status=0
  shift
  echo "=== stage: $name"
  "$@" || status=$?
  if ((status == 0)); then
    printf 'PASS  %s (%ds)\n' "$name" $((SECONDS - start)) >>"$QXV_STAGE_LOG"
  else
    printf 'FAIL  %s (exit %d, %ds)\n' "$name" "$status" $((SECONDS - start)) >>"$QXV_STAGE_LOG"
    qxv_stages_failed=1
  fi
  return "$status"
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
