#pragma once
// Process-wide rules that hold before anything else runs: standard streams
// that exist and are unbuffered, no SIGPIPE, SDL on X11, libcurl started
// before any thread, and the crash reporters.
void PrepareProcess();

// Opens each of descriptors 0-2 that is closed on /dev/null, so the first
// file the program opens never becomes a standard stream.
void ReopenClosedStandardDescriptors();
