#pragma once
// The one way to write a Java class for FakeJvm::AddClass: its name and super
// class, rows of methods whose bodies are typed (jvm/java_body.h) or made by
// the Answer helpers, static fields, field defaults and the native-state
// factory.
//
//   JavaClass c("com/corvalis/zentoro/ControllerManager", rt);
//   c.Static({
//       {"isControllerConnected", [](CorvalisRuntime& rt) { return rt.IsControllerConnected(); }},
//       {"getApiLevel", Answer(JniVal::FromInt(31))},
//   });
//   vm.AddClass(c.Build());
#include <any>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "jvm/class_registry.h"
#include "jvm/java_body.h"
#include "jvm/jni_values.h"

// Enters `body` under `name`; a name listed twice stops the program at start-up.
void EnterJavaMethod(const std::string& className, std::unordered_map<std::string, JavaMethod>& map, const char* name,
                     JavaMethod body);

template <typename Bound = java_abi::Unbound>
class JavaClass {
 public:
  // One method: its key (the bare name, or the name, a colon and the
  // signature) and its body.
  class Row {
   public:
    template <typename F>
    Row(std::string name, F body)
        : name_(std::move(name)),
          make_([body = std::move(body)](Bound* bound) { return java_abi::Make(body, bound); }) {}

    const char* Name() const { return name_.c_str(); }
    JavaMethod Make(Bound* bound) const { return make_(bound); }

   private:
    std::string name_;
    std::function<JavaMethod(Bound*)> make_;
  };

  explicit JavaClass(std::string name) { info_.name = std::move(name); }
  JavaClass(std::string name, Bound& bound) : bound_(&bound) { info_.name = std::move(name); }

  const std::string& Name() const { return info_.name; }

  // Without it the super class is java/lang/Object.
  JavaClass& Extends(std::string superName) {
    info_.superName = std::move(superName);
    return *this;
  }
  JavaClass& Instance(std::initializer_list<Row> rows) {
    for (const Row& row : rows) EnterJavaMethod(info_.name, info_.instanceMethods, row.Name(), row.Make(bound_));
    return *this;
  }
  JavaClass& Static(std::initializer_list<Row> rows) {
    for (const Row& row : rows) EnterJavaMethod(info_.name, info_.staticMethods, row.Name(), row.Make(bound_));
    return *this;
  }
  // The same bodies entered as static and as instance methods, for methods
  // the game calls both ways.
  JavaClass& Both(std::initializer_list<Row> rows) {
    for (const Row& row : rows) {
      JavaMethod body = row.Make(bound_);
      EnterJavaMethod(info_.name, info_.staticMethods, row.Name(), body);
      EnterJavaMethod(info_.name, info_.instanceMethods, row.Name(), std::move(body));
    }
    return *this;
  }
  JavaClass& StaticField(const char* name, JniVal value) {
    info_.staticFields[name] = value;
    return *this;
  }
  // Gives each named instance field the same default.
  JavaClass& FieldDefaults(std::initializer_list<const char*> names, JniVal value) {
    for (const char* name : names) info_.fieldDefaults[name] = value;
    return *this;
  }
  JavaClass& State(StateFactory factory) {
    info_.stateFactory = std::move(factory);
    return *this;
  }

  JavaClassInfo Build() const& { return info_; }
  JavaClassInfo Build() && { return std::move(info_); }

 private:
  JavaClassInfo info_;
  Bound* bound_ = nullptr;
};

JavaClass(std::string) -> JavaClass<>;
JavaClass(const char*) -> JavaClass<>;
template <typename B>
  requires std::is_class_v<B>
JavaClass(std::string, B&) -> JavaClass<B>;
template <typename B>
  requires std::is_class_v<B>
JavaClass(const char*, B&) -> JavaClass<B>;

// A class with a name (and super class) and nothing else: the VM answers
// every call on it with zero.
JavaClassInfo EmptyClass(std::string name, std::string superName = "");

// Bodies that ignore their arguments and answer a fixed value; a String
// answer is a new String at every call.
JavaMethod Answer(JniVal value);
JavaMethod AnswerString(std::string_view text);
JavaMethod AnswerNothing();

// The object's native state when it is a shared T; null otherwise.
template <typename T>
std::shared_ptr<T> NativeStateOf(const JniObject& object) {
  const auto* held = std::any_cast<std::shared_ptr<T>>(&object.state);
  return held != nullptr ? *held : nullptr;
}
