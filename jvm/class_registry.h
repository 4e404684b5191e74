#pragma once
// Host definitions of Java classes: method bodies, static fields, field
// defaults and native-state factories, registered with FakeJvm by name.
// Classes are written with JavaClass (jvm/java_class.h), bodies typed
// (jvm/java_body.h).
#include <any>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "jvm/jni_values.h"

class FakeJvm;

// A Java method body: (vm, receiver handle or class handle, arguments).
using JavaMethod = std::function<JniVal(FakeJvm&, uint64_t, const std::vector<JniVal>&)>;
// Makes the native state of each new object of a class.
using StateFactory = std::function<std::any()>;

struct JavaClassInfo {
  std::string name;
  std::string superName;
  // Keyed by bare name ("getName") or by name, colon and signature ("<init>:(I)V").
  std::unordered_map<std::string, JavaMethod> instanceMethods;
  std::unordered_map<std::string, JavaMethod> staticMethods;
  std::unordered_map<std::string, JniVal> staticFields;
  std::unordered_map<std::string, JniVal> fieldDefaults;
  StateFactory stateFactory;
};

// Internal class name: dots become slashes and an "L...;" wrapper is dropped.
std::string NormalizeClassName(const char* name);
inline std::string NormalizeClassName(const std::string& name) { return NormalizeClassName(name.c_str()); }
