#pragma once
// Every C library family's table filler. BionicRuntime::RegisterAll calls all
// of them, then registers the collected names in the fixed order.
#include "bionic/bionic_runtime.h"
#include "bionic/family_table.h"

void AddProcessFunctions(BionicRuntime& rt, FamilyTable& t);   // process.cpp
void AddDlfcnFunctions(BionicRuntime& rt, FamilyTable& t);     // dlfcn.cpp
void AddSetjmpFunctions(BionicRuntime& rt, FamilyTable& t);    // setjmp.cpp
void AddEmutlsFunctions(BionicRuntime& rt, FamilyTable& t);    // emutls.cpp
void AddLogFunctions(BionicRuntime& rt, FamilyTable& t);       // log.cpp
void AddHeapFunctions(BionicRuntime& rt, FamilyTable& t);      // heap.cpp
void AddTimeFunctions(BionicRuntime& rt, FamilyTable& t);      // clock.cpp
void AddMmapFunctions(BionicRuntime& rt, FamilyTable& t);      // mman.cpp
void AddNativeRoutines(BionicRuntime& rt, FamilyTable& t);     // native_routines.cpp
void AddStringFunctions(BionicRuntime& rt, FamilyTable& t);    // string.cpp, stdlib.cpp
void AddLocaleFunctions(BionicRuntime& rt, FamilyTable& t);    // ctype.cpp, wchar.cpp, locale.cpp
void AddPrintfFunctions(BionicRuntime& rt, FamilyTable& t);    // printf.cpp
void AddScanfFunctions(BionicRuntime& rt, FamilyTable& t);     // scanf.cpp
void AddMathFunctions(BionicRuntime& rt, FamilyTable& t);      // math.cpp, time_format.cpp, qsort.cpp
void AddStdioFunctions(BionicRuntime& rt, FamilyTable& t);     // stdio.cpp
void AddFileFunctions(BionicRuntime& rt, FamilyTable& t);      // unistd.cpp, stat.cpp, dirent.cpp
void AddPthreadFunctions(BionicRuntime& rt, FamilyTable& t);   // pthread.cpp
void AddSyncFunctions(BionicRuntime& rt, FamilyTable& t);      // pthread_sync.cpp, semaphore.cpp
void AddSocketFunctions(BionicRuntime& rt, FamilyTable& t);    // socket.cpp
void AddResolverFunctions(BionicRuntime& rt, FamilyTable& t);  // netdb.cpp
void AddZlibFunctions(BionicRuntime& rt, FamilyTable& t);      // zlib.cpp

// After every name is registered: gives the checked copy and fill routines
// the row they abort through (native_routines.cpp).
void LinkNativeRoutines(BionicRuntime& rt);
