// What Wine cannot do for a test but the Linux kernel under it can: a test program under
// Wine is a 32-bit Linux process, and `int 0x80` reaches the kernel directly. The tests use
// it for symbolic links, a file held open by a process Wine knows nothing of, the immutable
// flag (which even root cannot write through), the prefix's device mappings and a small
// volume of its own.
#pragma once

#include <windows.h>

#include <array>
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

// The same with five arguments (EBX, ECX, EDX, ESI, EDI), loaded from an array whose
// address comes in ECX, which is loaded last.
inline long call5(long number, long a, long b, long c, long d, long e) {
  const std::array<long, 5> arguments = {a, b, c, d, e};
  const long* at = arguments.data();
  long result;
  __asm__ volatile(
      "push %%ebx\n\t"
      "push %%esi\n\t"
      "push %%edi\n\t"
      "mov 0(%%ecx), %%ebx\n\t"
      "mov 8(%%ecx), %%edx\n\t"
      "mov 12(%%ecx), %%esi\n\t"
      "mov 16(%%ecx), %%edi\n\t"
      "mov 4(%%ecx), %%ecx\n\t"
      "int $0x80\n\t"
      "pop %%edi\n\t"
      "pop %%esi\n\t"
      "pop %%ebx"
      : "=a"(result), "+c"(at)
      : "a"(number)
      : "edx", "memory");
  return result;
}

// i386 system call numbers and flags.
inline constexpr long kOpen = 5, kClose = 6, kUnlink = 10, kMount = 21, kGetuid = 24, kUmount2 = 52,
                      kSymlink = 83, kReadlink = 85, kIoctl = 54;
inline constexpr long kDetach = 2;  // MNT_DETACH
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

// A tmpfs volume of `bytes` mounted on the folder `windows_path` (which must exist) for the
// life of the object; error() is the kernel's errno when it could not be mounted.
class SmallVolume {
 public:
  SmallVolume(const std::string& windows_path, unsigned bytes) : path_(unix_path(windows_path)) {
    const std::string size = "size=" + std::to_string(bytes);
    const long result =
        call5(kMount, reinterpret_cast<long>("tmpfs"), reinterpret_cast<long>(path_.c_str()),
              reinterpret_cast<long>("tmpfs"), 0, reinterpret_cast<long>(size.c_str()));
    error_ = result < 0 ? -result : 0;
  }
  ~SmallVolume() {
    if (error_ == 0) call(kUmount2, reinterpret_cast<long>(path_.c_str()), kDetach);
  }
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;
  long error() const { return error_; }

 private:
  std::string path_;
  long error_ = 0;
};

}  // namespace test::linux_calls
