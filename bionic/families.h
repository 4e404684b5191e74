#pragma once
// Every C library family's table filler, in one flat list. BionicRuntime::
// RegisterAll runs each of them once, then enters the collected names in the
// fixed registration order.
#include "bionic/bionic_runtime.h"
#include "bionic/family_table.h"

void AddProcessFunctions(BionicRuntime& rt, FamilyTable& t);     // process.cpp
void AddDlfcnFunctions(BionicRuntime& rt, FamilyTable& t);       // dlfcn.cpp
void AddSetjmpFunctions(BionicRuntime& rt, FamilyTable& t);      // setjmp.cpp
void AddEmutlsFunctions(BionicRuntime& rt, FamilyTable& t);      // emutls.cpp
void AddLogFunctions(BionicRuntime& rt, FamilyTable& t);         // log.cpp
void AddHeapFunctions(BionicRuntime& rt, FamilyTable& t);        // heap.cpp
void AddTimeFunctions(BionicRuntime& rt, FamilyTable& t);        // clock.cpp
void AddMmapFunctions(BionicRuntime& rt, FamilyTable& t);        // mman.cpp
void AddNativeRoutines(BionicRuntime& rt, FamilyTable& t);       // native_routines.cpp
void AddStringFunctions(BionicRuntime& rt, FamilyTable& t);      // string.cpp
void AddStdlibFunctions(BionicRuntime& rt, FamilyTable& t);      // stdlib.cpp
void AddCtypeFunctions(BionicRuntime& rt, FamilyTable& t);       // ctype.cpp
void AddWcharFunctions(BionicRuntime& rt, FamilyTable& t);       // wchar.cpp
void AddLocaleFunctions(BionicRuntime& rt, FamilyTable& t);      // locale.cpp
void AddPrintfFunctions(BionicRuntime& rt, FamilyTable& t);      // printf.cpp
void AddScanfFunctions(BionicRuntime& rt, FamilyTable& t);       // scanf.cpp
void AddMathFunctions(BionicRuntime& rt, FamilyTable& t);        // math.cpp
void AddTimeFormatFunctions(BionicRuntime& rt, FamilyTable& t);  // time_format.cpp
void AddQsortFunction(BionicRuntime& rt, FamilyTable& t);        // qsort.cpp
void AddStdioFunctions(BionicRuntime& rt, FamilyTable& t);       // stdio.cpp
void AddFileFunctions(BionicRuntime& rt, FamilyTable& t);        // unistd.cpp
void AddStatFunctions(BionicRuntime& rt, FamilyTable& t);        // stat.cpp
void AddDirentFunctions(BionicRuntime& rt, FamilyTable& t);      // dirent.cpp
void AddPthreadFunctions(BionicRuntime& rt, FamilyTable& t);     // pthread.cpp
void AddSyncFunctions(BionicRuntime& rt, FamilyTable& t);        // pthread_sync.cpp
void AddSemaphoreFunctions(BionicRuntime& rt, FamilyTable& t);   // semaphore.cpp
void AddSocketFunctions(BionicRuntime& rt, FamilyTable& t);      // socket.cpp
void AddResolverFunctions(BionicRuntime& rt, FamilyTable& t);    // netdb.cpp
void AddZlibFunctions(BionicRuntime& rt, FamilyTable& t);        // zlib.cpp

using FamilyFiller = void (*)(BionicRuntime&, FamilyTable&);

// The order here does not matter: rows follow the registration order.
inline constexpr FamilyFiller kFamilyFillers[] = {
    AddProcessFunctions,   AddDlfcnFunctions,      AddSetjmpFunctions, AddEmutlsFunctions,    AddLogFunctions,
    AddHeapFunctions,      AddTimeFunctions,       AddMmapFunctions,   AddNativeRoutines,     AddStringFunctions,
    AddStdlibFunctions,    AddCtypeFunctions,      AddWcharFunctions,  AddLocaleFunctions,    AddPrintfFunctions,
    AddScanfFunctions,     AddMathFunctions,       AddTimeFormatFunctions, AddQsortFunction,  AddStdioFunctions,
    AddFileFunctions,      AddStatFunctions,       AddDirentFunctions, AddPthreadFunctions,   AddSyncFunctions,
    AddSemaphoreFunctions, AddSocketFunctions,     AddResolverFunctions, AddZlibFunctions,
};

// After every name is registered: gives the checked copy and fill routines
// the row they abort through (native_routines.cpp).
void LinkNativeRoutines(BionicRuntime& rt);
