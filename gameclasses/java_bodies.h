#pragma once
// The game's own Java classes, one definition per family file in
// registration order, and the bodies that MainActivity and Platform share.
// Classes are written with JavaClass (jvm/java_class.h).
#include <cstdint>
#include <optional>
#include <string>

#include "jvm/class_registry.h"

class CorvalisRuntime;
class FakeJvm;

namespace gameclasses {

JavaClassInfo MainActivityClass(CorvalisRuntime& rt, bool androidTv);
JavaClassInfo AppProxyClass(CorvalisRuntime& rt);
JavaClassInfo TextureInfoClass();
JavaClassInfo PlatformClass(CorvalisRuntime& rt, std::string appVersion);
JavaClassInfo FontClass(CorvalisRuntime& rt);
JavaClassInfo GlyphVectorClass(CorvalisRuntime& rt);
JavaClassInfo CarLiveryBakerClass();
JavaClassInfo ControllerManagerClass(CorvalisRuntime& rt);
JavaClassInfo AudioStreamManagerClass();
JavaClassInfo InputClass();
JavaClassInfo MoviePlayerClass(CorvalisRuntime& rt);
JavaClassInfo TextFieldClass(CorvalisRuntime& rt);

// The Android framework classes the game and the publisher SDK touch: the
// storage folder as a File, the class loader, a Uri and an Intent that open
// a web page, the Context methods the activity answers through its chain,
// and the empty Activity, AssetManager and WebView. The offline stubs enter
// them in their table's order.
JavaClassInfo FileClass();
JavaClassInfo ClassLoaderClass();
JavaClassInfo UriClass();
JavaClassInfo IntentClass();
JavaClassInfo ContextClass(CorvalisRuntime& rt);
JavaClassInfo ActivityClass();
JavaClassInfo AssetManagerClass();
JavaClassInfo WebViewClass();

// Bodies that call the game back or end the run, shared by MainActivity and
// Platform. The dialogs read the title, the message and the first button's
// text, and the callback value from the sixth argument.
void ShowDialog(CorvalisRuntime& rt, const std::string& title, const std::string& message, const std::string& button,
                uint64_t callback);
void ShowPlatformDialog(CorvalisRuntime& rt, const std::string& title, const std::string& message, uint64_t callback);
void RequestPermission(CorvalisRuntime& rt);
void FinishActivity(CorvalisRuntime& rt);
// Platform.loadTextureFromMemory: a TextureInfo of the image in the first
// `count` bytes of a byte[]; null without a count.
uint64_t LoadTextureFromMemory(FakeJvm& vm, uint64_t bytes, std::optional<int32_t> count);

}  // namespace gameclasses
