// Families not built yet answer nothing; each family file replaces its line.
#include "bionic/families.h"

void AddLogFunctions(BionicRuntime&, FamilyTable&) {}

void AddStringFunctions(BionicRuntime&, FamilyTable&) {}

void AddLocaleFunctions(BionicRuntime&, FamilyTable&) {}

void AddPrintfFunctions(BionicRuntime&, FamilyTable&) {}

void AddScanfFunctions(BionicRuntime&, FamilyTable&) {}

void AddMathFunctions(BionicRuntime&, FamilyTable&) {}



void AddSocketFunctions(BionicRuntime&, FamilyTable&) {}

void AddResolverFunctions(BionicRuntime&, FamilyTable&) {}

void AddZlibFunctions(BionicRuntime&, FamilyTable&) {}
