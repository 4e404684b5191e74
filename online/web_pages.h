#pragma once
// Web pages the publisher SDK and its plug-ins would show inside the phone
// open in the desktop browser instead, under the address rule of
// gameclasses/url_opener.h. Every Java body here answers zero, whether a page
// opened or not.
#include <optional>
#include <span>
#include <string>

#include "jvm/jni_values.h"

class FakeJvm;

// One argument: it; two: the second; three or more: the third alone when it
// is a web address, else the second followed directly by the third.
void OpenWebBrowserUrl(const std::optional<std::string>& first, const std::optional<std::string>& second,
                       const std::optional<std::string>& third);

// Every non-empty String argument, in order.
void OpenStringArguments(FakeJvm& vm, std::span<const JniVal> args);
