// Java calls that expect Android to show something and call the game back:
// message boxes, the permission request, movies and ending the activity. The
// answers reach the game through the task queue on the main thread.
#include <cstdio>

#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/java_bodies.h"
#include "jvm/fake_jvm.h"
#include "jvm/java_class.h"

namespace gameclasses {

namespace {

constexpr const char* kAlertEntry = "Java_com_corvalis_zentoro_MainActivity_alertMessageExecuteCallback";
constexpr const char* kPermissionEntry = "Java_com_corvalis_zentoro_MainActivity_permissionRequestCompleted";
constexpr const char* kMovieEntry = "Java_com_corvalis_zentoro_MoviePlayer_OnCompletionNative";

// Posts `deliver(entry, callback)` when the dialog has a callback and the game
// exports the entry point that takes it.
void PostAlert(CorvalisRuntime& rt, uint64_t callback,
               void (CorvalisRuntime::*deliver)(uint64_t entry, uint64_t callback)) {
  if (callback == 0) return;
  uint64_t entry = rt.FindGameEntry(kAlertEntry);
  if (entry == 0) return;
  CorvalisRuntime* r = &rt;
  rt.PostTask([r, deliver, entry, callback] { (r->*deliver)(entry, callback); });
}

void SkipMovie(CorvalisRuntime& rt, uint64_t player, const std::string& path, uint64_t value) {
  std::printf("[QXV] MoviePlayer.play('%s') -> skipping to OnCompletionNative\n", path.c_str());
  uint64_t entry = rt.FindGameEntry(kMovieEntry);
  if (entry == 0 || value == 0) return;
  // The game may drop its reference before the completion arrives.
  rt.Jvm().PinObject(player);
  CorvalisRuntime* r = &rt;
  rt.PostTask([r, entry, player, value] { r->DeliverMovieCompletion(entry, player, value); });
}

}  // namespace

void ShowDialog(CorvalisRuntime& rt, const std::string& title, const std::string& message, const std::string& button,
                uint64_t callback) {
  std::printf("[QXV Dialog] '%s': %s [btn0='%s', cb0=0x%llx]\n", title.c_str(), message.c_str(), button.c_str(),
              static_cast<unsigned long long>(callback));
  PostAlert(rt, callback, &CorvalisRuntime::DeliverAlertCallback);
}

void ShowPlatformDialog(CorvalisRuntime& rt, const std::string& title, const std::string& message, uint64_t callback) {
  std::printf("[QXV Platform Dialog] '%s': %s\n", title.c_str(), message.c_str());
  PostAlert(rt, callback, &CorvalisRuntime::DeliverPlatformAlertCallback);
}

// The game learns the answer only through the completion call, always granted.
void RequestPermission(CorvalisRuntime& rt) {
  uint64_t entry = rt.FindGameEntry(kPermissionEntry);
  if (entry == 0) return;
  CorvalisRuntime* r = &rt;
  rt.PostTask([r, entry] { r->DeliverPermissionResult(entry); });
}

void FinishActivity(CorvalisRuntime& rt) { rt.RequestExit(); }

JavaClassInfo MoviePlayerClass(CorvalisRuntime& rt) {
  JavaClass c("com/corvalis/zentoro/MoviePlayer", rt);
  c.Instance({
      {"play", [](CorvalisRuntime& rt, JavaSelf self, std::string path,
                  uint64_t value) { SkipMovie(rt, self, path, value); }},
      {"stop", AnswerNothing()},
  });
  c.Static({
      {"pause", AnswerNothing()},
      {"resume", AnswerNothing()},
  });
  return std::move(c).Build();
}

}  // namespace gameclasses
