/* The game's helper libraries, reduced to one export each that the game
   imports, so the boot's load order and cross-library binding are real.
   Built once per library with -DSTAND_IN_CXX, -DSTAND_IN_FMOD or
   -DSTAND_IN_TESSEL. */
#include "guest_abi.h"

#if defined(STAND_IN_CXX)
GUEST_EXPORT uint32_t synthetic_cxx_marker(void) { return 0xC0FFu; }
#elif defined(STAND_IN_FMOD)
static uint32_t initialised;
__attribute__((constructor)) static void fmod_init(void) { initialised = 0x44A00u; }
GUEST_EXPORT uint32_t FMOD_Synthetic_Version(void) { return initialised; }
#elif defined(STAND_IN_TESSEL)
GUEST_EXPORT uint32_t synthetic_tessel_marker(void) { return 7u; }
#endif
