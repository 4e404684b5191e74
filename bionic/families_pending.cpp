// Families not built yet answer nothing; each family file replaces its line.
#include "bionic/families.h"

void AddLogFunctions(BionicRuntime&, FamilyTable&) {}

void AddPrintfFunctions(BionicRuntime&, FamilyTable&) {}

void AddScanfFunctions(BionicRuntime&, FamilyTable&) {}

void AddPthreadFunctions(BionicRuntime&, FamilyTable&) {}

void AddSyncFunctions(BionicRuntime&, FamilyTable&) {}
