#pragma once
// The parts of the file family (unistd.cpp, stat.cpp, dirent.cpp) that meet
// each other and their tests.
#include <sys/stat.h>

#include <cstdint>

#include "bionic/android_abi.h"
#include "bionic/bionic_runtime.h"
#include "bionic/family_table.h"

// Fills the guest's struct stat from the host's record.
void HostStatToGuest(const struct stat& host, void* guest);

// Whether a guest open creates or changes the file.
bool HasWriteIntent(int guestFlags);
// The host open flags for the guest's; only access mode, create, exclusive,
// truncate and append carry over.
int HostOpenFlags(int guestFlags);
