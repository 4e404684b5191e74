#pragma once
// The two values the program needs from an APK's binary "AndroidManifest.xml":
// the package name and the version name of the root "manifest" element. A
// reader of exactly this much: no tree, no namespaces, no other values.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct ApkManifestInfo {
  std::string version_name;  // empty when absent or unreadable
  std::string package;       // empty when absent or unreadable
};

// One attribute record of a start element, as far as its text is concerned.
struct AxmlAttribute {
  uint32_t name = 0xFFFFFFFF;       // pool index
  uint32_t raw_value = 0xFFFFFFFF;  // pool index, or negative for none
  uint8_t value_type = 0;           // 3: string, `value_data` is a pool index
  uint32_t value_data = 0;
};

// The string pools of a manifest in index order. Strings stay in the
// manifest's bytes until asked for, so a pool of many references to one long
// string costs no memory per reference.
class AxmlStringPool {
 public:
  void AddUtf8(const uint8_t* bytes, size_t length);
  void AddUtf16(const uint8_t* units, size_t count);
  void AddEmpty();  // an unreadable string keeps the indexes aligned

  size_t size() const { return strings_.size(); }
  // UTF-8 strings as stored; UTF-16 strings through AxmlStringToAscii.
  std::string Get(size_t index) const;
  // Whether string `index` exists and reads exactly `text`.
  bool Equals(size_t index, std::string_view text) const;

 private:
  struct Span {
    const uint8_t* bytes;
    size_t length;  // bytes for UTF-8, units for UTF-16
    bool utf16;
  };
  std::vector<Span> strings_;
};

// Never fails: every failure leaves the fields empty. The manifest's bytes
// must stay alive only during the call.
ApkManifestInfo ReadApkManifest(const std::filesystem::path& apk);
ApkManifestInfo ParseApkManifest(const uint8_t* data, size_t size);

// One byte per UTF-16 unit: the unit when it is printable ASCII, else '?'.
std::string AxmlStringToAscii(const uint8_t* units, size_t count);

// The raw-value string when its index is valid, else the typed string value,
// else empty.
std::string AxmlPoolString(const AxmlAttribute& attribute, const AxmlStringPool& pool);
