/*
 * Each host thread lazily gets its own guest C-library block.
 */
#include "bionic/thread_locals.h"

GuestThreadLocals& ThreadLocals() {
  thread_local GuestThreadLocals locals;
  return locals;
}
