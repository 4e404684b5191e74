/*
 * Formats the guest's Android log calls with the guest printf formatter and writes one line per
 * call to the host's stderr, only when verbose logging is on.
 */
#include <cstdio>
#include <string>

#include "bionic/families.h"
#include "guest/guest_args.h"
#include "bionic/printf.h"
#include "platform/verbose.h"

namespace {

// __android_log_print(priority, tag, format, ...) and its va_list twin.
template <typename Args>
int32_t AndroidLogPrint(int32_t priority, const char* tag, const char* format, Args args) {
  // When verbose logging is off, nothing is formatted and the call reports 0 characters.
  if (!IsVerboseLogging()) return 0;
  std::string message = GuestPrintfFormat(format, args);
  std::fprintf(stderr, "[LOG/%d %s] %s\n", priority, tag != nullptr ? tag : "?", message.c_str());
  // The count covers the formatted message only, not the prefix or the newline.
  return static_cast<int32_t>(message.size());
}

void Ignore() {}

}  // namespace

void AddLogFunctions(BionicRuntime&, FamilyTable& t) {
  t.Add("__android_log_print", AndroidLogPrint<GuestVarArgs>);
  t.Add("__android_log_vprint", AndroidLogPrint<GuestVaArgs>);
  // These three calls accept their arguments and do nothing.
  t.Add("openlog", Ignore);
  t.Add("closelog", Ignore);
  t.Add("syslog", Ignore);
}
