#pragma once
// The records behind JNI method and field ids.
#include <string>
#include <vector>

#include "jvm/class_registry.h"

struct JniMethodInfo {
  std::string className;
  std::string name;
  std::string signature;
  bool isStatic = false;
  std::vector<char> paramTypes;
  JavaMethod body;
};

struct JniFieldInfo {
  std::string className;
  std::string name;
  std::string signature;
  bool isStatic = false;
};
