// Families not built yet answer nothing; each family file replaces its line.
#include "bionic/families.h"
