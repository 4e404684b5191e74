#pragma once
// Faults made to happen for tests of user data. The lasting ones run in a
// forked child, so nothing leaks into the test process: a file-size limit, a
// small file system of its own, a root that lost its right to read anything.
// Immutable files are set and cleared from the test itself.
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/loop.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fault_injection {

// What a child returns when the fault cannot be made here; the test skips.
inline const std::string kSkip = "skip: ";

// An operation's result and message as one text, for a child to hand back.
inline std::string Outcome(bool ok, const std::string& message) { return (ok ? "true\n" : "false\n") + message; }

namespace detail {

// The text a child hands back; a longer one is cut.
struct HandBack {
  size_t length;
  char bytes[1 << 20];
};

inline int WaitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// In a child: runs `body`, hands its text back and ends.
[[noreturn]] inline void HandBackAndExit(const std::function<std::string()>& body, HandBack* back) {
  std::string text;
  try {
    text = body();
  } catch (...) {
    text = "child died: exception";
  }
  back->length = std::min(text.size(), sizeof back->bytes);
  std::memcpy(back->bytes, text.data(), back->length);
  _exit(0);
}

// Runs `body` in a forked child, which hands the text back through memory
// shared with the parent, so handing it back is no system call of the
// child's. `follow` runs in the parent until the child has ended and returns
// its wait status.
inline std::string RunForked(const std::function<std::string()>& body, const std::function<int(pid_t)>& follow) {
  void* shared = mmap(nullptr, sizeof(HandBack), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return "child died: no shared memory";
  auto* back = static_cast<HandBack*>(shared);
  back->length = 0;
  pid_t pid = fork();
  if (pid == 0) HandBackAndExit(body, back);
  std::string text = "child died: no fork";
  if (pid > 0) {
    int status = follow(pid);
    text.assign(back->bytes, back->length);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) text = "child died: " + text;
  }
  munmap(shared, sizeof(HandBack));
  return text;
}

}  // namespace detail

// Runs `body` in a forked child and returns the text it returned, or a text
// beginning "child died" when it did not finish.
inline std::string RunInChild(const std::function<std::string()>& body) {
  return detail::RunForked(body, detail::WaitFor);
}

// Runs each body in a forked child of its own, all released at once once
// every child exists, and returns their texts in order (a text beginning
// "child died" for one that did not finish).
inline std::vector<std::string> RunInChildrenTogether(const std::vector<std::function<std::string()>>& bodies) {
  int release[2];
  if (pipe(release) != 0) return std::vector<std::string>(bodies.size(), "child died: no pipe");
  std::vector<std::string> texts(bodies.size(), "child died: no fork");
  std::vector<pid_t> children;
  std::vector<detail::HandBack*> backs;
  for (const std::function<std::string()>& body : bodies) {
    void* shared = mmap(nullptr, sizeof(detail::HandBack), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) break;
    auto* back = static_cast<detail::HandBack*>(shared);
    back->length = 0;
    pid_t pid = fork();
    if (pid == 0) {
      close(release[1]);
      char go = 0;
      // Every child waits on the one pipe; the parent's close lets all go.
      while (read(release[0], &go, 1) < 0 && errno == EINTR) {
      }
      detail::HandBackAndExit(body, back);
    }
    children.push_back(pid);
    backs.push_back(back);
  }
  close(release[0]);
  close(release[1]);
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i] > 0) {
      int status = detail::WaitFor(children[i]);
      texts[i].assign(backs[i]->bytes, backs[i]->length);
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) texts[i] = "child died: " + texts[i];
    }
    munmap(backs[i], sizeof(detail::HandBack));
  }
  return texts;
}

// In a child: writes past `bytes` fail with EFBIG instead of ending the
// process.
inline void LimitFileSize(rlim_t bytes) {
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_FSIZE, &limit);
}

// In a child: a private mount namespace, so mounts go when the child ends.
// Empty on success, else a skip text.
inline std::string EnterPrivateMountNamespace() {
  if (unshare(CLONE_NEWNS) != 0) return kSkip + "no mount namespace: " + std::strerror(errno);
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return kSkip + "mounts cannot be made private: " + std::strerror(errno);
  }
  return {};
}

// In a child: a private mount namespace with a tmpfs of `size` (such as
// "64k") over `folder`. Empty on success, else a skip text.
inline std::string MountSmallFileSystem(const std::filesystem::path& folder, const std::string& size) {
  std::string skip = EnterPrivateMountNamespace();
  if (!skip.empty()) return skip;
  std::string options = "size=" + size;
  if (mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    return kSkip + "no tmpfs: " + std::strerror(errno);
  }
  return {};
}

// Takes the capabilities that let root read, list and write what it has no
// permission for out of one of this process's sets (`effective` or
// `inheritable`). Empty on success, else a skip text.
inline std::string ClearFileOverrides(uint32_t __user_cap_data_struct::*set) {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (syscall(SYS_capget, &header, data) != 0) return kSkip + "capget: " + std::strerror(errno);
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[cap / 32].*set &= ~(1u << (cap % 32));
  if (syscall(SYS_capset, &header, data) != 0) return kSkip + "capset: " + std::strerror(errno);
  return {};
}

// In a child: the process keeps root but loses the capabilities that let
// root read and list what it has no permission for. Empty on success, else a
// skip text.
inline std::string DropReadOverride() { return ClearFileOverrides(&__user_cap_data_struct::effective); }

// In a child: the programs it starts from now on, root or not, have no right
// to read or write what they have no permission for (the capabilities that
// override permissions leave the bounding and inheritable sets). Empty on
// success, else a skip text.
inline std::string DropFileOverridesForPrograms() {
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EINVAL) {
      return kSkip + "capabilities cannot be dropped: " + std::strerror(errno);
    }
  }
  return ClearFileOverrides(&__user_cap_data_struct::inheritable);
}

