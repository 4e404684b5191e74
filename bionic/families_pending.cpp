// Families not built yet answer nothing; each family file replaces its line.
#include "bionic/families.h"

void AddStringFunctions(BionicRuntime&, FamilyTable&) {}

void AddLocaleFunctions(BionicRuntime&, FamilyTable&) {}

void AddMathFunctions(BionicRuntime&, FamilyTable&) {}

void AddPthreadFunctions(BionicRuntime&, FamilyTable&) {}

void AddSyncFunctions(BionicRuntime&, FamilyTable&) {}
