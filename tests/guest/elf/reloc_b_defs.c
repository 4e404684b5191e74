/*
 * Defines which_lib returning 2, so callers see which library resolved it.
 */
#include "guest_abi.h"

GUEST_EXPORT int which_lib(void) { return 2; }
