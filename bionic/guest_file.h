#pragma once
// Guest FILE* values: one of the three standard-stream blocks of the guest's
// "__sF", or a host stream that fopen or fdopen handed out.
#include <cstdio>
#include <string>

#include "bionic/android_abi.h"

// The host stream behind a guest FILE*; null stays null. Callers answer a
// null stream with an error result and EINVAL: the host library would crash.
FILE* GuestFileToHost(const void* guestFile);

// The guest's standard stream blocks, in the order stdin, stdout, stderr.
const void* GuestStdStream(int index);

// A guest fopen/fdopen mode reduced to its "a", "b", "r", "w" and "+", in
// order, always binary ("rb" when nothing is left).
std::string FilterStreamMode(const char* mode);