// Fills the file system `folder` is on with one file there, until it has no
// space left. Empty on success, else a skip text.
inline std::string FillFileSystem(const std::filesystem::path& folder) {
  const std::filesystem::path filler = folder / "filler";
  int fd = open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return kSkip + "filler: " + std::strerror(errno);
  std::vector<char> block(64 * 1024, 'f');
  int error = 0;
  while (error == 0) {
    if (write(fd, block.data(), block.size()) < 0 && errno != EINTR) error = errno;
  }
  close(fd);
  return error == ENOSPC ? std::string() : kSkip + "filling " + folder.string() + ": " + std::strerror(error);
}

// Sets or clears the immutable flag; false when the file system or the
// process may not.
inline bool SetImmutable(const std::filesystem::path& p, bool on) {
  int fd = open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  int flags = 0;
  bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (ok) {
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  close(fd);
  return ok;
}

// Clears the immutable flag of everything below `folder` when it ends (the
// flagged files may have been moved meanwhile), so the folder can be removed.
class ImmutableCleanup {
 public:
  explicit ImmutableCleanup(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~ImmutableCleanup() {
    std::error_code ec;
    for (std::filesystem::recursive_directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
      if (!it->is_symlink()) SetImmutable(it->path(), false);
    }
  }
  ImmutableCleanup(const ImmutableCleanup&) = delete;
  ImmutableCleanup& operator=(const ImmutableCleanup&) = delete;

 private:
  std::filesystem::path folder_;
};

// A new ext4 image of `bytes` at `image`, made by mkfs.ext4 with its tables
// written at once (no background writes later). Empty on success, else a
// skip text.
inline std::string MakeExt4Image(const std::filesystem::path& image, uint64_t bytes) {
  int fd = open(image.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  if (fd < 0) return kSkip + "image: " + std::strerror(errno);
  bool sized = ftruncate(fd, static_cast<off_t>(bytes)) == 0;
  close(fd);
  if (!sized) return kSkip + "image size: " + std::strerror(errno);
  std::string path = image.string();
  const char* argv[] = {"mkfs.ext4", "-q", "-F", "-E", "lazy_itable_init=0,lazy_journal_init=0,nodiscard",
                        path.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return kSkip + "no mkfs.ext4: " + std::strerror(rc);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return kSkip + "mkfs.ext4 failed";
  return {};
}

// In a child inside EnterPrivateMountNamespace: mounts the ext4 image at
// `folder` through a loop device, which is let go when the mount goes, with
// the mount `options` given. Mounting replays the image's journal. Empty on
// success, else a skip text.
inline std::string MountExt4Image(const std::filesystem::path& image, const std::filesystem::path& folder,
                                  const char* options = nullptr) {
  int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) return kSkip + "no loop devices: " + std::strerror(errno);
  int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
  std::string result = kSkip + "no free loop device";
  // Another process may take the free device between the question and the
  // set-up.
  for (int attempt = 0; backing >= 0 && attempt < 20; ++attempt) {
    int n = ioctl(control, LOOP_CTL_GET_FREE);
    if (n < 0) break;
    std::string device = "/dev/loop" + std::to_string(n);
    int loop = open(device.c_str(), O_RDWR | O_CLOEXEC);
    if (loop < 0) continue;
    loop_config config{};
    config.fd = static_cast<uint32_t>(backing);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    bool attached = ioctl(loop, LOOP_CONFIGURE, &config) == 0;
    if (attached) {
      result = mount(device.c_str(), folder.c_str(), "ext4", 0, options) == 0
                   ? std::string()
                   : kSkip + "mount ext4: " + std::strerror(errno);
    }
    close(loop);
    if (attached) break;
  }
  if (backing >= 0) close(backing);
  close(control);
  return result;
}

// Cuts the power of the ext4 image mounted at `mounted`: one flush of an
// unrelated file commits the journal with every name changed so far, then the
// file system stops without writing anything more, as the disk would. Empty
// on success, else what failed.
inline std::string CutPowerOfExt4Image(const std::filesystem::path& mounted) {
  // The file system's own shutdown request and its flag for "no log flush".
  constexpr unsigned long kShutdown = _IOR('X', 125, uint32_t);
  constexpr uint32_t kNoLogFlush = 0x2;
  const std::filesystem::path other = mounted / "other.txt";
  int fd = open(other.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool flushed = fd >= 0 && write(fd, "other", 5) == 5 && fsync(fd) == 0;
  if (fd >= 0) close(fd);
  if (!flushed) return "no flush of " + other.string();
  int root = open(mounted.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  uint32_t flags = kNoLogFlush;
  bool down = root >= 0 && ioctl(root, kShutdown, &flags) == 0;
  std::string why = down ? "" : std::string("no shutdown: ") + std::strerror(errno);
  if (root >= 0) close(root);
  return why;
}

// What a power cut would leave of a mounted image: the blocks its file
// system has handed to the device so far, copied to `copy`. False when the
// copy could not be made.
inline bool CopyImageAsAtPowerCut(const std::filesystem::path& image, const std::filesystem::path& copy) {
  int in = open(image.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(copy.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
  bool ok = in >= 0 && out >= 0;
  std::vector<char> buffer(1 << 20);
  while (ok) {
    ssize_t n = read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = write(out, buffer.data(), static_cast<size_t>(n)) == n;
  }
  if (in >= 0) close(in);
  if (out >= 0 && close(out) != 0) ok = false;
  return ok;
}

}  // namespace fault_injection
