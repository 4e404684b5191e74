// What reading ZIP entries costs where a person waits for it: a backup of
// 5,001 saves written and restored, one 100 MB save restored over an older
// one, and the APK's inner resource archive unpacked. Every folder lies in
// memory (/dev/shm) when there is room, so the disk does not hide the
// reading; each is made once per benchmark and removed when the run ends.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "gamefiles/apk_resources.h"
#include "gamefiles/save_files.h"
#include "temp_folder.h"
#include "zip_builder.h"

namespace fs = std::filesystem;

namespace {

// The largest working set, the 100 MB save: its source, archive, restored
// copy and the import's temporary file.
constexpr uint64_t kRoomNeeded = 1ull << 30;

fs::path WorkBase() {
  std::error_code ec;
  const fs::path shm = "/dev/shm";
  if (fs::is_directory(shm, ec)) {
    fs::space_info space = fs::space(shm, ec);
    if (!ec && space.available >= kRoomNeeded) return shm;
  }
  return fs::temp_directory_path();
}

// Random-like and text-like bytes from one seed, so every run times the
// same files.
class ByteMaker {
 public:
  explicit ByteMaker(uint64_t seed) : state_(seed) {}

  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  size_t Between(size_t low, size_t high) { return low + static_cast<size_t>(Next() % (high - low + 1)); }

  // What a packed texture or an encrypted save holds: deflate cannot shrink it.
  void AppendNoise(std::vector<uint8_t>& out, size_t n) {
    while (n > 0) {
      uint64_t word = Next();
      for (int i = 0; i < 8 && n > 0; ++i, --n) out.push_back(static_cast<uint8_t>(word >> (8 * i)));
    }
  }

  // Key and value lines, as a game's tables and plain saves hold: deflate
  // takes them to about a third.
  void AppendText(std::vector<uint8_t>& out, size_t n) {
    static const char* const kWords[] = {"gold",  "level", "quest", "item",   "slot",  "hero",  "stage", "score",
                                         "bonus", "skill", "armor", "weapon", "relic", "event", "shop",  "daily"};
    const size_t end = out.size() + n;
    while (out.size() < end) {
      uint64_t r = Next();
      std::string line = std::string(kWords[r & 15]) + "_" + kWords[(r >> 4) & 15] + "=" +
                         std::to_string((r >> 8) % 100000) + "\n";
      out.insert(out.end(), line.begin(), line.end());
    }
    out.resize(end);
  }

 private:
  uint64_t state_;
};

void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A user folder ready for the next import: none of what the last one made.
void FreshFolder(const fs::path& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
}

uint64_t FilesBelow(const fs::path& folder) {
  uint64_t files = 0;
  uint64_t bytes = 0;
  CountFilesAndBytes(folder, files, bytes);
  return files;
}

constexpr uint64_t kManySaves = 5001;

// A doc of 5,001 saves of a few hundred bytes to a few KB, half of them
// text and half random-like, the main save at the top and the rest in slots.
struct ManySaves {
  ManySaves() : work(WorkBase()) {
    ByteMaker maker(5001);
    const fs::path doc = work.path / "userdata" / "doc";
    std::vector<uint8_t> bytes;
    for (uint64_t i = 0; i < kManySaves; ++i) {
      bytes.clear();
      if (i % 2 == 0) {
        maker.AppendText(bytes, maker.Between(200, 4096));
      } else {
        maker.AppendNoise(bytes, maker.Between(200, 4096));
      }
      fs::path name = i == 0 ? fs::path(kMainSaveName)
                             : fs::path("slot" + std::to_string(i % 4)) / ("save_" + std::to_string(i) + ".dat");
      WriteBytes(doc / name, bytes);
    }
  }
  TempFolder work;
};

void BM_ExportImportRoundTrip5001(benchmark::State& state) {
  static ManySaves saves;
  const fs::path source = saves.work.path / "userdata";
  const fs::path zip = saves.work.path / "saves.zip";
  const fs::path target = saves.work.path / "restored";
  std::string message;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(zip);
    FreshFolder(target);
    state.ResumeTiming();
    if (!ExportSaveBackupZip(source, zip, message)) {
      state.SkipWithError(("export: " + message).c_str());
      break;
    }
    if (!ImportSaveFiles({zip}, target, message)) {
      state.SkipWithError(("import: " + message).c_str());
      break;
    }
    state.PauseTiming();
    const uint64_t restored = FilesBelow(target / "doc");
    state.ResumeTiming();
    if (restored != kManySaves) {
      state.SkipWithError(("restored " + std::to_string(restored) + " saves").c_str());
      break;
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kManySaves));
}
BENCHMARK(BM_ExportImportRoundTrip5001)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

