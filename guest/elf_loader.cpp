#include "guest/elf_loader.h"
