#pragma once
// The C library's per-host-thread block, present on every thread (also on
// threads the game did not create) and destroyed with the thread.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

struct GuestThreadLocals {
  int32_t guestErrno = 0;
  uint64_t guestThreadId = 1;
  alignas(8) uint8_t timeRecord[56] = {};  // the guest's struct tm
  std::string dlerrorText;
  bool dlerrorPending = false;  // dlerror answers the text once after each failure
  std::unordered_map<uint32_t, uint64_t> keyValues;
  std::unordered_map<uint64_t, std::unique_ptr<uint8_t[]>> emutlsBlocks;
  alignas(8) uint8_t hostEntry[512] = {};  // gethostbyname's hostent, buffers and lists
};

GuestThreadLocals& ThreadLocals();
