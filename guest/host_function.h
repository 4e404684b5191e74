#pragma once
// Typed host functions: MakeHostFunction turns an ordinary C++ callable into a
// HostFunction that reads its parameters by the AArch64 procedure-call
// standard (integers and pointers from X0-X7, float and double from V0-V7,
// counted separately, then 8-byte stack slots) and writes its result with the
// right width (32-bit and smaller: zero-extended W0; 64-bit and pointers: X0;
// float: S0; double: D0). A parameter of type CpuContext& receives the
// context itself and consumes no register.
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "guest/cpu_context.h"
#include "guest/guest_cpu.h"

namespace guest_abi {

struct ArgCursor {
  CpuContext& ctx;
  int nextX = 0;
  int nextV = 0;
  uint64_t nextStack = 0;

  uint64_t TakeInt() { return nextX < 8 ? ctx.GetX(nextX++) : ctx.StackArg(nextStack++); }
  uint64_t TakeFloatBits() {
    if (nextV < 8) return ctx.GetV(nextV++)[0];
    return ctx.StackArg(nextStack++);
  }
};

template <typename T>
struct ArgOf {
  static T Take(ArgCursor& c) {
    if constexpr (std::is_same_v<T, float>) {
      uint32_t bits = static_cast<uint32_t>(c.TakeFloatBits());
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return f;
    } else if constexpr (std::is_same_v<T, double>) {
      uint64_t bits = c.TakeFloatBits();
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return d;
    } else if constexpr (std::is_pointer_v<T>) {
      return reinterpret_cast<T>(c.TakeInt());
    } else if constexpr (std::is_same_v<T, bool>) {
      return (c.TakeInt() & 0xFF) != 0;
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
      return static_cast<T>(c.TakeInt());
    } else {
      static_assert(std::is_pointer_v<T>, "unsupported host-function parameter type");
    }
  }
};

template <>
struct ArgOf<CpuContext&> {
  static CpuContext& Take(ArgCursor& c) { return c.ctx; }
};

template <typename R>
void WriteResult(CpuContext& ctx, R value) {
  if constexpr (std::is_same_v<R, float>) {
    ctx.SetS(0, value);
  } else if constexpr (std::is_same_v<R, double>) {
    ctx.SetD(0, value);
  } else if constexpr (std::is_pointer_v<R>) {
    ctx.SetX(0, reinterpret_cast<uint64_t>(value));
  } else if constexpr (sizeof(R) <= 4) {
    ctx.SetW(0, static_cast<uint32_t>(value));
  } else {
    ctx.SetX(0, static_cast<uint64_t>(value));
  }
}

template <typename F>
struct CallableTraits : CallableTraits<decltype(&F::operator())> {};
template <typename R, typename... A>
struct CallableTraits<R (*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
};
template <typename R, typename C, typename... A>
struct CallableTraits<R (C::*)(A...) const> {
  using Result = R;
  using Args = std::tuple<A...>;
};
template <typename R, typename C, typename... A>
struct CallableTraits<R (C::*)(A...)> {
  using Result = R;
  using Args = std::tuple<A...>;
};

template <typename F, typename R, typename... A>
HostFunction Wrap(F fn, std::tuple<A...>*) {
  return [fn](CpuContext& ctx) mutable {
    [[maybe_unused]] ArgCursor cursor{ctx};
    // Braced initialisation reads the arguments strictly left to right.
    std::tuple<A...> args{ArgOf<A>::Take(cursor)...};
    if constexpr (std::is_void_v<R>) {
      std::apply(fn, std::move(args));
    } else {
      WriteResult<R>(ctx, std::apply(fn, std::move(args)));
    }
  };
}

}  // namespace guest_abi

template <typename F>
HostFunction MakeHostFunction(F fn) {
  using Traits = guest_abi::CallableTraits<std::decay_t<F>>;
  return guest_abi::Wrap<std::decay_t<F>, typename Traits::Result>(
      std::move(fn), static_cast<typename Traits::Args*>(nullptr));
}
