#pragma once
// Typed Java method bodies: MakeJavaMethod turns an ordinary C++ callable into
// a JavaMethod that takes its parameters from the call's arguments in order
// and turns its result into a JniVal, as guest/host_function.h does for
// native functions. Parameters of these types take no argument:
//   FakeJvm&      the VM;
//   JavaSelf      the receiver (for a static call, what the caller passed in
//                 its place: the class handle through JNI);
//   Bound&        (or const Bound&) the object given to
//                 MakeJavaMethod(fn, bound), e.g. the game-class runtime;
//   std::span<const JniVal>  every argument as given, for the rare body
//                 that reads all of them whatever their number.
// Every other parameter takes the next argument:
//   JniVal        as passed;
//   bool          true when its integer is not 0;
//   integers      its integer converted (int32_t: the low 32 bits; uint64_t:
//                 an object handle);
//   float, double its float or its double member;
//   std::string   the UTF-8 text of the String it names ("" for null or an
//                 object that is no String);
//   std::optional<T> as T, or empty when the caller gave no such argument.
// An argument the caller did not give reads as zero: 0, false, 0.0, "" or a
// zero JniVal. Results: void answers a zero JniVal, bool 1 or 0, integers
// (object handles included), float and double their value, JniVal itself.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "guest/host_function.h"
#include "jvm/class_registry.h"
#include "jvm/fake_jvm.h"
#include "jvm/jni_values.h"

// The receiver of a Java call, kept apart from the handle arguments.
struct JavaSelf {
  uint64_t handle = 0;
  operator uint64_t() const { return handle; }
};

namespace java_abi {

// The bound object of a body that has none.
struct Unbound {};

template <typename T>
inline constexpr bool kUnsupported = false;

template <typename T>
struct Optional : std::false_type {};
template <typename T>
struct Optional<std::optional<T>> : std::true_type {
  using Value = T;
};

template <typename T>
T ReadArg(FakeJvm& vm, const JniVal& value) {
  if constexpr (std::is_same_v<T, JniVal>) {
    return value;
  } else if constexpr (std::is_same_v<T, bool>) {
    return value.i != 0;
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<T>(value.i);
  } else if constexpr (std::is_same_v<T, float>) {
    return value.f;
  } else if constexpr (std::is_same_v<T, double>) {
    return value.d;
  } else if constexpr (std::is_same_v<T, std::string>) {
    return vm.GetStringUtf8(static_cast<uint64_t>(value.i));
  } else {
    static_assert(kUnsupported<T>, "unsupported Java-body parameter type");
  }
}

// How a parameter of type A is held until the call: the VM and the bound
// object by reference, everything else by value.
template <typename A, typename Bound>
using Held = std::conditional_t<std::is_lvalue_reference_v<A> && (std::is_same_v<std::remove_cvref_t<A>, FakeJvm> ||
                                                                  std::is_same_v<std::remove_cvref_t<A>, Bound>),
                                A, std::remove_cvref_t<A>>;

template <typename A, typename Bound>
decltype(auto) TakeParam(FakeJvm& vm, uint64_t self, const std::vector<JniVal>& args, size_t& next, Bound* bound) {
  using T = std::remove_cvref_t<A>;
  if constexpr (std::is_same_v<T, FakeJvm>) {
    return (vm);
  } else if constexpr (std::is_same_v<T, JavaSelf>) {
    return JavaSelf{self};
  } else if constexpr (std::is_same_v<T, std::span<const JniVal>>) {
    return std::span<const JniVal>(args);
  } else if constexpr (std::is_lvalue_reference_v<A> && std::is_same_v<T, Bound>) {
    return (*bound);
  } else if constexpr (Optional<T>::value) {
    const size_t k = next++;
    return k < args.size() ? T(ReadArg<typename Optional<T>::Value>(vm, args[k])) : T();
  } else {
    const size_t k = next++;
    return ReadArg<T>(vm, k < args.size() ? args[k] : JniVal{});
  }
}

template <typename R>
JniVal ToJniVal(R value) {
  if constexpr (std::is_same_v<R, JniVal>) {
    return value;
  } else if constexpr (std::is_same_v<R, bool>) {
    return JniVal::FromInt(value ? 1 : 0);
  } else if constexpr (std::is_integral_v<R>) {
    return JniVal::FromLong(static_cast<int64_t>(value));
  } else if constexpr (std::is_same_v<R, float>) {
    return JniVal::FromFloat(value);
  } else if constexpr (std::is_same_v<R, double>) {
    return JniVal::FromDouble(value);
  } else {
    static_assert(kUnsupported<R>, "unsupported Java-body result type");
  }
}

template <typename F, typename R, typename Bound, typename... A>
JavaMethod Wrap(F fn, Bound* bound, std::tuple<A...>*) {
  return [fn, bound]([[maybe_unused]] FakeJvm& vm, [[maybe_unused]] uint64_t self,
                     [[maybe_unused]] const std::vector<JniVal>& args) {
    [[maybe_unused]] size_t next = 0;
    [[maybe_unused]] Bound* boundObject = bound;
    // Braced initialisation reads the arguments strictly left to right.
    std::tuple<Held<A, Bound>...> params{TakeParam<A>(vm, self, args, next, boundObject)...};
    if constexpr (std::is_void_v<R>) {
      std::apply(fn, std::move(params));
      return JniVal{};
    } else {
      return ToJniVal<std::remove_cvref_t<R>>(std::apply(fn, std::move(params)));
    }
  };
}

template <typename F, typename Bound>
JavaMethod Make(F fn, Bound* bound) {
  if constexpr (std::is_same_v<std::decay_t<F>, JavaMethod>) {
    return fn;
  } else {
    using Traits = guest_abi::CallableTraits<std::decay_t<F>>;
    return Wrap<std::decay_t<F>, typename Traits::Result>(std::move(fn), bound,
                                                          static_cast<typename Traits::Args*>(nullptr));
  }
}

}  // namespace java_abi

// A JavaMethod as it is, or a typed body wrapped as above.
template <typename F>
JavaMethod MakeJavaMethod(F fn) {
  return java_abi::Make(std::move(fn), static_cast<java_abi::Unbound*>(nullptr));
}

// As above, with every parameter of type Bound& receiving `bound`.
template <typename F, typename Bound>
JavaMethod MakeJavaMethod(F fn, Bound& bound) {
  return java_abi::Make(std::move(fn), &bound);
}
