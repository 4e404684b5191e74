/* DT_INIT first, then the init array in order; 0 and -1 slots are skipped. */
#include "guest_abi.h"

static char log_buf[16];
static int log_len;
static void note(char c) { log_buf[log_len++] = c; }

GUEST_EXPORT void init_first(void) { note('I'); }
static void first(void) { note('1'); }
static void second(void) { note('2'); }

__attribute__((section(".init_array"), used)) static void* init_slots[] = {(void*)first, (void*)0, (void*)-1,
                                                                           (void*)second};

GUEST_EXPORT const char* get_log(void) { return log_buf; }
