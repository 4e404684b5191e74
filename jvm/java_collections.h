#pragma once
// The java.util collections of the VM. ArrayList and HashMap are the game's
// own small growable list and string-keyed map. Map, Set, List and Iterator
// are read-only collections the host hands the game (an HTTP response's
// headers as a Map, and the Sets, Lists and Iterators made from it): nothing
// is added or removed, and every query that yields a collection makes new
// objects. Objects the guest makes of them itself behave as empty.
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

class FakeJvm;

// The elements of a Set or List, each with a global reference of its own, as
// a Java collection holds its elements: the game may delete the references it
// is handed and walk again. The references go with the last collection or
// iterator that shares the elements.
class JavaElements {
 public:
  JavaElements(FakeJvm& vm, std::vector<uint64_t> handles);
  ~JavaElements();
  JavaElements(const JavaElements&) = delete;
  JavaElements& operator=(const JavaElements&) = delete;

  const std::vector<uint64_t>& Handles() const { return handles_; }

 private:
  FakeJvm& vm_;
  std::vector<uint64_t> handles_;
};

// Native state of a java/util/Set and a java/util/List.
using JavaElementsState = std::shared_ptr<const JavaElements>;

// Native state of a java/util/Iterator: the collection's elements (which
// never change) and a cursor.
struct JavaIterState {
  JavaElementsState elements;
  uint64_t cursor = 0;
};

// The class definitions, entered by FakeJvm::InitBuiltinClasses.
JavaClassInfo ArrayListClass();
JavaClassInfo ListClass();
JavaClassInfo HashMapClass();
JavaClassInfo MapClass();
JavaClassInfo IteratorClass();
JavaClassInfo SetClass();
