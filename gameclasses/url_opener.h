#pragma once
// Opening web pages the game, the framework classes and the online layer ask
// for in the user's browser: http and https only, never text that could forge
// a log line.
#include <cstdint>
#include <string>

class FakeJvm;

enum class UrlCheck { Accepted, NotHttp, ControlCharacter };

// http:// or https:// in any letter case, and no control character: no byte
// below 0x20 or 0x7F, and no C1 control (U+0080 to U+009F in UTF-8, or a
// lone byte 0x80 to 0x9F outside a well-formed character); spaces are
// allowed, as the address goes to the opener as one argument.
UrlCheck CheckWebUrl(const std::string& url);

// Logs and opens an accepted address with the desktop's opener; false when
// the address was refused.
bool OpenWebUrl(const std::string& url);

// Opens an accepted web address; anything else is dropped without a word.
void OpenUrlInBrowser(const std::string& url);

// The address an Intent carries in its Uri; a missing link opens nothing.
void OpenIntentUri(FakeJvm& vm, uint64_t intent);
