/*
 * Connects the game's runtime to the guest CPU, ELF loader, fake JVM, virtual file system and
 * settings. Host callbacks for render size, game version and controller state are stored; when one
 * is unset its query answers zero, an empty string or false. RegisterClasses pins an asset manager
 * and an activity object, stores both with release ordering, and adds the game's Java classes. It
 * reads the version source only once, so SetGameVersionSource must run before it. Posted tasks
 * wait under a lock until RunPendingTasks runs them, and the Deliver methods enter game code
 * through GameCall.
 */
#include "gameclasses/corvalis_runtime.h"

#include "config/pc_config.h"
#include "gameclasses/font_engine.h"
#include "gameclasses/game_call.h"
#include "gameclasses/java_bodies.h"
#include "guest/elf_loader.h"
#include "jvm/fake_jvm.h"

CorvalisRuntime::CorvalisRuntime(GuestCpu* cpu, ElfLoader* loader, FakeJvm* jvm, VirtualFs* fs, PcConfig* settings)
    : cpu_(cpu), loader_(loader), jvm_(jvm), fs_(fs), settings_(settings), fonts_(std::make_shared<FontEngine>()) {}

// Queued tasks are destroyed unrun with the vector.
CorvalisRuntime::~CorvalisRuntime() = default;

void CorvalisRuntime::SetRenderSize(std::function<int()> renderWidth, std::function<int()> renderHeight) {
  renderWidth_ = std::move(renderWidth);
  renderHeight_ = std::move(renderHeight);
}

void CorvalisRuntime::SetGameVersionSource(std::function<std::string(const PcConfig&)> source) {
  versionSource_ = std::move(source);
}

void CorvalisRuntime::SetControllerQuery(std::function<bool()> query) { controllerQuery_ = std::move(query); }

// With no width source set, the render size reads as 0 rather than calling an empty std::function.
int CorvalisRuntime::RenderWidth() const { return renderWidth_ ? renderWidth_() : 0; }

int CorvalisRuntime::RenderHeight() const { return renderHeight_ ? renderHeight_() : 0; }

bool CorvalisRuntime::IsControllerConnected() const { return controllerQuery_ ? controllerQuery_() : false; }

uint64_t CorvalisRuntime::FindGameEntry(const char* name) const { return loader_->FindExport(name); }

void CorvalisRuntime::RegisterClasses() {
  using namespace gameclasses;
  // The asset manager object exists before any class is added, so getAssets can hand out the one
  // pinned object.
  uint64_t assets = jvm_->NewObjectOfClass(kAssetManagerClass, {});
  jvm_->PinObject(assets);
  assetManagerObject_.store(assets, std::memory_order_release);

  // The activity class is added before its object is made, so that object gets this class and the
  // static "instance" field can point at it.
  jvm_->AddClass(MainActivityClass(*this, settings_->android_tv_mode));
  uint64_t activity = jvm_->NewObjectOfClass(kActivityClass, {});
  jvm_->PinObject(activity);
  activityObject_.store(activity, std::memory_order_release);
  jvm_->SetStaticFieldValue(kActivityClass, "instance", JniVal::FromHandle(activity));

  jvm_->AddClass(AppProxyClass(*this));
  jvm_->AddClass(TextureInfoClass());
  // The version string is taken once, here; a source set after this call never reaches
  // PlatformClass.
  jvm_->AddClass(PlatformClass(*this, versionSource_ ? versionSource_(*settings_) : std::string()));
  jvm_->AddClass(FontClass(*this));
  jvm_->AddClass(GlyphVectorClass(*this));
  jvm_->AddClass(CarLiveryBakerClass());
  jvm_->AddClass(ControllerManagerClass(*this));
  jvm_->AddClass(AudioStreamManagerClass());
  jvm_->AddClass(InputClass());
  jvm_->AddClass(MoviePlayerClass(*this));
  jvm_->AddClass(TextFieldClass(*this));
}

void CorvalisRuntime::PostTask(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(taskLock_);
  tasks_.push_back(std::move(task));
}

void CorvalisRuntime::RunPendingTasks() {
  std::vector<std::function<void()>> running;
  {
    std::lock_guard<std::mutex> lock(taskLock_);
    // Swapping the queue out under the lock lets tasks run without holding it, so a task can call
    // PostTask without deadlocking; whatever it posts waits for the next call.
    running.swap(tasks_);
  }
  for (auto& task : running) {
    // Empty task functions are skipped rather than called.
    if (task) task();
  }
}

size_t CorvalisRuntime::PendingTaskCount() const {
  std::lock_guard<std::mutex> lock(taskLock_);
  return tasks_.size();
}

void CorvalisRuntime::DeliverAlertCallback(uint64_t entry, uint64_t callback) {
  GameCall call(*cpu_, *jvm_);
  // Game alert entry points take the activity object first and the callback handle second.
  call.Run(entry, {GetActivityObject(), callback});
}

// Platform dialogs answer through the activity's entry point too.
void CorvalisRuntime::DeliverPlatformAlertCallback(uint64_t entry, uint64_t callback) {
  DeliverAlertCallback(entry, callback);
}

void CorvalisRuntime::DeliverPermissionResult(uint64_t entry) {
  GameCall call(*cpu_, *jvm_);
  call.Run(entry, {GetActivityObject(), 1});
}

void CorvalisRuntime::DeliverMovieCompletion(uint64_t entry, uint64_t player, uint64_t value) {
  GameCall call(*cpu_, *jvm_);
  call.Run(entry, {player, value});
}
