/*
 * Tests the Java bodies of java.io.File, ClassLoader, Uri, Intent, Context and the framework's
 * empty classes through a GameClassRig. FrameworkRig adds those classes to the rig's jvm; each
 * test then reaches them through the rig's named calls (new_object, find_class, delete_local,
 * make_file) and its Instance and Static helpers, and compares the answers by handle. Handles are
 * uint64_t object ids, and the tests follow lifetimes with Alive and the jvm's ObjectCount,
 * checking which object holds each reference and when DeleteLocal lets an object go.
 */
#include <gtest/gtest.h>

#include "game_class_rig.h"
#include "gameclasses/java_bodies.h"
#include "platform/verbose.h"

namespace {

// Class names in JNI's slash form, as the method lookups take them.
constexpr const char* kFile = "java/io/File";
constexpr const char* kContext = "android/content/Context";
constexpr const char* kLoader = "java/lang/ClassLoader";
constexpr const char* kUri = "android/net/Uri";
constexpr const char* kIntent = "android/content/Intent";

// The game classes and the Android framework classes, entered in the offline
// stubs' order.
class FrameworkRig : public GameClassRig {
 public:
  // ContextClass is the only one of these built from the rig's runtime.
  FrameworkRig() {
    using namespace gameclasses;
    for (const JavaClassInfo& c : {FileClass(), ClassLoaderClass(), UriClass(), IntentClass(), ContextClass(runtime),
                                   ActivityClass(), AssetManagerClass(), WebViewClass()}) {
      jvm.AddClass(c);
    }
  }
  // args is taken by value and a 0 is appended after its last argument before its data pointer is
  // passed; with no arguments the array holds just that 0.
  uint64_t NewObject(const char* cls, const char* sig, std::vector<uint64_t> args = {}) {
    args.push_back(0);
    return rig.Call("new_object", {jvm.Env(), Ptr(cls), Ptr(sig), reinterpret_cast<uint64_t>(args.data())});
  }
  uint64_t FindClass(const char* name) { return rig.Call("find_class", {jvm.Env(), Ptr(name)}); }
  void DeleteLocal(uint64_t handle) { rig.Call("delete_local", {jvm.Env(), handle}); }
  // The class name of the object behind handle, or an empty string when the jvm has no object for
  // it.
  std::string ClassOf(uint64_t handle) {
    auto object = jvm.GetObject(handle);
    return object ? object->className : std::string();
  }
  // A C string's address as a uint64_t, the form rig.Call takes its arguments in; the string must
  // outlive the call.
  static uint64_t Ptr(const char* text) { return reinterpret_cast<uint64_t>(text); }
};

TEST(FileClass, PathStringSurvivesTheGamesDeleteAndBothGettersAnswerIt) {
  FrameworkRig g;
  uint64_t out[2] = {};
  // make_file writes the path String's handle to out[0] and the File's handle to out[1].
  g.rig.Call("make_file",
             {g.jvm.Env(), FrameworkRig::Ptr("/storage/qxv/missing/save.dat"), reinterpret_cast<uint64_t>(out)});
  const uint64_t path = out[0];
  const uint64_t file = out[1];
  ASSERT_NE(file, 0u);
  EXPECT_TRUE(g.Alive(path));
  for (const char* getter : {"getPath", "getAbsolutePath"}) {
    EXPECT_EQ(g.Instance(kFile, file, getter, "()Ljava/lang/String;", 'L'), path) << getter;
  }
  EXPECT_EQ(g.Text(path), "/storage/qxv/missing/save.dat");
  // exists answers 1 even though the path runs through a folder named "missing".
  EXPECT_EQ(g.Instance(kFile, file, "exists", "()Z", 'Z'), 1u);
}

TEST(FileClass, OnlyTheOneStringConstructorStoresAPath) {
  FrameworkRig g;
  struct Case {
    const char* sig;
    std::vector<uint64_t> args;
  };
  const uint64_t parent = g.Str("/storage/qxv/a");
  const uint64_t child = g.Str("b");
  // The no-argument and the two-String constructors both end with the absolute path
  // "/storage/qxv", not "/storage/qxv/a/b".
  const Case cases[] = {
      {"()V", {}},
      {"(Ljava/lang/String;Ljava/lang/String;)V", {parent, child}},
  };
  for (const Case& c : cases) {
    uint64_t file = g.NewObject(kFile, c.sig, c.args);
    ASSERT_NE(file, 0u) << c.sig;
    uint64_t a = g.Instance(kFile, file, "getAbsolutePath", "()Ljava/lang/String;", 'L');
    // Two calls of the same getter give two different handles whose text is equal.
    uint64_t b = g.Instance(kFile, file, "getAbsolutePath", "()Ljava/lang/String;", 'L');
    EXPECT_EQ(g.Text(a), "/storage/qxv") << c.sig;
    EXPECT_NE(a, b) << "a new String on every call";
  }
}

TEST(FileClass, ReplacedPathReleasesTheOldOne) {
  FrameworkRig g;
  uint64_t first = g.Str("/storage/qxv/one");
  uint64_t file = g.NewObject(kFile, "(Ljava/lang/String;)V", {first});
  uint64_t second = g.Str("/storage/qxv/two");
  // Calling <init> again on the File replaces its path; after both locals are deleted, only the
  // second String stays, held by the File.
  g.Instance(kFile, file, "<init>", "(Ljava/lang/String;)V", 'V', {second});
  g.DeleteLocal(first);
  g.DeleteLocal(second);
  EXPECT_FALSE(g.Alive(first));
  EXPECT_TRUE(g.Alive(second));
  EXPECT_EQ(g.Text(g.Instance(kFile, file, "getPath", "()Ljava/lang/String;", 'L')), "/storage/qxv/two");
}

TEST(FrameworkObjects, FieldsAreLetGoWithTheirObject) {
  FrameworkRig g;
  // Counted after the rig has made its own objects, so the last check can return to exactly this
  // number.
  const size_t baseline = g.jvm.ObjectCount();
  uint64_t text = g.Str("https://example.org/gone");
  uint64_t uri = g.Static(kUri, "parse", "(Ljava/lang/String;)Landroid/net/Uri;", 'L', {text});
  uint64_t intent = g.NewObject(kIntent, "(Ljava/lang/String;Landroid/net/Uri;)V", {0, uri});
  uint64_t path = g.Str("/storage/qxv/gone");
  uint64_t file = g.NewObject(kFile, "(Ljava/lang/String;)V", {path});
  uint64_t filesDir = g.Instance(kContext, g.runtime.GetActivityObject(), "getFilesDir", "()Ljava/io/File;", 'L');
  for (uint64_t local : {text, uri, path}) g.DeleteLocal(local);
  // The three deleted locals still count: the Uri holds text, the Intent holds the Uri and the
  // File holds path.
  EXPECT_EQ(g.jvm.ObjectCount(), baseline + 7) << "every value is held by its field";

  // Deleting the Intent lets its Uri go, and with the Uri the String it was parsed from.
  g.DeleteLocal(intent);
  EXPECT_FALSE(g.Alive(uri));
  EXPECT_FALSE(g.Alive(text));
  g.DeleteLocal(file);
  EXPECT_FALSE(g.Alive(path));
  // A field's object that the game was handed stays until it deletes it.
  uint64_t dirPath = g.Instance(kFile, filesDir, "getPath", "()Ljava/lang/String;", 'L');
  g.DeleteLocal(filesDir);
  EXPECT_EQ(g.Text(dirPath), "/storage/qxv");
  g.DeleteLocal(dirPath);
  EXPECT_FALSE(g.Alive(dirPath));
  EXPECT_EQ(g.jvm.ObjectCount(), baseline);
}

TEST(ClassLoaderClass, LoadsKnownNamesAndStubsUnknownOnesSilently) {
  FrameworkRig g;
  uint64_t loader =
      g.Instance(kContext, g.runtime.GetActivityObject(), "getClassLoader", "()Ljava/lang/ClassLoader;", 'L');
  ASSERT_NE(loader, 0u);
  EXPECT_EQ(g.ClassOf(loader), kLoader);
  const char* sig = "(Ljava/lang/String;)Ljava/lang/Class;";
  // Verbose logging is on and stderr captured so the test can check that no "[OFFLINE]" line is
  // printed for the unknown names.
  SetVerboseLogging(true);
  testing::internal::CaptureStderr();
  uint64_t known = g.Instance(kLoader, loader, "loadClass", sig, 'L', {g.Str("android.content.Context")});
  // The dotted and the slashed spelling of an unknown name give the same class object, made on the
  // first request.
  uint64_t made = g.Instance(kLoader, loader, "loadClass", sig, 'L', {g.Str("com.example.NotThere")});
  uint64_t again = g.Instance(kLoader, loader, "loadClass", sig, 'L', {g.Str("com/example/NotThere")});
  // A signature without a String, an empty name and an argument that is not a String each answer
  // 0.
  uint64_t none = g.Instance(kLoader, loader, "loadClass", "()Ljava/lang/Class;", 'L');
  uint64_t empty = g.Instance(kLoader, loader, "loadClass", sig, 'L', {g.Str("")});
  uint64_t notString = g.Instance(kLoader, loader, "loadClass", sig, 'L', {loader});
  std::string err = testing::internal::GetCapturedStderr();
  SetVerboseLogging(false);
  EXPECT_EQ(known, g.jvm.FindClassObject(kContext));
  EXPECT_NE(made, 0u);
  EXPECT_EQ(made, g.jvm.FindClassObject("com/example/NotThere"));
  EXPECT_EQ(again, made);
  EXPECT_EQ(none, 0u);
  EXPECT_EQ(empty, 0u);
  EXPECT_EQ(notString, 0u);
  EXPECT_EQ(err.find("[OFFLINE]"), std::string::npos) << err;
  // Every getClassLoader call answers a new ClassLoader handle.
  uint64_t second =
      g.Instance(kContext, g.runtime.GetActivityObject(), "getClassLoader", "()Ljava/lang/ClassLoader;", 'L');
  EXPECT_NE(second, loader);
}

TEST(UriClass, ParseKeepsTheStringAndToStringAnswersIt) {
  FrameworkRig g;
  const char* parseSig = "(Ljava/lang/String;)Landroid/net/Uri;";
  uint64_t text = g.Str("https://example.org/news");
  uint64_t uri = g.Static(kUri, "parse", parseSig, 'L', {text});
  g.DeleteLocal(text);
  EXPECT_EQ(g.ClassOf(uri), kUri);
  // toString answers the very String handle that parse was given, which stays alive after the
  // caller's delete because the Uri holds it.
  EXPECT_EQ(g.Instance(kUri, uri, "toString", "()Ljava/lang/String;", 'L'), text);
  EXPECT_EQ(g.Text(text), "https://example.org/news");

  // parse without a String still makes a Uri, whose toString is an empty java/lang/String, not 0.
  uint64_t bare = g.Static(kUri, "parse", "()Landroid/net/Uri;", 'L');
  ASSERT_NE(bare, 0u);
  uint64_t shown = g.Instance(kUri, bare, "toString", "()Ljava/lang/String;", 'L');
  ASSERT_NE(shown, 0u);
  EXPECT_EQ(g.Text(shown), "");
  EXPECT_EQ(g.ClassOf(shown), "java/lang/String");
}

TEST(IntentClass, AnswersOfItsMethods) {
  FrameworkRig g;
  uint64_t intent = g.NewObject(kIntent, "(Ljava/lang/String;)V", {g.Str("android.intent.action.VIEW")});
  ASSERT_NE(intent, 0u);
  // setAction and setData answer the Intent itself, while getStringExtra answers 0.
  EXPECT_EQ(g.Instance(kIntent, intent, "setAction", "(Ljava/lang/String;)Landroid/content/Intent;", 'L', {g.Str("x")}),
            intent);
  EXPECT_EQ(g.Instance(kIntent, intent, "getStringExtra", "(Ljava/lang/String;)Ljava/lang/String;", 'L', {g.Str("k")}),
            0u);
  uint64_t uri = g.Static(kUri, "parse", "(Ljava/lang/String;)Landroid/net/Uri;", 'L', {g.Str("https://a.b/")});
  EXPECT_EQ(g.Instance(kIntent, intent, "setData", "(Landroid/net/Uri;)Landroid/content/Intent;", 'L', {uri}), intent);
  // The data_uri field holds the Uri's handle in its int slot.
  EXPECT_EQ(static_cast<uint64_t>(g.jvm.GetFieldValue(intent, "data_uri").i), uri);
  // Each answer was a reference of the caller's own: deleting them leaves the
  // Intent and the activity alive.
  g.DeleteLocal(intent);
  g.DeleteLocal(intent);
  // The Intent was handed out three times, by its constructor, setAction and setData, so it
  // survives two deletes and goes with the third.
  EXPECT_TRUE(g.Alive(intent));
  g.DeleteLocal(intent);
  EXPECT_FALSE(g.Alive(intent));
  uint64_t context = g.jvm.NewObjectOfClass(kContext, {});
  // getApplicationContext answers the context itself as a new reference, so deleting that
  // reference leaves the context alive.
  uint64_t same = g.Instance(kContext, context, "getApplicationContext", "()Landroid/content/Context;", 'L');
  EXPECT_EQ(same, context);
  g.DeleteLocal(same);
  EXPECT_TRUE(g.Alive(context));
}

TEST(ContextClass, FrameworkEmptyClassesAnswerZero) {
  FrameworkRig g;
  // Activity, AssetManager and WebView are found, and a method they do not define answers 0.
  for (const char* cls : {"android/app/Activity", "android/content/res/AssetManager", "android/webkit/WebView"}) {
    EXPECT_NE(g.FindClass(cls), 0u) << cls;
    uint64_t object = g.jvm.NewObjectOfClass(cls, {});
    EXPECT_EQ(g.Instance(cls, object, "whatever", "()I", 'I'), 0u) << cls;
  }
  // Activity reaches Context's bodies.
  uint64_t activity = g.jvm.NewObjectOfClass("android/app/Activity", {});
  // An Activity answers getPackageName through Context's bodies.
  EXPECT_EQ(g.Text(g.Instance("android/app/Activity", activity, "getPackageName", "()Ljava/lang/String;", 'L')),
            "com.qo.games.qv_row");
}

}  // namespace
