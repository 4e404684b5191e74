/*
 * Support for JavaClass: a duplicate check used when method rows are entered, a class record
 * holding only names, and bodies that answer a fixed value.
 */
#include "jvm/java_class.h"

#include "jvm/fake_jvm.h"
#include "platform/fatal.h"

void EnterJavaMethod(const std::string& className, std::unordered_map<std::string, JavaMethod>& map, const char* name,
                     JavaMethod body) {
  // emplace keeps the first body, and a repeated key stops the program instead of replacing that
  // body.
  if (!map.emplace(name, std::move(body)).second) {
    platform::FatalF("[QXV FATAL] Java method %s.%s is listed twice\n", className.c_str(), name);
  }
}

JavaClassInfo EmptyClass(std::string name, std::string superName) {
  JavaClassInfo c;
  c.name = std::move(name);
  c.superName = std::move(superName);
  return c;
}

JavaMethod Answer(JniVal value) {
  return [value](FakeJvm&, uint64_t, const std::vector<JniVal>&) { return value; };
}

JavaMethod AnswerString(std::string_view text) {
  // The text is copied into the body, so the caller's string_view may go away. Each call creates a
  // new String handle.
  return [text = std::string(text)](FakeJvm& vm, uint64_t, const std::vector<JniVal>&) {
    return JniVal::FromHandle(vm.NewStringUtf8(text));
  };
}

JavaMethod AnswerNothing() { return Answer(JniVal{}); }
