/* Shared by the guest fixtures: the Android AArch64 types they need. The
   fixtures are freestanding, so every C library function they call is
   declared by the fixture itself and bound to the host at relocation. */
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

#define GUEST_EXPORT __attribute__((visibility("default")))
