#pragma once
// The one Android phone the game is told it runs on, and the game's package
// on it: every class, C library call and request header that describes the
// device answers from here.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

struct DeviceProfile {
  std::string_view model;         // android.os.Build.MODEL
  std::string_view maker;         // Build.MANUFACTURER and Build.BRAND
  std::string_view device;        // Build.DEVICE, the device code
  std::string_view product;       // Build.PRODUCT
  std::string_view hardware;      // Build.HARDWARE
  std::string_view board;         // Build.BOARD
  std::string_view fingerprint;   // Build.FINGERPRINT
  int32_t apiLevel;               // Build.VERSION.SDK_INT
  std::string_view release;       // Build.VERSION.RELEASE
  std::string_view storageRoot;   // the app's external storage folder
  std::string_view packageName;   // the game's package
};

inline constexpr DeviceProfile kDevice = {
    .model = "SM-S918B",
    .maker = "samsung",
    .device = "dm3q",
    .product = "dm3qxxx",
    .hardware = "qcom",
    .board = "kalama",
    .fingerprint = "samsung/dm3qxxx/dm3q:13/TP1A.220624.014/S918BXXU1AWC8:user/release-keys",
    .apiLevel = 31,
    .release = "12",
    .storageRoot = "/storage/qxv",
    .packageName = "com.qo.games.qv_row",
};

// A path below the storage root, e.g. StoragePath("/base.apk").
inline std::string StoragePath(std::string_view tail) { return std::string(kDevice.storageRoot).append(tail); }

}  // namespace platform
