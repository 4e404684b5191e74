#include <cstdint>
#include <cstring>

#include "bionic/families.h"

namespace {

// The guest jmp_buf words this runtime uses; the rest of the buffer is left alone.
struct GuestJmpBuf {
  uint64_t x[12];  // X19-X30
  uint64_t sp;
  uint64_t d[8];  // low halves of V8-V15
};
static_assert(sizeof(GuestJmpBuf) == 168);

void Setjmp(CpuContext& ctx) {
  GuestJmpBuf buf;
  for (int i = 0; i < 12; ++i) buf.x[i] = ctx.GetX(19 + i);
  buf.sp = ctx.GetSp();
  for (int i = 0; i < 8; ++i) buf.d[i] = ctx.GetV(8 + i)[0];
  std::memcpy(ctx.GetPtr(0), &buf, sizeof buf);
  ctx.SetX(0, 0);
}

// The trampoline's RET then jumps to the restored X30: setjmp seems to answer again.
void Longjmp(CpuContext& ctx) {
  GuestJmpBuf buf;
  std::memcpy(&buf, ctx.GetPtr(0), sizeof buf);
  auto value = static_cast<int32_t>(ctx.GetX(1));
  for (int i = 0; i < 12; ++i) ctx.SetX(19 + i, buf.x[i]);
  ctx.SetSp(buf.sp);
  for (int i = 0; i < 8; ++i) ctx.SetV(8 + i, {buf.d[i], 0});
  ctx.SetX(0, static_cast<uint64_t>(static_cast<int64_t>(value == 0 ? 1 : value)));
}

}  // namespace

void AddSetjmpFunctions(BionicRuntime&, FamilyTable& t) {
  t.Add("setjmp", Setjmp);
  t.Add("longjmp", Longjmp);
}
