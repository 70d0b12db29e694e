// What Wine cannot do for a test but the Linux kernel under it can: a test program under
// Wine is a 32-bit Linux process, and `int 0x80` reaches the kernel directly. The tests use
// it for symbolic links, a file held open by a process Wine knows nothing of, the immutable
// flag (which even root cannot write through) and the prefix's device mappings.
#pragma once

#include <windows.h>

#include <string>

namespace test::linux_calls {

// The raw system call: a result of -4095 to -1 is an errno, negated.
inline long call(long number, long a = 0, long b = 0, long c = 0) {
  long result;
  __asm__ volatile(
      "push %%ebx\n\t"
      "mov %2, %%ebx\n\t"
      "int $0x80\n\t"
      "pop %%ebx"
      : "=a"(result)
      : "a"(number), "r"(a), "c"(b), "d"(c)
      : "memory");
  return result;
}

// i386 system call numbers and flags.
inline constexpr long kOpen = 5, kClose = 6, kUnlink = 10, kGetuid = 24, kSymlink = 83,
                      kReadlink = 85, kIoctl = 54;
inline constexpr long kReadOnly = 0, kReadWrite = 2;
inline constexpr long kGetFlags = static_cast<long>(0x80046601u);  // FS_IOC_GETFLAGS
inline constexpr long kSetFlags = 0x40046602;                      // FS_IOC_SETFLAGS
inline constexpr long kImmutable = 0x10;                           // FS_IMMUTABLE_FL

// The Unix path of a Windows path, through Wine's own conversion.
inline std::string unix_path(const std::string& windows_path) {
  using Convert = char*(CDECL*)(const WCHAR*);
  const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  WCHAR wide[MAX_PATH * 2];
  MultiByteToWideChar(CP_ACP, 0, windows_path.c_str(), -1, wide, MAX_PATH * 2);
  char* path = convert ? convert(wide) : nullptr;
  if (!path) return "";
  std::string result = path;
  HeapFree(GetProcessHeap(), 0, path);
  return result;
}

inline bool is_root() { return call(kGetuid) == 0; }

inline bool symlink(const std::string& target, const std::string& link) {
  return call(kSymlink, reinterpret_cast<long>(target.c_str()),
              reinterpret_cast<long>(link.c_str())) == 0;
}

// The target a symbolic link names, or "" when `link` is no link.
inline std::string readlink(const std::string& link) {
  char target[4096];
  const long length = call(kReadlink, reinterpret_cast<long>(link.c_str()),
                           reinterpret_cast<long>(target), sizeof target);
  return length > 0 ? std::string(target, length) : "";
}

inline bool unlink(const std::string& path) {
  return call(kUnlink, reinterpret_cast<long>(path.c_str())) == 0;
}

// A file held open by this process behind Wine's back, as another Linux program would.
class HeldFile {
 public:
  explicit HeldFile(const std::string& path)
      : fd_(call(kOpen, reinterpret_cast<long>(path.c_str()), kReadWrite)) {}
  ~HeldFile() {
    if (fd_ >= 0) call(kClose, fd_);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool open() const { return fd_ >= 0; }

 private:
  long fd_;
};

// Sets or clears the immutable flag of a file or folder; false when the kernel refuses.
inline bool set_immutable(const std::string& path, bool on) {
  const long fd = call(kOpen, reinterpret_cast<long>(path.c_str()), kReadOnly);
  if (fd < 0) return false;
  long flags = 0;
  bool done = call(kIoctl, fd, kGetFlags, reinterpret_cast<long>(&flags)) == 0;
  flags = on ? flags | kImmutable : flags & ~kImmutable;
  done = done && call(kIoctl, fd, kSetFlags, reinterpret_cast<long>(&flags)) == 0;
  call(kClose, fd);
  return done;
}

// The immutable flag for the life of the object.
class Immutable {
 public:
  explicit Immutable(const std::string& windows_path)
      : path_(unix_path(windows_path)), set_(set_immutable(path_, true)) {}
  ~Immutable() {
    if (set_) set_immutable(path_, false);
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;
  bool set() const { return set_; }

 private:
  std::string path_;
  bool set_;
};

}  // namespace test::linux_calls
