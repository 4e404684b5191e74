#pragma once
// Opening web pages the game (and later the online layer) asks for in the
// user's browser: http and https only, never text that could forge a log line.
#include <string>

enum class UrlCheck { Accepted, NotHttp, ControlCharacter };

// http:// or https:// in any letter case, and no byte of 0x20 or less or 0x7F.
UrlCheck CheckWebUrl(const std::string& url);

// Logs and opens an accepted address with the desktop's opener; false when
// the address was refused.
bool OpenWebUrl(const std::string& url);
