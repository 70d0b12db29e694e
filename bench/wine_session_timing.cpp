// Times what hosting the block in a process of its own costs blockhost's commands, each
// next to the same command in blockhost's own process (--in-process), in interleaved rounds
// under the Windows loader:
//   check of kelvaro and of temrix, wall time (aim: at most 1.5 times --in-process);
//   fuzz's calls per second, kelvaro and temrix, a long fuzz less a short one (aim: at
//     least 0.9 times --in-process);
//   fuzz of 8 libraries (copies of temrix) against one (aim: at most 8 times).
//   bench/wine_session_timing.exe [BIN-FOLDER]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "timed_command.h"

namespace {

constexpr int kRounds = 7;

std::string bin_folder(int argc, char** argv) {
  if (argc > 1) return std::string(argv[1]) + "\\";
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder = path;
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double best_of(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

// A row's figures: best and median of the rounds, of each side and of their ratio taken
// round by round.
struct Paired {
  std::vector<double> a, b, ratio;
  void add(double a_value, double b_value, double ratio_value) {
    a.push_back(a_value);
    b.push_back(b_value);
    ratio.push_back(ratio_value);
  }
};

void print_paired(const char* name, const Paired& p, const char* unit, double scale,
                  const char* aim) {
  std::printf("%-40s %10.1f %10.1f %10.1f %10.1f %s\n", name, best_of(p.a) * scale,
              median_of(p.a) * scale, best_of(p.b) * scale, median_of(p.b) * scale, unit);
  std::printf("%-40s best %.2f  median %.2f  (%s)\n", "", best_of(p.ratio), median_of(p.ratio),
              aim);
}

std::string quoted(const std::string& path) { return "\"" + path + "\""; }

void time_checks(const std::string& bin) {
  std::printf("%-40s %10s %10s %10s %10s\n", "check, wall ms", "best", "median", "in-process",
              "median");
  for (const char* dll : {"kelvaro.dll", "temrix.dll"}) {
    Paired p;
    const std::string command = quoted(bin + "blockhost.exe") + " check ";
    for (int round = 0; round < kRounds; ++round) {
      const double child = timed_command_ns(command + quoted(bin + dll));
      const double here = timed_command_ns(command + "--in-process " + quoted(bin + dll));
      p.add(child, here, child / here);
    }
    print_paired((std::string("check ") + dll).c_str(), p, "ms", 1e-6,
                 "in a process of its own / --in-process: at most 1.5");
  }
}

double fuzz_ns(const std::string& bin, const std::string& libraries, long long calls,
               const std::string& options) {
  return timed_command_ns(quoted(bin + "blockhost.exe") + " fuzz " + options + "--calls " +
                          std::to_string(calls) + " " + libraries);
}

void time_fuzz(const std::string& bin) {
  std::printf("\n%-40s %10s %10s %10s %10s\n", "fuzz, calls per second", "best", "median",
              "in-process", "median");
  constexpr long long kShortCalls = 200;
  constexpr int kWords = 3;
  for (const auto& [dll, long_calls] :
       {std::pair{"temrix.dll", 60200LL}, std::pair{"kelvaro.dll", 4200LL}}) {
    Paired p;
    const std::string library = quoted(bin + dll);
    for (int round = 0; round < kRounds; ++round) {
      double per_call[2];
      for (int here = 0; here < 2; ++here) {
        const std::string options = here ? "--in-process " : "";
        per_call[here] = (fuzz_ns(bin, library, long_calls, options) -
                          fuzz_ns(bin, library, kShortCalls, options)) /
                         static_cast<double>(kWords * (long_calls - kShortCalls));
      }
      // Calls per second: the child's over blockhost's own.
      p.add(1e9 / per_call[0], 1e9 / per_call[1], per_call[1] / per_call[0]);
    }
    // Best is the most calls per second: the figures are printed as rates.
    Paired shown = p;
    for (std::vector<double>* side : {&shown.a, &shown.b}) {
      for (double& rate : *side) rate = -rate;
    }
    std::printf("%-40s %10.0f %10.0f %10.0f %10.0f calls/s\n", (std::string("fuzz ") + dll).c_str(),
                -best_of(shown.a), -median_of(shown.a), -best_of(shown.b), -median_of(shown.b));
    std::printf("%-40s best %.2f  median %.2f  (%s)\n", "",
                *std::max_element(p.ratio.begin(), p.ratio.end()), median_of(p.ratio),
                "in a process of its own / --in-process: at least 0.9");
  }
}

void time_libraries(const std::string& bin) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string eight;
  std::vector<std::string> copies;
  for (int i = 0; i < 8; ++i) {
    const std::string copy = std::string(temp) + "bench-library-" + std::to_string(i) + ".dll";
    CopyFileA((bin + "temrix.dll").c_str(), copy.c_str(), FALSE);
    copies.push_back(copy);
    eight += (i ? " " : "") + quoted(copy);
  }
  Paired p;
  for (int round = 0; round < kRounds; ++round) {
    const double all = fuzz_ns(bin, eight, 1000, "");
    const double one = fuzz_ns(bin, quoted(copies[0]), 1000, "");
    p.add(all, one, all / one);
  }
  std::printf("\n%-40s %10s %10s %10s %10s\n", "fuzz --calls 1000, wall ms", "best", "median",
              "one", "median");
  print_paired("fuzz of 8 libraries", p, "ms", 1e-6, "8 libraries / one: at most 8");
  for (const std::string& copy : copies) DeleteFileA(copy.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bin = bin_folder(argc, argv);
  if (GetFileAttributesA((bin + "blockhost.exe").c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "no blockhost.exe in %s\n", bin.c_str());
    return 1;
  }
  time_checks(bin);
  time_fuzz(bin);
  time_libraries(bin);
  return 0;
}
