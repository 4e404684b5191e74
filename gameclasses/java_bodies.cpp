/*
 * Builds the method tables and small bodies that the game-class files share: fixed answers, and
 * argument readers that fall back to a default when the game passes fewer arguments than a
 * position names.
 */
#include "gameclasses/java_bodies.h"

#include "jvm/fake_jvm.h"
#include "platform/fatal.h"

namespace gameclasses {

void AddMethods(const std::string& className, MethodMap& map, std::initializer_list<MethodRow> rows) {
  for (const MethodRow& row : rows) {
    // emplace never replaces an entry, so a false second means the name was already entered,
    // whether earlier in this list or by an earlier call on the same map.
    if (!map.emplace(row.name, row.body).second) {
      platform::FatalF("[QXV FATAL] Java method %s.%s is listed twice\n", className.c_str(), row.name);
    }
  }
}

void SetFieldDefaults(JavaClassInfo& c, std::initializer_list<const char*> names, JniVal value) {
  // operator[] overwrites, so a name given a default earlier takes this value instead.
  for (const char* name : names) c.fieldDefaults[name] = value;
}

JavaMethod Answer(JniVal value) {
  // The value is captured when the table is built, so every call answers the same JniVal.
  return [value](FakeJvm&, uint64_t, const Args&) { return value; };
}

JavaMethod AnswerString(std::string text) {
  return [text = std::move(text)](FakeJvm& vm, uint64_t, const Args&) {
    // The text is kept once, but a new String handle is made at every call.
    return JniVal::FromHandle(vm.NewStringUtf8(text));
  };
}

JavaMethod AnswerNothing() { return Answer(Nothing()); }

int64_t IntegerArg(const Args& args, size_t k, int64_t absent) { return k < args.size() ? args[k].i : absent; }

int32_t Int32Arg(const Args& args, size_t k, int32_t absent) {
  return k < args.size() ? static_cast<int32_t>(args[k].i) : absent;
}

bool BoolArg(const Args& args, size_t k) { return k < args.size() && args[k].i != 0; }

std::string StringArg(FakeJvm& vm, const Args& args, size_t k) {
  // The argument's integer field is taken as the String's handle.
  return k < args.size() ? vm.GetStringUtf8(static_cast<uint64_t>(args[k].i)) : std::string();
}

}  // namespace gameclasses
