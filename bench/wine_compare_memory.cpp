// The memory of `blockhost run --compare` against the length of the run: the peak working
// set and the peak commit of a 1 000-row and of a 3-million-row temrix comparison, side by
// side, with their differences. A comparison streams the reference, so both peaks stay
// within a few MB of each other however long the run. Then the memory of a run of the
// largest scenario blockhost reads (16 MiB) against one of a few lines, in blockhost's
// process and in the block's together, held against three times the scenario's size.
//   bench/wine_compare_memory.exe [BIN-FOLDER]
#include <windows.h>
// psapi.h needs the types of windows.h.
#include <psapi.h>

// tlhelp32.h too.
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "performance_clock.h"

namespace {

struct Peak {
  DWORD status = 0;
  double working_set_mb = 0, commit_mb = 0, seconds = 0;
  // The same of the processes it started (the block's process), summed.
  double children_working_set_mb = 0, children_commit_mb = 0;
};

// The processes whose parent is `parent`.
std::vector<DWORD> children_of(DWORD parent) {
  std::vector<DWORD> children;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return children;
  PROCESSENTRY32 entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry)) {
    if (entry.th32ParentProcessID == parent) children.push_back(entry.th32ProcessID);
  }
  CloseHandle(snapshot);
  return children;
}

struct Sampled {
  DWORD id;
  HANDLE process;
  PROCESS_MEMORY_COUNTERS counters;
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
  std::vector<Sampled> children;
  do {
    PROCESS_MEMORY_COUNTERS now{};
    if (GetProcessMemoryInfo(process.hProcess, &now, sizeof now)) counters = now;
    for (const DWORD id : children_of(process.dwProcessId)) {
      bool known = false;
      for (const Sampled& child : children) known |= child.id == id;
      if (known) continue;
      const HANDLE opened = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
      if (opened) children.push_back({id, opened, {}});
    }
    for (Sampled& child : children) {
      PROCESS_MEMORY_COUNTERS read{};
      // An ended process reads as zeros: the largest reading is kept.
      if (!GetProcessMemoryInfo(child.process, &read, sizeof read)) continue;
      child.counters.PeakWorkingSetSize =
          std::max(child.counters.PeakWorkingSetSize, read.PeakWorkingSetSize);
      child.counters.PeakPagefileUsage =
          std::max(child.counters.PeakPagefileUsage, read.PeakPagefileUsage);
    }
  } while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT);
  peak.seconds = (now_ns() - start) / 1e9;
  GetExitCodeProcess(process.hProcess, &peak.status);
  peak.working_set_mb = static_cast<double>(counters.PeakWorkingSetSize) / (1 << 20);
  peak.commit_mb = static_cast<double>(counters.PeakPagefileUsage) / (1 << 20);
  for (const Sampled& child : children) {
    peak.children_working_set_mb +=
        static_cast<double>(child.counters.PeakWorkingSetSize) / (1 << 20);
    peak.children_commit_mb += static_cast<double>(child.counters.PeakPagefileUsage) / (1 << 20);
    CloseHandle(child.process);
  }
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

  // The largest scenario: lines of one step each, a few rows printed.
  const std::string large = std::string(temp) + "bench-large.scenario";
  const std::string small = std::string(temp) + "bench-small.scenario";
  double large_mb = 0;
  {
    std::ofstream file(large, std::ios::binary);
    const std::string head = "[setup]\nprint-every = 1000000\n[steps]\n";
    file << head;
    std::size_t size = head.size();
    for (long long step = 0; size + 40 < (16u << 20); ++step) {
      const std::string line = "1 hDez=" + std::to_string(step % 9973) + ".25\n";
      file << line;
      size += line.size();
    }
    large_mb = static_cast<double>(size) / (1 << 20);
    std::ofstream(small, std::ios::binary) << head << "3 hDez=1.25\n";
  }
  std::printf("\n%-34s %10s %10s %10s %10s\n", "blockhost run, temrix", "own WS MB", "own commit",
              "block WS", "block commit");
  Peak runs[2];
  const std::string* scenarios[2] = {&small, &large};
  const char* names[2] = {"a scenario of 2 lines", "a scenario of 16 MiB"};
  for (int i = 0; i < 2; ++i) {
    runs[i] = run_sampled(blockhost + " run " + dll + " \"" + *scenarios[i] + "\"");
    if (runs[i].status != 0) std::fprintf(stderr, "%s: exit %lu\n", names[i], runs[i].status);
    std::printf("%-34s %10.1f %10.1f %10.1f %10.1f\n", names[i], runs[i].working_set_mb,
                runs[i].commit_mb, runs[i].children_working_set_mb, runs[i].children_commit_mb);
  }
  const double grown = runs[1].working_set_mb + runs[1].children_working_set_mb -
                       runs[0].working_set_mb - runs[0].children_working_set_mb;
  std::printf(
      "%-34s %10.1f MB of working set, %.2f times the scenario's %.1f MiB "
      "(aim: about 3 or less)\n",
      "16 MiB less 2 lines, both processes", grown, grown / large_mb, large_mb);
  DeleteFileA(large.c_str());
  DeleteFileA(small.c_str());
  return 0;
}
