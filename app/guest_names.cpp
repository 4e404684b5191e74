#include "app/guest_names.h"

#include "audio/opensl_bridge.h"
#include "bionic/bionic_runtime.h"
#include "gles/dynamic_procs.h"
#include "gles/gles_bridge.h"
#include "online/stub_classes.h"

namespace {

// Each row's comment names the table that answers the family's names.
constexpr GuestNameFamily kGuestNameFamilies[] = {
    // bionic/families.h: one family file per C library family; register_all.cpp
    // fixes their row order.
    {"C library", NameRoute::kImport, BionicRuntime::CLibraryNames},
    // bionic/sdk_stubs.cpp
    {"SDK stubs", NameRoute::kImport, BionicRuntime::SdkStubNames},
    // audio/opensl_objects.cpp: the names here, the interface slots in
    // OpenSlBridge::BuildBlock.
    {"OpenSL ES", NameRoute::kOpenSlDlsym, OpenSlBridge::SymbolNames},
    // gles/symbol_table.cpp
    {"EGL and GL", NameRoute::kImport, GlesBridge::SymbolNames},
    // online/tessel_natives.cpp
    {"publisher natives", NameRoute::kImport, online::TesselNativeNames},
    // gles/dynamic_procs.cpp
    {"GL procedures", NameRoute::kProcAddress, DynamicProcNames},
};

}  // namespace

std::span<const GuestNameFamily> GuestNameFamilies() { return kGuestNameFamilies; }
