#include <cstdio>
#include <string>

#include "bionic/families.h"
#include "guest/guest_args.h"
#include "bionic/printf.h"
#include "platform/verbose.h"

namespace {

void WriteLogLine(CpuContext& ctx, GuestArgReader& reader) {
  std::string message = GuestPrintfFormat(static_cast<const char*>(ctx.GetPtr(2)), reader);
  const auto* tag = static_cast<const char*>(ctx.GetPtr(1));
  std::fprintf(stderr, "[LOG/%d %s] %s\n", static_cast<int>(ctx.GetX(0)), tag != nullptr ? tag : "?", message.c_str());
  ctx.SetW(0, static_cast<uint32_t>(message.size()));
}

void AndroidLogPrint(CpuContext& ctx) {
  if (!IsVerboseLogging()) {
    ctx.SetW(0, 0);
    return;
  }
  GuestArgReader reader(ctx, 3);
  WriteLogLine(ctx, reader);
}

void AndroidLogVprint(CpuContext& ctx) {
  if (!IsVerboseLogging()) {
    ctx.SetW(0, 0);
    return;
  }
  GuestArgReader reader(ctx.GetX(3));
  WriteLogLine(ctx, reader);
}

void Ignore(CpuContext&) {}

}  // namespace

void AddLogFunctions(BionicRuntime&, FamilyTable& t) {
  t.AddRaw("__android_log_print", AndroidLogPrint);
  t.AddRaw("__android_log_vprint", AndroidLogVprint);
  t.AddRaw("openlog", Ignore);
  t.AddRaw("closelog", Ignore);
  t.AddRaw("syslog", Ignore);
}
