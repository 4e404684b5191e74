#pragma once
#include <cstdint>
#include <cstdio>

FILE* GuestFileToHost(uint64_t guestFile);
