// The memory of `blockhost run --compare` against the length of the run: the peak working
// set and the peak commit of a 1 000-row and of a 3-million-row temrix comparison, side by
// side, with their differences. A comparison streams the reference, so both peaks stay
// within a few MB of each other however long the run.
//   bench/wine_compare_memory.exe [BIN-FOLDER]
#include <windows.h>
// psapi.h needs the types of windows.h.
#include <psapi.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "performance_clock.h"

namespace {

struct Peak {
  DWORD status = 0;
  double working_set_mb = 0, commit_mb = 0, seconds = 0;
};

// Runs `command` with its output thrown away and samples the process's
// memory counters until it ends: the peaks are kept by the system, the last sample holds
// them.
Peak run_sampled(std::string command) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  const HANDLE out =
      CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = startup.hStdError = out;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  Peak peak;
  const double start = now_ns();
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &startup, &process)) {
    std::fprintf(stderr, "cannot start %s\n", command.c_str());
    CloseHandle(out);
    peak.status = 255;
    return peak;
  }
  PROCESS_MEMORY_COUNTERS counters{};
  do {
    PROCESS_MEMORY_COUNTERS now{};
    if (GetProcessMemoryInfo(process.hProcess, &now, sizeof now)) counters = now;
  } while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT);
  peak.seconds = (now_ns() - start) / 1e9;
  GetExitCodeProcess(process.hProcess, &peak.status);
  peak.working_set_mb = static_cast<double>(counters.PeakWorkingSetSize) / (1 << 20);
  peak.commit_mb = static_cast<double>(counters.PeakPagefileUsage) / (1 << 20);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  CloseHandle(out);
  return peak;
}

std::string write_scenario(const std::string& path, long long rows) {
  std::ofstream file(path);
  // Every cycle printed; the input changes now and then, so the rows differ.
  file << "[setup]\nprint-every = 1\n\n[steps]\n";
  for (long long done = 0, step = 0; done < rows; ++step) {
    const long long cycles = std::min<long long>(rows - done, 1000);
    file << cycles << " hDez=" << (step % 97) * 0.37 << "\n";
    done += cycles;
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  std::string bin = argc > 1 ? std::string(argv[1]) + "\\" : "";
  if (bin.empty()) {  // the folder of this program, where the build puts blockhost
    char path[MAX_PATH];
    const std::string program(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    bin = program.substr(0, program.find_last_of("\\/") + 1);
  }
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string blockhost = "\"" + bin + "blockhost.exe\"";
  const std::string dll = "\"" + bin + "temrix.dll\"";
  std::printf("%-34s %10s %10s %8s\n", "blockhost run --compare, temrix", "peak WS MB", "commit MB",
              "seconds");
  Peak peaks[2];
  const long long lengths[2] = {1000, 3000000};
  for (int i = 0; i < 2; ++i) {
    const std::string name = std::string(temp) + "bench-compare-" + std::to_string(lengths[i]);
    const std::string scenario = write_scenario(name + ".scenario", lengths[i]);
    const std::string reference = name + ".trace.csv";
    const Peak made = run_sampled(blockhost + " run --csv -o \"" + reference + "\" " + dll + " \"" +
                                  scenario + "\"");
    peaks[i] = run_sampled(blockhost + " run --compare \"" + reference + "\" " + dll + " \"" +
                           scenario + "\"");
    if (made.status != 0 || peaks[i].status != 0) {
      std::fprintf(stderr, "the %lld-row run ended with %lu, its comparison with %lu\n", lengths[i],
                   made.status, peaks[i].status);
    }
    std::printf("%-34s %10.1f %10.1f %8.1f\n", (std::to_string(lengths[i]) + " rows").c_str(),
                peaks[i].working_set_mb, peaks[i].commit_mb, peaks[i].seconds);
    DeleteFileA(scenario.c_str());
    DeleteFileA(reference.c_str());
  }
  std::printf("%-34s %+10.1f %+10.1f\n", "3 million rows - 1000 rows",
              peaks[1].working_set_mb - peaks[0].working_set_mb,
              peaks[1].commit_mb - peaks[0].commit_mb);
  return 0;
}
