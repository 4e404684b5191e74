#pragma once
// How the configurator's edit fields show settings and read them back: the
// custom window size and the two steering rates. Text that is no number, a
// number out of range or not finite leaves the setting as it was.
#include <string>
#include <string_view>

// Base 10 after leading white space, an optional sign and at least one digit;
// what follows is ignored. False without a digit or outside 32 bits.
bool ParseFieldInteger(std::string_view text, int &value);
// A floating-point number after leading white space, a comma right after
// its whole digits read as the decimal point ("5,5" is 5.5); what follows is
// ignored. False without a number, out of range, or not finite.
bool ParseFieldNumber(std::string_view text, double &value);

// The custom size fields' text: the size, or 1280 x 720 for an automatic one.
std::string FormatCustomWidth(int width);
std::string FormatCustomHeight(int height);
// Both fields are taken or neither: below 1 means automatic (0), otherwise at
// least 640 wide and 360 high and at most kMaxWindowSide each.
void ApplyCustomSize(std::string_view widthText, std::string_view heightText, int &width, int &height);

// "%.1f", or every digit the rate needs when one decimal would change it.
std::string FormatSteeringRate(float rate);
// The typed rate clamped to [low, high], or `rate` unchanged.
void ApplySteeringRate(std::string_view text, float low, float high, float &rate);

inline constexpr float kSteerRampMin = 0.5f;
inline constexpr float kSteerRampMax = 20.0f;
inline constexpr float kSteerReturnMin = 0.5f;
inline constexpr float kSteerReturnMax = 30.0f;
