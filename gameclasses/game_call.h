#pragma once
// One call from the host into a game entry point. The JNIEnv goes first; every
// object the host makes for the call is released when the call object ends,
// so a String handed to the game never outlives the callback that got it.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

class FakeJvm;
class GuestCpu;

class GameCall {
 public:
  static constexpr size_t kMaxArgs = 7;

  GameCall(GuestCpu& cpu, FakeJvm& jvm) : cpu_(cpu), jvm_(jvm) {}
  ~GameCall();
  GameCall(const GameCall&) = delete;
  GameCall& operator=(const GameCall&) = delete;

  // Takes over the host's reference to an object made for this call.
  uint64_t Own(uint64_t handle);
  uint64_t NewString(const std::string& text);
  // Calls `entry` with the JNIEnv and up to kMaxArgs more integer arguments;
  // a zero entry is skipped and answers 0.
  uint64_t Run(uint64_t entry, std::initializer_list<uint64_t> args);
  // The text of a String the game answered; the answer is a local reference
  // that ends with the call, so it is released with the rest.
  std::string AnswerText(uint64_t answer);

 private:
  GuestCpu& cpu_;
  FakeJvm& jvm_;
  std::vector<uint64_t> owned_;
};
