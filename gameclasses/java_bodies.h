#pragma once
// Shared pieces of the game-class files: answer values, argument readers and
// the tables that enter one row per Java method name.
#include <any>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "jvm/class_registry.h"
#include "jvm/jni_values.h"

class CorvalisRuntime;

namespace gameclasses {

using Args = std::vector<JniVal>;
using MethodMap = std::unordered_map<std::string, JavaMethod>;

struct MethodRow {
  const char* name;
  JavaMethod body;
};

// Enters the rows under their bare names; a name listed twice stops the
// program at start-up.
void AddMethods(const std::string& className, MethodMap& map, std::initializer_list<MethodRow> rows);

// Gives each named instance field the same default.
void SetFieldDefaults(JavaClassInfo& c, std::initializer_list<const char*> names, JniVal value);

inline JniVal Nothing() { return JniVal{}; }
inline JniVal Bool(bool v) { return JniVal::FromInt(v ? 1 : 0); }

// Bodies that ignore their arguments and answer a fixed value; a String
// answer is a new String at every call.
JavaMethod Answer(JniVal value);
JavaMethod AnswerString(std::string text);
JavaMethod AnswerNothing();

// Arguments by position; an absent one reads as `absent`, "" or false.
int64_t IntegerArg(const Args& args, size_t k, int64_t absent = 0);
int32_t Int32Arg(const Args& args, size_t k, int32_t absent = 0);
bool BoolArg(const Args& args, size_t k);
std::string StringArg(FakeJvm& vm, const Args& args, size_t k);

// The object's native state when it is a shared T; null otherwise.
template <typename T>
std::shared_ptr<T> NativeStateOf(const JniObject& object) {
  const auto* held = std::any_cast<std::shared_ptr<T>>(&object.state);
  return held != nullptr ? *held : nullptr;
}

// One class definition per family file, in registration order.
JavaClassInfo MainActivityClass(CorvalisRuntime& rt, bool androidTv);
JavaClassInfo AppProxyClass(CorvalisRuntime& rt);
JavaClassInfo TextureInfoClass();
JavaClassInfo PlatformClass(CorvalisRuntime& rt, std::string appVersion);
JavaClassInfo FontClass(CorvalisRuntime& rt);
JavaClassInfo GlyphVectorClass(CorvalisRuntime& rt);
JavaClassInfo CarLiveryBakerClass();
JavaClassInfo ControllerManagerClass(CorvalisRuntime& rt);
JavaClassInfo AudioStreamManagerClass();
JavaClassInfo InputClass();
JavaClassInfo MoviePlayerClass(CorvalisRuntime& rt);
JavaClassInfo TextFieldClass(CorvalisRuntime& rt);

// Bodies that call the game back or end the run, shared by MainActivity and
// Platform.
JniVal ShowDialog(CorvalisRuntime& rt, const Args& args);
JniVal ShowPlatformDialog(CorvalisRuntime& rt, const Args& args);
JniVal RequestPermission(CorvalisRuntime& rt);
JniVal PlatformOpenUrl(CorvalisRuntime& rt, const Args& args);
JniVal FinishActivity(CorvalisRuntime& rt);
// Platform.loadTextureFromMemory.
JniVal LoadTextureFromMemory(FakeJvm& vm, const Args& args);

}  // namespace gameclasses
