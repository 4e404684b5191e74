#pragma once
// Where the game's calls into Android are answered: every family of names
// the guest can reach, one row each, in the order the boot enters them
// (CreateRuntimeObjects), so trampoline rows are numbered family by family in
// this order. A name entered twice stops start-up (ElfLoader).
#include <span>
#include <string>
#include <vector>

// How the guest reaches a family's names.
enum class NameRoute {
  kImport,       // the loader's host table: bound at relocation, found by dlsym
  kOpenSlDlsym,  // dlsym on the OpenSL ES library, through the C library's hook
  kProcAddress,  // eglGetProcAddress: a trampoline made on the first request
};

struct GuestNameFamily {
  const char* title;
  NameRoute route;
  // The family's names; each is answered by one row of the family's table.
  std::vector<std::string> (*names)();
};

// Every family, in the boot's order.
std::span<const GuestNameFamily> GuestNameFamilies();