constexpr size_t kLargeSave = 100u << 20;
constexpr size_t kOlderSave = 1u << 20;

// One main save of 100 MB, text and random-like megabyte by megabyte, in an
// archive of this program's own export.
struct LargeSave {
  LargeSave() : work(WorkBase()) {
    ByteMaker maker(100);
    std::vector<uint8_t> bytes;
    bytes.reserve(kLargeSave);
    for (size_t block = 0; block < kLargeSave / (1u << 20); ++block) {
      if (block % 2 == 0) {
        maker.AppendText(bytes, 1u << 20);
      } else {
        maker.AppendNoise(bytes, 1u << 20);
      }
    }
    WriteBytes(work.path / "userdata" / "doc" / kMainSaveName, bytes);
    bytes.clear();
    maker.AppendText(bytes, kOlderSave);
    older = bytes;
    ready = ExportSaveBackupZip(work.path / "userdata", work.path / "save.zip", message);
  }
  TempFolder work;
  std::vector<uint8_t> older;
  bool ready = false;
  std::string message;
};

void BM_ImportSingle100MBSave(benchmark::State& state) {
  static LargeSave save;
  if (!save.ready) {
    state.SkipWithError(("export: " + save.message).c_str());
    return;
  }
  const fs::path zip = save.work.path / "save.zip";
  const fs::path target = save.work.path / "restored";
  std::string message;
  for (auto _ : state) {
    state.PauseTiming();
    FreshFolder(target);
    WriteBytes(target / "doc" / kMainSaveName, save.older);
    state.ResumeTiming();
    if (!ImportSaveFiles({zip}, target, message)) {
      state.SkipWithError(("import: " + message).c_str());
      break;
    }
    state.PauseTiming();
    std::error_code ec;
    const uintmax_t restored = fs::file_size(target / "doc" / kMainSaveName, ec);
    state.ResumeTiming();
    if (ec || restored != kLargeSave) {
      state.SkipWithError("the restored main save is not the archive's");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLargeSave));
}
BENCHMARK(BM_ImportSingle100MBSave)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

constexpr size_t kTextures = 800;
constexpr size_t kTables = 1199;

// An APK whose res/xR.zip holds what a game's resource archive does: about
// 2,000 files, 60 MB, packed textures and sounds stored as they are and
// tables deflated, with the asset list.
struct ResourceApk {
  ResourceApk() : work(WorkBase()) {
    ByteMaker maker(2000);
    ZipBuilder inner;
    std::string assetList;
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < kTextures; ++i) {
      bytes.clear();
      maker.AppendNoise(bytes, maker.Between(8 << 10, 82 << 10));
      const std::string name = (i % 5 == 0 ? "sound/s" : "textures/t") + std::to_string(i) + ".bin";
      inner.AddStored(name, bytes);
      assetList += name + "\n";
      unpacked += bytes.size();
    }
    for (size_t i = 0; i < kTables; ++i) {
      bytes.clear();
      maker.AppendText(bytes, maker.Between(2 << 10, 38 << 10));
      const std::string name = "tables/" + std::to_string(i % 16) + "/table" + std::to_string(i) + ".txt";
      inner.AddDeflated(name, bytes);
      assetList += name + "\n";
      unpacked += bytes.size();
    }
    inner.AddDeflated("asset_list_base.txt", assetList);
    unpacked += assetList.size();

    ZipBuilder apk;
    bytes.clear();
    maker.AppendText(bytes, 4 << 10);
    apk.AddDeflated("AndroidManifest.xml", bytes);
    bytes.clear();
    maker.AppendText(bytes, 2 << 20);
    apk.AddDeflated("classes.dex", bytes);
    apk.AddStored("res/xR.zip", inner.Build());
    apk.WriteTo(work.path / "game.apk");
  }
  TempFolder work;
  uint64_t unpacked = 0;
};

void BM_ExtractApkResources(benchmark::State& state) {
  static ResourceApk apk;
  const fs::path userdata = apk.work.path / "userdata";
  std::string message;
  for (auto _ : state) {
    state.PauseTiming();
    // The marker would make the next unpacking a no-op.
    fs::remove_all(userdata / "apk");
    fs::create_directories(userdata);
    state.ResumeTiming();
    if (!PrepareApkResources(apk.work.path / "game.apk", "", userdata, message) ||
        message.rfind("Unpacked ", 0) != 0) {
      state.SkipWithError(message.c_str());
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(apk.unpacked));
}
BENCHMARK(BM_ExtractApkResources)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
