#pragma once
// Java values as they travel between guest code and host method bodies, the
// host record behind every Java object handle, and the per-thread JNI state.
#include <any>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

struct JniVal {
  int64_t i = 0;
  double d = 0;
  float f = 0;

  static JniVal FromInt(int32_t v) {
    JniVal r;
    r.i = v;
    return r;
  }
  static JniVal FromBool(bool v) { return FromInt(v ? 1 : 0); }
  static JniVal FromFloat(float v) {
    JniVal r;
    r.f = v;
    r.d = v;
    return r;
  }
  static JniVal FromDouble(double v) {
    JniVal r;
    r.d = v;
    r.f = static_cast<float>(v);
    return r;
  }
  static JniVal FromLong(int64_t v) {
    JniVal r;
    r.i = v;
    return r;
  }
  static JniVal FromHandle(uint64_t handle) {
    JniVal r;
    r.i = static_cast<int64_t>(handle);
    return r;
  }
};

enum class JniObjectKind : int32_t {
  Class = 0,
  Object = 1,
  String = 2,
  BooleanArray = 3,
  ByteArray = 4,
  CharArray = 5,
  ShortArray = 6,
  IntArray = 7,
  LongArray = 8,
  FloatArray = 9,
  DoubleArray = 10,
  ObjectArray = 11,
  DirectBuffer = 12,
};

struct JniObject {
  uint64_t handle = 0;
  JniObjectKind kind = JniObjectKind::Object;
  std::string className;
  int32_t localRefs = 1;
  int32_t globalRefs = 0;
  bool pinned = false;
  std::unordered_map<std::string, JniVal> fields;
  std::any state;
  std::string utf8;
  std::vector<uint16_t> utf16;
  std::vector<uint8_t> bytes;
  std::vector<uint64_t> elements;
  std::string elementClass;
  uint64_t directAddress = 0;
  int64_t capacity = 0;
};

struct JniThreadState {
  uint64_t pendingException = 0;
  std::vector<std::vector<uint64_t>> localFrames;
};

// Element size in bytes of a primitive-array kind; 0 for every other kind.
int JniArrayElementSize(JniObjectKind kind);

// Standard UTF-8 <-> UTF-16 (not Java's modified UTF-8): ill-formed input
// becomes U+FFFD, embedded zeros are kept.
std::vector<uint16_t> Utf8ToJavaChars(const std::string& text);
std::string JavaCharsToUtf8(const uint16_t* units, size_t count);
