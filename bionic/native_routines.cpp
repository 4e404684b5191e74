#include <cstdint>
#include <iterator>
#include <vector>

#include "bionic/families.h"
#include "bionic/fortify.h"

namespace {

// Hand-assembled AArch64; arguments in X0-X3, only X0-X6 and the flags change.
const std::vector<uint32_t> kStrlen = {
    0xAA0003E1, 0xF240083F, 0x54000080, 0x38401422, 0x35FFFFA2, 0x14000014, 0xD2802024, 0xF2A02024,
    0xF2C02024, 0xF2E02024, 0xD2901005, 0xF2B01005, 0xF2D01005, 0xF2F01005, 0xF8408422, 0xCB040043,
    0x8A220063, 0xEA050063, 0x54FFFF80, 0xD1002021, 0xDAC00063, 0xDAC01063, 0xCB000021, 0x8B430C20,
    0xD65F03C0, 0xCB000020, 0xD1000400, 0xD65F03C0};

const std::vector<uint32_t> kMemcmp = {
    0xF100205F, 0x54000123, 0xF9400003, 0xF9400024, 0xEB04007F, 0x540000A1, 0x91002000, 0x91002021,
    0xD1002042, 0x17FFFFF7, 0xB40000E2, 0x38401403, 0x38401424, 0x6B040063, 0x540000A1, 0xD1000442,
    0x17FFFFFA, 0x52800000, 0xD65F03C0, 0x2A0303E0, 0xD65F03C0};

const std::vector<uint32_t> kStrcmp = {
    0x38401402, 0x38401423, 0x6B03005F, 0x54000081, 0x35FFFF82, 0x52800000, 0xD65F03C0, 0x4B030040,
    0xD65F03C0};

const std::vector<uint32_t> kStrncmp = {
    0xB4000102, 0x38401403, 0x38401424, 0x6B04007F, 0x540000C1, 0x34000063, 0xD1000442, 0x17FFFFF9,
    0x52800000, 0xD65F03C0, 0x4B040060, 0xD65F03C0};

const std::vector<uint32_t> kMemcpy = {
    0xAA0003E5, 0xF100405F, 0x540000A3, 0xA8C11023, 0xA88110A3, 0xD1004042, 0x17FFFFFB, 0xB40000A2,
    0x38401423, 0x380014A3, 0xD1000442, 0x17FFFFFC, 0xD65F03C0};

const std::vector<uint32_t> kMemset = {
    0xAA0003E5, 0x92401C21, 0xD2802024, 0xF2A02024, 0xF2C02024, 0xF2E02024, 0x9B047C23, 0xF100405F,
    0x54000083, 0xA8810CA3, 0xD1004042, 0x17FFFFFC, 0xB4000082, 0x380014A1, 0xD1000442, 0x17FFFFFD,
    0xD65F03C0};

const std::vector<uint32_t> kMemmove = {
    0xEB01001F, 0x540003C0, 0x54000083, 0x8B020026, 0xEB06001F, 0x540001A3, 0xAA0003E5, 0xF100405F,
    0x540000A3, 0xA8C11023, 0xA88110A3, 0xD1004042, 0x17FFFFFB, 0xB4000242, 0x38401423, 0x380014A3,
    0xD1000442, 0x17FFFFFC, 0x8B020005, 0x8B020026, 0xF100205F, 0x540000A3, 0xF85F8CC3, 0xF81F8CA3,
    0xD1002042, 0x17FFFFFB, 0xB40000A2, 0x385FFCC3, 0x381FFCA3, 0xD1000442, 0x17FFFFFC, 0xD65F03C0};

// The checked copies and fills: count X2 against destination size X3, then
// the plain routine; on overflow X4 names the routine for the failure row.
const char* const kCheckedNames[] = {"memcpy", "memmove", "memset"};
constexpr uint64_t kCheckedLiteralOffset = 24;

std::vector<uint32_t> CheckedStub(uint64_t stubAddress, uint64_t routine, uint32_t kind) {
  int64_t delta = static_cast<int64_t>(routine) - static_cast<int64_t>(stubAddress + 8);
  return {
      0xEB03005F,  // cmp x2, x3
      0x54000048,  // b.hi fail
      0x14000000 | (static_cast<uint32_t>(delta >> 2) & 0x3FFFFFF),  // b routine
      0xD2800004 | (kind << 5),  // fail: mov x4, #kind
      0x58000050,  // ldr x16, row
      0xD61F0200,  // br x16
      0, 0,  // row: failure row address
  };
}

// A checked stub branches back into the page, so it must know where it lands.
uint64_t PlaceChecked(GuestCpu& cpu, uint64_t routine, uint32_t kind) {
  uint64_t at = cpu.AllocCodeStub(CheckedStub(0, 0, 0));
  std::vector<uint32_t> words = CheckedStub(at, routine, kind);
  auto* slot = reinterpret_cast<uint32_t*>(at);
  for (size_t i = 0; i < words.size(); ++i) slot[i] = words[i];
  return at;
}

void FortifyFailure(CpuContext& ctx) {
  uint64_t kind = ctx.GetX(4);
  const char* name = kind < std::size(kCheckedNames) ? kCheckedNames[kind] : "?";
  FortifyFatal(name, ctx.GetX(2), ctx.GetX(3));
}

}  // namespace

void AddNativeRoutines(BionicRuntime& rt, FamilyTable& t) {
  GuestCpu& cpu = *rt.Cpu();
  uint64_t strlenAt = cpu.AllocCodeStub(kStrlen);
  uint64_t memcmpAt = cpu.AllocCodeStub(kMemcmp);
  uint64_t strcmpAt = cpu.AllocCodeStub(kStrcmp);
  uint64_t strncmpAt = cpu.AllocCodeStub(kStrncmp);
  uint64_t memcpyAt = cpu.AllocCodeStub(kMemcpy);
  uint64_t memsetAt = cpu.AllocCodeStub(kMemset);
  uint64_t memmoveAt = cpu.AllocCodeStub(kMemmove);
  uint64_t memcpyChkAt = PlaceChecked(cpu, memcpyAt, 0);
  uint64_t memmoveChkAt = PlaceChecked(cpu, memmoveAt, 1);
  uint64_t memsetChkAt = PlaceChecked(cpu, memsetAt, 2);

  t.AddNative("memcpy", memcpyAt);
  t.AddNative("__memcpy_chk", memcpyChkAt);
  t.AddNative("memmove", memmoveAt);
  t.AddNative("__memmove_chk", memmoveChkAt);
  t.AddNative("memset", memsetAt);
  t.AddNative("__memset_chk", memsetChkAt);
  t.AddNative("memcmp", memcmpAt);
  t.AddNative("strlen", strlenAt);
  t.AddNative("__strlen_chk", strlenAt);
  t.AddNative("strcmp", strcmpAt);
  t.AddNative("strncmp", strncmpAt);
}

void LinkNativeRoutines(BionicRuntime& rt) {
  uint64_t row = rt.Cpu()->RegisterTrampoline("__fortify_fatal", FortifyFailure);
  for (const char* name : {"__memcpy_chk", "__memmove_chk", "__memset_chk"}) {
    uint64_t stub = rt.Loader()->FindHostSymbol(name);
    if (stub == 0) continue;
    *reinterpret_cast<uint64_t*>(stub + kCheckedLiteralOffset) = row;
  }
}
