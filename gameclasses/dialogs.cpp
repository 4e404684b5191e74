// Java calls that expect Android to show something and call the game back:
// message boxes, the permission request, movies and ending the activity. The
// answers reach the game through the task queue on the main thread.
#include <cstdio>

#include "gameclasses/corvalis_runtime.h"
#include "gameclasses/java_bodies.h"
#include "jvm/fake_jvm.h"

namespace gameclasses {

namespace {

constexpr const char* kAlertEntry = "Java_com_corvalis_zentoro_MainActivity_alertMessageExecuteCallback";
constexpr const char* kPermissionEntry = "Java_com_corvalis_zentoro_MainActivity_permissionRequestCompleted";
constexpr const char* kMovieEntry = "Java_com_corvalis_zentoro_MoviePlayer_OnCompletionNative";
constexpr size_t kCallbackArg = 5;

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

JniVal SkipMovie(CorvalisRuntime& rt, uint64_t player, const Args& a) {
  FakeJvm& vm = rt.Jvm();
  std::printf("[QXV] MoviePlayer.play('%s') -> skipping to OnCompletionNative\n", StringArg(vm, a, 0).c_str());
  uint64_t value = static_cast<uint64_t>(IntegerArg(a, 1));
  uint64_t entry = rt.FindGameEntry(kMovieEntry);
  if (entry == 0 || value == 0) return Nothing();
  // The game may drop its reference before the completion arrives.
  vm.PinObject(player);
  CorvalisRuntime* r = &rt;
  rt.PostTask([r, entry, player, value] { r->DeliverMovieCompletion(entry, player, value); });
  return Nothing();
}

}  // namespace

JniVal ShowDialog(CorvalisRuntime& rt, const Args& a) {
  FakeJvm& vm = rt.Jvm();
  uint64_t callback = static_cast<uint64_t>(IntegerArg(a, kCallbackArg));
  std::printf("[QXV Dialog] '%s': %s [btn0='%s', cb0=0x%llx]\n", StringArg(vm, a, 0).c_str(),
              StringArg(vm, a, 1).c_str(), StringArg(vm, a, 2).c_str(), static_cast<unsigned long long>(callback));
  PostAlert(rt, callback, &CorvalisRuntime::DeliverAlertCallback);
  return Nothing();
}

JniVal ShowPlatformDialog(CorvalisRuntime& rt, const Args& a) {
  FakeJvm& vm = rt.Jvm();
  std::printf("[QXV Platform Dialog] '%s': %s\n", StringArg(vm, a, 0).c_str(), StringArg(vm, a, 1).c_str());
  PostAlert(rt, static_cast<uint64_t>(IntegerArg(a, kCallbackArg)), &CorvalisRuntime::DeliverPlatformAlertCallback);
  return Nothing();
}

// The game learns the answer only through the completion call, always granted.
JniVal RequestPermission(CorvalisRuntime& rt) {
  uint64_t entry = rt.FindGameEntry(kPermissionEntry);
  if (entry == 0) return Nothing();
  CorvalisRuntime* r = &rt;
  rt.PostTask([r, entry] { r->DeliverPermissionResult(entry); });
  return Nothing();
}

JniVal FinishActivity(CorvalisRuntime& rt) {
  rt.RequestExit();
  return Nothing();
}

JavaClassInfo MoviePlayerClass(CorvalisRuntime& rt) {
  JavaClassInfo c;
  c.name = "com/corvalis/zentoro/MoviePlayer";
  CorvalisRuntime* r = &rt;
  AddMethods(c.name, c.instanceMethods,
             {
                 {"play", [r](FakeJvm&, uint64_t self, const Args& a) { return SkipMovie(*r, self, a); }},
                 {"stop", AnswerNothing()},
             });
  AddMethods(c.name, c.staticMethods,
             {
                 {"pause", AnswerNothing()},
                 {"resume", AnswerNothing()},
             });
  return c;
}

}  // namespace gameclasses
