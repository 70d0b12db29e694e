#include "check_process.h"

#include <windows.h>

#include <cstdint>
#include <stdexcept>

#include "child_process.h"
#include "exit_status.h"

namespace blockhost {

CheckProcessRun run_check_process(const std::vector<std::string>& args, double limit_seconds) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  OwnedHandle read_end, write_end;
  if (!CreatePipe(read_end.put(), write_end.put(), &inherit, 1 << 20))
    throw std::runtime_error("cannot make a pipe for a check process");
  SetHandleInformation(read_end.get(), HANDLE_FLAG_INHERIT, 0);

  // The records come through a pipe of their own, named by its handle: what the block
  // prints on stdout goes to blockhost's stderr, where it is seen and cannot be taken for
  // a record.
  std::vector<std::string> child_args = args;
  child_args.push_back("--records");
  child_args.push_back(handle_text(write_end.get()));
  const ChildProcess child(child_args);
  write_end.close();  // the pipe ends when the process does

  // Read what is there while the process runs, so that a full pipe never stops it; no
  // blocking read, so that a process the block started and that keeps the pipe open
  // cannot hold blockhost.
  CheckProcessRun run;
  const auto drain = [&] {
    const std::size_t before = run.output.size();
    DWORD available = 0;
    while (PeekNamedPipe(read_end.get(), nullptr, 0, nullptr, &available, nullptr) &&
           available > 0) {
      char buffer[4096];
      DWORD got = 0;
      if (!ReadFile(read_end.get(), buffer, available < sizeof buffer ? available : sizeof buffer,
                    &got, nullptr) ||
          got == 0)
        break;
      run.output.append(buffer, got);
    }
    return run.output.size() != before;
  };
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit_seconds * 1000);
  for (;;) {
    const bool read = drain();
    if (child.wait(read ? 0 : 10)) break;
    if (GetTickCount64() > deadline) {
      child.terminate(exit_code(ExitStatus::kFailed));
      run.ended = "no end within " + std::to_string(static_cast<long long>(limit_seconds)) + " s";
      break;
    }
  }
  drain();
  if (run.ended.empty()) run.ended = child.ended_text();
  return run;
}

}  // namespace blockhost
