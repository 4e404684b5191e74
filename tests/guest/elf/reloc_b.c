/* Second library: also exports which_lib, needs reloc_a, has its own soname. */
#include "guest_abi.h"

int which_lib(void); /* reloc_b_defs.c */
GUEST_EXPORT int b_calls_which(void) { return which_lib(); }
