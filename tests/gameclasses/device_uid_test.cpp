/*
 * Checks GetDeviceUid. In online mode it answers the first line of device_uid.txt in the user
 * folder. If that line is unusable or the file is missing, it generates a new id, stores it with
 * owner-only permissions and answers it. Each test gets a fresh temporary root whose user folder
 * does not yet exist, and the helpers write, read and count that folder directly.
 */
#include "gameclasses/device_uid.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/pc_config.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kOffline = "ihsld-xlnwkqa-1923";

struct DeviceUid : ::testing::Test {
  void SetUp() override {
    char pattern[] = "/tmp/qxv_device_uid_XXXXXX";
    root = mkdtemp(pattern);
    settings.online_mode = true;
    // The user folder is left uncreated, so tests can see whether the code makes it.
    settings.userdata_dir = (root / "user").string();
  }
  void TearDown() override { fs::remove_all(root); }

  fs::path File() const { return fs::path(settings.userdata_dir) / "device_uid.txt"; }
  void Write(const std::string& bytes) {
    fs::create_directories(File().parent_path());
    std::ofstream(File(), std::ios::binary) << bytes;
  }
  std::string Read() const {
    std::ifstream in(File(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  size_t EntriesInUserFolder() const {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(settings.userdata_dir, ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
  }

  fs::path root;
  PcConfig settings;
};

// A generated id is qxvpc- plus 32 lowercase hex digits: 6 + 32 = 38 characters.
bool IsGenerated(const std::string& uid) {
  if (uid.size() != 38 || uid.rfind("qxvpc-", 0) != 0) return false;
  for (size_t k = 6; k < uid.size(); ++k) {
    if (std::strchr("0123456789abcdef", uid[k]) == nullptr) return false;
  }
  return true;
}

// A first line is accepted when at least eight characters remain after trailing spaces and
// carriage returns are trimmed. Leading whitespace is kept, and the file is left byte for byte.
// Any other line, such as seven letters, eight spaces or an empty first line, is replaced by a new
// id stored as the only line with mode 0600 and no leftover temporary file, and a second call
// answers the same id.
TEST_F(DeviceUid, StoredFileCases) {
  struct Case {
    const char* label;
    const char* file;    // nullptr: no file
    const char* answer;  // nullptr: a new generated identifier replaces the file
  };
  const Case cases[] = {
      {"eight letters, CR LF, more lines", "abcdefgh\r\nsecond line\n", "abcdefgh"},
      {"trailing spaces and CRs trimmed", "abcdefghij \r \r\n", "abcdefghij"},
      {"leading spaces and tabs kept", "  \tabcdefgh", "  \tabcdefgh"},
      {"no line end", "qxvpc-0123456789abcdef0123456789abcdef", "qxvpc-0123456789abcdef0123456789abcdef"},
      {"three letters", "abc\n", nullptr},
      {"eight spaces", "        \n", nullptr},
      {"seven letters after trimming", "abcdefg   \n", nullptr},
      {"empty first line, valid second", "\nqxvpc-0123456789abcdef0123456789abcdef\n", nullptr},
      {"empty file", "", nullptr},
      {"no file", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    // Each case starts with no user folder at all.
    fs::remove_all(settings.userdata_dir);
    if (c.file != nullptr) Write(c.file);
    std::string uid = GetDeviceUid(settings);
    if (c.answer != nullptr) {
      EXPECT_EQ(uid, c.answer) << c.label;
      EXPECT_EQ(Read(), c.file) << c.label;
      continue;
    }
    EXPECT_TRUE(IsGenerated(uid)) << c.label << ": " << uid;
    EXPECT_EQ(Read(), uid + "\n") << c.label;
    struct stat st {};
    ASSERT_EQ(stat(File().c_str(), &st), 0) << c.label;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << c.label;
    EXPECT_EQ(EntriesInUserFolder(), 1u) << c.label;  // no temporary file left behind
    EXPECT_EQ(GetDeviceUid(settings), uid) << c.label;
  }
}

TEST_F(DeviceUid, OnlyTheOwnerMayReadItWhateverTheUmask) {
  // The file mode must be exactly 0600, with no set-id or sticky bits, whether the umask would
  // allow more (0) or take more away (077).
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
    fs::remove_all(settings.userdata_dir);
    const mode_t previous = umask(mask);
    const std::string uid = GetDeviceUid(settings);
    umask(previous);
    EXPECT_TRUE(IsGenerated(uid)) << mask;
    struct stat st {};
    ASSERT_EQ(stat(File().c_str(), &st), 0) << mask;
    EXPECT_EQ(st.st_mode & 07777, 0600u) << std::oct << mask;
  }
}

// Offline mode answers kOffline and does not read, write or create the file. Both the contents and
// the modification time must stay unchanged.
TEST_F(DeviceUid, OfflineAnswersTheFixedIdAndLeavesTheFileAlone) {
  Write("abcdefgh\n");
  fs::permissions(File(), fs::perms::owner_read | fs::perms::owner_write);
  auto before = fs::last_write_time(File());
  settings.online_mode = false;
  EXPECT_EQ(GetDeviceUid(settings), kOffline);
  EXPECT_EQ(Read(), "abcdefgh\n");
  EXPECT_EQ(fs::last_write_time(File()), before);
  fs::remove(File());
  EXPECT_EQ(GetDeviceUid(settings), kOffline);
  EXPECT_FALSE(fs::exists(File()));
  settings.online_mode = true;
  EXPECT_TRUE(IsGenerated(GetDeviceUid(settings)));
}

// The folder cannot be created, so nothing can be stored and each call generates anew. The blocker
// file and the root must stay untouched.
TEST_F(DeviceUid, UnwritableFolderGivesAFreshIdEachCallWithNothingWritten) {
  // A folder below a regular file can never be made, whoever runs the test.
  std::ofstream(root / "blocker") << "x";
  settings.userdata_dir = (root / "blocker" / "user").string();
  std::string a = GetDeviceUid(settings);
  std::string b = GetDeviceUid(settings);
  EXPECT_TRUE(IsGenerated(a));
  EXPECT_TRUE(IsGenerated(b));
  EXPECT_NE(a, b);
  EXPECT_EQ(fs::file_size(root / "blocker"), 1u);
  size_t entries = 0;
  for (auto it = fs::directory_iterator(root); it != fs::directory_iterator(); ++it) ++entries;
  EXPECT_EQ(entries, 1u);
}

// A folder at the file's path is neither removed nor replaced, so each call falls back to a fresh,
// unstored id.
TEST_F(DeviceUid, PathNamingAFolderIsNeverReplaced) {
  fs::create_directories(File());
  std::string a = GetDeviceUid(settings);
  EXPECT_TRUE(IsGenerated(a));
  EXPECT_TRUE(fs::is_directory(File()));
  EXPECT_NE(GetDeviceUid(settings), a);
  EXPECT_EQ(EntriesInUserFolder(), 1u);
}

// A failing source, or one that returns only zero bytes, gives the all-zero id and nothing is
// stored. The counting source writes byte k as k*17+1, giving 0x01, 0x12 ... 0xef, and k=15 gives
// 256, which wraps to 0x00. Once an id is stored it is read back, so the failing source is not
// called again and calls stays 1.
TEST_F(DeviceUid, FailingRandomSourceIsNotPersistedAndTheNextCallTriesAgain) {
  int calls = 0;
  RandomSource failing = [&calls](void*, size_t) {
    ++calls;
    return false;
  };
  std::string uid = GetDeviceUid(settings, failing);
  EXPECT_EQ(uid, "qxvpc-00000000000000000000000000000000");
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(fs::exists(File()));
  // A source that reports success with nothing drawn is no better.
  RandomSource zeros = [](void* buffer, size_t size) {
    std::memset(buffer, 0, size);
    return true;
  };
  EXPECT_EQ(GetDeviceUid(settings, zeros), "qxvpc-00000000000000000000000000000000");
  EXPECT_FALSE(fs::exists(File()));
  RandomSource counting = [](void* buffer, size_t size) {
    for (size_t k = 0; k < size; ++k) static_cast<uint8_t*>(buffer)[k] = static_cast<uint8_t>(k * 17 + 1);
    return true;
  };
  std::string stored = GetDeviceUid(settings, counting);
  EXPECT_EQ(stored, "qxvpc-0112233445566778899aabbccddeef00");
  EXPECT_EQ(Read(), stored + "\n");
  EXPECT_EQ(GetDeviceUid(settings, failing), stored);
  EXPECT_EQ(calls, 1);  // the stored id was read; nothing was drawn
}

// The working directory is an empty temporary folder, so any write to a relative path would show.
// An empty userdata_dir must store nothing and give a fresh id on each call.
TEST_F(DeviceUid, EmptyUserFolderPersistsNothing) {
  char pattern[] = "/tmp/qxv_device_uid_cwd_XXXXXX";
  fs::path cwd = mkdtemp(pattern);
  fs::path previous = fs::current_path();
  fs::current_path(cwd);
  settings.userdata_dir.clear();
  std::string a = GetDeviceUid(settings);
  std::string b = GetDeviceUid(settings);
  fs::current_path(previous);
  EXPECT_TRUE(IsGenerated(a));
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::is_empty(cwd));
  fs::remove_all(cwd);
}

// Eight threads racing on first use must all get the single id that ends up stored.
TEST_F(DeviceUid, ThreadsAskingAtOnceAllGetTheOneStoredId) {
  std::vector<std::string> answers(8);
  std::vector<std::thread> threads;
  for (size_t k = 0; k < answers.size(); ++k) {
    threads.emplace_back([this, &answers, k] { answers[k] = GetDeviceUid(settings); });
  }
  for (auto& t : threads) t.join();
  for (const std::string& a : answers) EXPECT_EQ(a, answers[0]);
  EXPECT_EQ(Read(), answers[0] + "\n");
}

}  // namespace
