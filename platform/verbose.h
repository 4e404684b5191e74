#pragma once
// The process-wide verbose-logging flag. The entry code sets it once, before
// any runtime object exists; every thread reads it without a lock afterwards.

bool IsVerboseLogging();
void SetVerboseLogging(bool on);
