#pragma once
// The small read-only collections the online layer hands the game (the
// response headers as a java/util/Map, and the Sets, Lists and Iterators
// made from it). Nothing is added or removed; every query that yields a
// collection makes new objects.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "jvm/class_registry.h"

// One response header: its name as first received and its values in order.
struct JavaHeaderEntry {
  std::string name;
  std::vector<std::string> values;
};

// Native state of a java/util/Map.
using JavaHeaderMapState = std::shared_ptr<std::vector<JavaHeaderEntry>>;

// Native state of a java/util/Iterator: its own copy of the elements.
struct JavaIterState {
  std::vector<uint64_t> elements;
  uint64_t cursor = 0;
};

JavaClassInfo IteratorClass();
JavaClassInfo SetClass();
JavaClassInfo ListClass();
JavaClassInfo MapClass();
