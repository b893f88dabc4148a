#include "file/safewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "file/safewriteregistry.h"
#include "interfc/messages.h"
#include "memctrl/memctrl.h"

namespace {

constexpr const char* kSource = "modules/file";
// Links followed before a path counts as a loop, as the system itself counts.
constexpr int kMaxLinks = 40;

char* CopyText(const std::string& text) {
  char* copy = static_cast<char*>(
      allocatememory(static_cast<std::int64_t>(text.size()) + 1, kSource, __LINE__));
  std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The file that a write of path replaces: path itself, or for a symbolic link
// the file at the end of its chain (which need not exist yet). Empty for a
// chain that loops.
std::string ReplacedFile(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < kMaxLinks; ++hops) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string link(static_cast<std::size_t>(info.st_size) + 1, '\0');
    ssize_t length = readlink(current.c_str(), link.data(), link.size());
    if (length < 0 || static_cast<std::size_t>(length) >= link.size()) return current;
    link.resize(static_cast<std::size_t>(length));
    current = link.front() == '/' ? link : FolderOf(current) + "/" + link;
  }
  errno = ELOOP;
  return std::string();
}

// When this process began (close enough: when its modules were loaded), less
// a second. A temporary file last changed before it cannot be one of this
// process's. File times come from the coarse clock, which may lag the exact one
// by some milliseconds; the second covers that and small clock differences.
const timespec processstart = [] {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  now.tv_sec -= 1;
  return now;
}();

// ".<base>.XXXXXX", the pattern of mkostemp: six letters or digits.
bool TemporaryNameOf(const char* name, const std::string& base) {
  const std::size_t length = std::strlen(name);
  if (length != base.size() + 8 || name[0] != '.' || name[base.size() + 1] != '.') return false;
  if (base.compare(0, base.size(), name + 1, base.size()) != 0) return false;
  for (const char* p = name + base.size() + 2; *p != '\0'; ++p) {
    const bool alnum =
        (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

bool Before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Removes the temporary files that earlier writes of folder/base left behind
// (a write killed by SIGKILL, a machine that went down): files of the pattern,
// of this user, last changed before this process began, and not locked, since
// a write holds a lock on its temporary file until it ends. Whatever cannot be
// checked is kept.
void RemoveStaleTemporaries(const std::string& folder, const std::string& base) {
  DIR* directory = opendir(folder.c_str());
  if (directory == nullptr) return;
  const int folderfd = dirfd(directory);
  while (const dirent* entry = readdir(directory)) {
    if (!TemporaryNameOf(entry->d_name, base)) continue;
    const int fd = openat(folderfd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
        Before(info.st_mtim, processstart) && flock(fd, LOCK_EX | LOCK_NB) == 0)
      unlinkat(folderfd, entry->d_name, 0);
    close(fd);
  }
  closedir(directory);
}

void ReportUnopenable(const char* path, int reason) {
  ErrorMessage("ERROR: Couldn't open the file: %s (%s)\n", path, std::strerror(reason));
}

void Release(SafeWrite& write) {
  deallocate(write.TemporaryName);
  deallocate(write.TargetName);
  write = SafeWrite{nullptr, nullptr, nullptr};
}

}  // namespace

bool BeginSafeWrite(SafeWrite& write, const char* path, int overwrite) {
  write = SafeWrite{nullptr, nullptr, nullptr};
  struct stat info;
  if (overwrite != kReplaceExisting && lstat(path, &info) == 0) {
    ErrorMessage("ERROR: File already exists: %s\n", path);
    return false;
  }
  // A device, a pipe or a socket cannot be replaced by a file: it is written
  // directly (stat follows every link, also those of /dev/fd).
  if (stat(path, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
      ReportUnopenable(path, errno);
      return false;
    }
    write.File = file;
    write.TargetName = CopyText(path);
    return true;
  }
  const std::string target = ReplacedFile(path);
  if (target.empty()) {
    ReportUnopenable(path, errno);
    return false;
  }
  const std::size_t slash = target.rfind('/');
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  const std::string folder = FolderOf(target);
  RemoveStaleTemporaries(folder, base);
  std::string temporary = folder + "/." + base + ".XXXXXX";
  // Registered from before it exists, so that a signal from now on removes
  // it. The lock tells a later write of the target that this file is in use;
  // where the file system takes no lock, the file's age alone protects it.
  const int descriptor = CreateTemporaryFile(temporary.data());
  if (descriptor >= 0) flock(descriptor, LOCK_EX | LOCK_NB);
  std::FILE* file = descriptor < 0 ? nullptr : fdopen(descriptor, "wb");
  if (file == nullptr) {
    const int reason = errno;
    if (descriptor >= 0) {
      close(descriptor);
      unlink(temporary.c_str());
      ForgetTemporaryFile(temporary.c_str());
    }
    ReportUnopenable(path, reason);
    return false;
  }
  write.File = file;
  write.TemporaryName = CopyText(temporary);
  write.TargetName = CopyText(target);
  return true;
}

bool CommitSafeWrite(SafeWrite& write) {
  if (write.File == nullptr) return false;
  // A target written directly (a device, a pipe) has nothing to sync or rename.
  const bool replacing = write.TemporaryName != nullptr;
  int reason = 0;
  if (std::ferror(write.File) != 0) reason = errno != 0 ? errno : EIO;
  if (reason == 0 && std::fflush(write.File) != 0) reason = errno;
  const int descriptor = fileno(write.File);
  if (replacing && reason == 0) {
    // A replaced file keeps its mode; a new one gets what creating it would give.
    struct stat info;
    mode_t mode;
    if (stat(write.TargetName, &info) == 0) {
      mode = info.st_mode & 07777;
    } else {
      const mode_t mask = umask(0);
      umask(mask);
      mode = 0666 & ~mask;
    }
    if (fchmod(descriptor, mode) != 0) reason = errno;
  }
  if (replacing && reason == 0 && fsync(descriptor) != 0 && errno != EINVAL && errno != EROFS)
    reason = errno;
  if (std::fclose(write.File) != 0 && reason == 0) reason = errno;
  write.File = nullptr;
  if (replacing && reason == 0 && std::rename(write.TemporaryName, write.TargetName) != 0)
    reason = errno;
  if (reason != 0) {
    ErrorMessage("ERROR: Couldn't write the file: %s (%s)\n", write.TargetName,
                 std::strerror(reason));
    if (replacing) unlink(write.TemporaryName);
  }
  // Only now: a signal before the rename still finds the file to remove.
  if (replacing) ForgetTemporaryFile(write.TemporaryName);
  Release(write);
  return reason == 0;
}

void AbandonSafeWrite(SafeWrite& write) {
  if (write.File == nullptr && write.TemporaryName == nullptr) return;
  if (write.File != nullptr) std::fclose(write.File);
  if (write.TemporaryName != nullptr) {
    unlink(write.TemporaryName);
    ForgetTemporaryFile(write.TemporaryName);
  }
  Release(write);
}
