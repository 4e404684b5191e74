#pragma once
// Families spread over several files: the file that owns the family's filler
// calls the fillers of its other files.
#include "bionic/bionic_runtime.h"
#include "bionic/family_table.h"

void AddStdlibFunctions(BionicRuntime& rt, FamilyTable& t);      // stdlib.cpp, for AddStringFunctions
void AddCtypeFunctions(BionicRuntime& rt, FamilyTable& t);       // ctype.cpp, for AddLocaleFunctions
void AddWcharFunctions(BionicRuntime& rt, FamilyTable& t);       // wchar.cpp, for AddLocaleFunctions
void AddTimeFormatFunctions(BionicRuntime& rt, FamilyTable& t);  // time_format.cpp, for AddMathFunctions
void AddQsortFunction(BionicRuntime& rt, FamilyTable& t);        // qsort.cpp, for AddMathFunctions
