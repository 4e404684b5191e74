/*
 * Parses and formats the text of the configurator's numeric edit fields. ParseFieldInteger and
 * ParseFieldNumber read a leading number and report failure instead of throwing. The Apply
 * functions build on them, so text that is not a valid number leaves the setting unchanged and
 * valid values are clamped into range. The Format functions produce the text shown back in the
 * fields.
 */
#include "configurator/field_rules.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "config/pc_config.h"

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

bool ParseFieldInteger(std::string_view text, int &value) {
  size_t i = 0;
  while (i < text.size() && IsSpace(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t firstDigit = i;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // INT_MAX + 1 is allowed so that "-2147483648" parses. Stopping at any larger magnitude also
    // keeps long runs of digits from overflowing int64.
    if (magnitude > int64_t{std::numeric_limits<int>::max()} + 1) return false;
  }
  if (i == firstDigit) return false;
  int64_t signedValue = negative ? -magnitude : magnitude;
  // A positive 2147483648 passed the loop's limit and is rejected here.
  if (signedValue > std::numeric_limits<int>::max()) return false;
  value = static_cast<int>(signedValue);
  return true;
}

bool ParseFieldNumber(std::string_view text, double &value) {
  std::string copy(text);
  // A decimal comma, as many players write "5,5", stands for the point.
  size_t i = 0;
  while (i < copy.size() && IsSpace(copy[i])) ++i;
  if (i < copy.size() && (copy[i] == '+' || copy[i] == '-')) ++i;
  while (i < copy.size() && copy[i] >= '0' && copy[i] <= '9') ++i;
  // Only a comma right after the whole digits is replaced: "5,5" reads as 5.5, and strtod stops at
  // any later comma.
  if (i < copy.size() && copy[i] == ',') copy[i] = '.';
  const char *start = copy.c_str();
  char *end = nullptr;
  // errno is cleared so that ERANGE reflects this strtod call alone.
  errno = 0;
  double parsed = std::strtod(start, &end);
  if (end == start || errno == ERANGE || !std::isfinite(parsed)) return false;
  value = parsed;
  return true;
}

std::string FormatCustomWidth(int width) { return std::to_string(width > 0 ? width : 1280); }
std::string FormatCustomHeight(int height) { return std::to_string(height > 0 ? height : 720); }

void ApplyCustomSize(std::string_view widthText, std::string_view heightText, int &width, int &height) {
  int w = 0;
  int h = 0;
  if (!ParseFieldInteger(widthText, w) || !ParseFieldInteger(heightText, h)) return;
  // Example: a width of "320" becomes 640, and "0" or "-5" becomes 0, the automatic size.
  width = w < 1 ? 0 : std::clamp(w, 640, kMaxWindowSide);
  height = h < 1 ? 0 : std::clamp(h, 360, kMaxWindowSide);
}

std::string FormatSteeringRate(float rate) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", rate);
  // A round-trip check: 2.5 prints "2.5" and reads back exactly. 2.37f prints "2.4", which reads
  // back as a different float, so to_chars writes its shortest exact form, "2.37".
  if (std::strtof(text, nullptr) == rate) return text;
  // One decimal would change the rate when it is read back: all its digits.
  std::to_chars_result r = std::to_chars(text, text + sizeof text, rate);
  return std::string(text, r.ptr);
}

void ApplySteeringRate(std::string_view text, float low, float high, float &rate) {
  double typed = 0;
  if (!ParseFieldNumber(text, typed)) return;
  // Clamping happens in double before narrowing, so a finite but huge value such as 1e300 still
  // ends in [low, high] and never overflows float.
  rate = static_cast<float>(std::clamp(typed, static_cast<double>(low), static_cast<double>(high)));
}
