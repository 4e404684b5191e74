/*
 * Runs one call from the host into the game, passing the JNIEnv first and deleting every handle
 * taken through Own as a local reference when the object ends.
 */
#include "gameclasses/game_call.h"

#include "guest/guest_cpu.h"
#include "jvm/fake_jvm.h"

GameCall::~GameCall() {
  for (uint64_t handle : owned_) jvm_.DeleteLocalRef(handle);
}

uint64_t GameCall::Own(uint64_t handle) {
  if (handle != 0) owned_.push_back(handle);
  return handle;
}

uint64_t GameCall::NewString(const std::string& text) { return Own(jvm_.NewStringUtf8(text)); }

uint64_t GameCall::Run(uint64_t entry, std::initializer_list<uint64_t> args) {
  if (entry == 0 || args.size() > kMaxArgs) return 0;
  // x[0] holds the JNIEnv and the args fill from x[1]; unused slots stay zero, so all eight values
  // are always passed.
  uint64_t x[kMaxArgs + 1] = {jvm_.Env()};
  size_t k = 1;
  for (uint64_t a : args) x[k++] = a;
  return cpu_.CallGuest(entry, {x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]});
}

std::string GameCall::AnswerText(uint64_t answer) {
  if (answer == 0) return {};
  std::string text = jvm_.GetStringUtf8(answer);
  Own(answer);
  return text;
}
