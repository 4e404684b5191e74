#pragma once
// Web pages the game would show inside the phone open in the desktop browser
// instead, under the same address rule as the game classes' opener. Every
// Java body here answers zero, whether a page opened or not.
#include <cstdint>
#include <string>
#include <vector>

#include "jvm/jni_values.h"

class FakeJvm;

// Opens an accepted web address; anything else is dropped without a word.
void OpenUrlInBrowser(const std::string& url);

// The address an Intent carries in its Uri; a missing link opens nothing.
void OpenIntentUri(FakeJvm& vm, uint64_t intent);

// One argument: it; two: the second; three or more: the third alone when it
// is a web address, else the second followed directly by the third.
void OpenWebBrowserUrl(FakeJvm& vm, const std::vector<JniVal>& args);

// Every non-empty String argument, in order.
void OpenStringArguments(FakeJvm& vm, const std::vector<JniVal>& args);
