#include "thread_watch.h"

#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstdio>

namespace blockhost {
namespace {

struct Watched {
  DWORD id;
  uintptr_t start;
  bool running;
  bool told;
};

// A table the loader's callback fills from any thread: guarded by a lock of its own.
constexpr std::size_t kMostThreads = 256;
Watched threads[kMostThreads];
std::size_t thread_count = 0;
std::atomic<long> untold{0};
CRITICAL_SECTION lock;
bool lock_ready = false;
uintptr_t image_start = 0, image_end = 0;
std::string image_name;
void* real_create_thread = nullptr;

struct Locked {
  Locked() { EnterCriticalSection(&lock); }
  ~Locked() { LeaveCriticalSection(&lock); }
};

// A thread of the block's, seen starting: its id and where it starts.
void started(DWORD id, uintptr_t start) {
  if (!lock_ready) return;
  const Locked locked;
  for (std::size_t i = 0; i < thread_count; ++i) {
    if (threads[i].id == id && threads[i].running) return;  // told of twice
  }
  if (thread_count == kMostThreads) return;
  threads[thread_count++] = {id, start, true, false};
  untold.fetch_add(1);
}

void ended(DWORD id) {
  if (!lock_ready) return;
  const Locked locked;
  for (std::size_t i = 0; i < thread_count; ++i) {
    Watched& thread = threads[i];
    if (thread.id != id || !thread.running) continue;
    thread.running = false;
    if (!thread.told) untold.fetch_sub(1);
  }
}

bool in_image(uintptr_t address) { return address >= image_start && address < image_end; }

uintptr_t start_of_this_thread() {
  void* start = nullptr;
  ULONG length = 0;
  constexpr auto kWin32StartAddress = static_cast<THREADINFOCLASS>(9);
  NtQueryInformationThread(GetCurrentThread(), kWin32StartAddress, &start, sizeof start, &length);
  return reinterpret_cast<uintptr_t>(start);
}

// The loader calls it for every thread of the process as it starts and ends.
void NTAPI thread_callback(PVOID, DWORD reason, PVOID) {
  if (reason == DLL_THREAD_ATTACH) {
    const uintptr_t start = start_of_this_thread();
    if (in_image(start)) started(GetCurrentThreadId(), start);
  } else if (reason == DLL_THREAD_DETACH) {
    ended(GetCurrentThreadId());
  }
}

// The block's CreateThread: its thread is counted from the start, also before the loader's
// callback has run in it.
HANDLE WINAPI create_thread(SECURITY_ATTRIBUTES* security, SIZE_T stack,
                            LPTHREAD_START_ROUTINE routine, void* argument, DWORD flags,
                            DWORD* id_out) {
  DWORD id = 0;
  const HANDLE thread = reinterpret_cast<decltype(&CreateThread)>(real_create_thread)(
      security, stack, routine, argument, flags, &id);
  if (thread) started(id, reinterpret_cast<uintptr_t>(routine));
  if (id_out) *id_out = id;
  return thread;
}

std::string told_text(uintptr_t start) {
  char text[160];
  if (in_image(start)) {
    std::snprintf(text, sizeof text, "started at %s+0x%lX", image_name.c_str(),
                  static_cast<unsigned long>(start - image_start));
  } else {
    std::snprintf(text, sizeof text, "started at 0x%08lX", static_cast<unsigned long>(start));
  }
  return text;
}

}  // namespace

// The loader's callbacks of this image, as mingw's run time looks for them.
extern "C" {
__attribute__((section(".CRT$XLB"), used)) PIMAGE_TLS_CALLBACK blockhost_thread_callback =
    thread_callback;
}

void ThreadWatch::watch(importer::BlockLibrary& library, const std::string& name) {
  if (!lock_ready) {
    InitializeCriticalSection(&lock);
    lock_ready = true;
  }
  const Locked locked;
  thread_count = 0;
  untold.store(0);
  const auto* base = static_cast<const uint8_t*>(library.module());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  image_start = reinterpret_cast<uintptr_t>(base);
  image_end = image_start + nt->OptionalHeader.SizeOfImage;
  image_name = name;
  void* replaced = library.replace_import("KERNEL32.dll", "CreateThread",
                                          reinterpret_cast<void*>(&create_thread));
  if (replaced) real_create_thread = replaced;
}

bool ThreadWatch::any_new() { return untold.load(std::memory_order_relaxed) > 0; }

std::vector<std::string> ThreadWatch::take_new() {
  std::vector<std::string> told;
  if (!lock_ready) return told;
  const Locked locked;
  for (std::size_t i = 0; i < thread_count; ++i) {
    Watched& thread = threads[i];
    if (!thread.running || thread.told) continue;
    thread.told = true;
    untold.fetch_sub(1);
    told.push_back(told_text(thread.start));
  }
  return told;
}

std::vector<std::string> ThreadWatch::running() {
  std::vector<std::string> all;
  if (!lock_ready) return all;
  const Locked locked;
  for (std::size_t i = 0; i < thread_count; ++i) {
    if (threads[i].running) all.push_back(told_text(threads[i].start));
  }
  return all;
}

std::vector<std::string> ThreadWatch::left_after_unload(unsigned wait_ms) {
  const ULONGLONG until = GetTickCount64() + wait_ms;
  std::vector<std::string> left = running();
  while (!left.empty() && GetTickCount64() < until) {
    Sleep(5);
    left = running();
  }
  return left;
}

}  // namespace blockhost
