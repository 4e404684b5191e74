#pragma once
// Last-chance crash reports on standard error: which host function the
// failing thread's guest code called last and from where. Installed at the
// very start of main.
#include <cstdint>

// The game library's load base; crash lines give the guest return address
// as an offset from it ("qxv+"). 0 until the game library is loaded.
void SetGameLibraryBase(uint64_t base);
uint64_t GameLibraryBase();

// Installs the terminate handler and the fault handlers, and gives the
// calling thread its alternate signal stack.
void InstallCrashReporters();

// std::terminate's replacement: one "[TERMINATE]" line, then exit code 99.
[[noreturn]] void TerminateHandler();
