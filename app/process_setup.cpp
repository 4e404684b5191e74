#include "app/process_setup.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "app/crash_reporters.h"
#include "gles/gles_bridge.h"

void ReopenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1) continue;
    int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    // open takes the lowest free number, which is this one; anything else is
    // not a standard stream and goes back.
    if (opened != -1 && opened != fd) close(opened);
  }
}

void PrepareProcess() {
  ReopenClosedStandardDescriptors();
  std::signal(SIGPIPE, SIG_IGN);
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  std::setvbuf(stderr, nullptr, _IONBF, 0);
  InstallCrashReporters();
  ForceSdlX11Video();
  curl_global_init(CURL_GLOBAL_DEFAULT);
}
