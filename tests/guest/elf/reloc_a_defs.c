/*
 * Defines which_lib and overridden, each returning 1 for this library.
 */
#include "guest_abi.h"

GUEST_EXPORT int which_lib(void) { return 1; }
GUEST_EXPORT int overridden(void) { return 1; }
