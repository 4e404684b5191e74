#pragma once
// Typed host functions: MakeHostFunction turns an ordinary C++ callable into a
// HostFunction that reads its parameters by the AArch64 procedure-call
// standard (GuestArgReader) and writes its result with the right width
// (32-bit and smaller: zero-extended W0; 64-bit and pointers: X0; float: S0;
// double: D0). Parameters of these types take no register:
//   CpuContext&   the calling context itself;
//   Bound&        (or const Bound&) the object given to
//                 MakeHostFunction(fn, bound), e.g. the
//                 C library's runtime;
//   GuestVarArgs  the guest call's `...` (last parameter);
// and GuestVaArgs reads the guest va_list its register points to.
// MakeHostFunction(&Bridge::Method, object) calls a member function on
// `object`, its parameters read the same way.
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "guest/cpu_context.h"
#include "guest/guest_args.h"
#include "guest/guest_cpu.h"

namespace guest_abi {

// The bound object of a host function that has none.
struct Unbound {};

template <typename T>
T TakeValue(GuestArgReader& reader) {
  if constexpr (std::is_same_v<T, float>) {
    uint32_t bits = static_cast<uint32_t>(reader.NextVectorBits());
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
  } else if constexpr (std::is_same_v<T, double>) {
    return reader.NextDouble();
  } else if constexpr (std::is_same_v<T, GuestVarArgs>) {
    return GuestVarArgs(reader);
  } else if constexpr (std::is_same_v<T, GuestVaArgs>) {
    return GuestVaArgs(reader.NextInt());
  } else if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(reader.NextInt());
  } else if constexpr (std::is_same_v<T, bool>) {
    return (reader.NextInt() & 0xFF) != 0;
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    return static_cast<T>(reader.NextInt());
  } else {
    static_assert(std::is_pointer_v<T>, "unsupported host-function parameter type");
  }
}

template <typename A, typename Bound>
decltype(auto) TakeArg(GuestArgReader& reader, CpuContext& ctx, Bound* bound) {
  if constexpr (std::is_same_v<A, CpuContext&>) {
    return (ctx);
  } else if constexpr (std::is_reference_v<A> && std::is_same_v<std::remove_cvref_t<A>, Bound>) {
    return (*bound);
  } else {
    return TakeValue<A>(reader);
  }
}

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

template <typename F, typename R, typename Bound, typename... A>
HostFunction Wrap(F fn, Bound* bound, std::tuple<A...>*) {
  return [fn, bound](CpuContext& ctx) mutable {
    [[maybe_unused]] Bound* boundObject = bound;
    [[maybe_unused]] GuestArgReader reader(ctx, 0);
    // Braced initialisation reads the arguments strictly left to right.
    std::tuple<A...> args{TakeArg<A>(reader, ctx, boundObject)...};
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
  return guest_abi::Wrap<std::decay_t<F>, typename Traits::Result>(std::move(fn),
                                                                   static_cast<guest_abi::Unbound*>(nullptr),
                                                                   static_cast<typename Traits::Args*>(nullptr));
}

// As above, with every parameter of type Bound& receiving `bound`.
template <typename F, typename Bound>
HostFunction MakeHostFunction(F fn, Bound& bound) {
  using Traits = guest_abi::CallableTraits<std::decay_t<F>>;
  return guest_abi::Wrap<std::decay_t<F>, typename Traits::Result>(std::move(fn), &bound,
                                                                   static_cast<typename Traits::Args*>(nullptr));
}

// A member function called on `object`, which must outlive the row.
template <typename R, typename C, typename... A>
HostFunction MakeHostFunction(R (C::*method)(A...), C* object) {
  return MakeHostFunction([object, method](A... args) -> R { return (object->*method)(args...); });
}
