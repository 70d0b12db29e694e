// Times blockhost fuzz under the Windows loader: the exploring fuzz (held inputs, kept runs)
// against the uniform one (--uniform, every input drawn anew each cycle) on temrix and
// kelvaro, in interleaved rounds, as calls per second and their ratio (aimed at 1.5 or
// less: exploring must not cost much more per call). Then the planted faults of the
// state_*.dll test blocks: the calls to the first finding with the default calls, exploring
// and uniform, and for the locked sequence with a seed scenario.
//   bench/wine_fuzz_timing.exe [BIN-FOLDER]
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "timed_command.h"

namespace {

constexpr long long kShortCalls = 200;
constexpr int kWords = 3;  // fuzz calls that many per control word

std::string bin_folder(int argc, char** argv) {
  if (argc > 1) return std::string(argv[1]) + "\\";
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder = path;
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

double fuzz_ns(const std::string& bin, const std::string& dll, long long calls,
               const std::string& options) {
  return timed_command_ns("\"" + bin + "blockhost.exe\" fuzz " + options + "--calls " +
                          std::to_string(calls) + " \"" + bin + dll + "\"");
}

double median_of(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// ns per fuzz call: a long fuzz less a short one, so that starting the processes and
// loading the library drop out.
double per_call_ns(const std::string& bin, const std::string& dll, long long long_calls,
                   const std::string& options) {
  return (fuzz_ns(bin, dll, long_calls, options) - fuzz_ns(bin, dll, kShortCalls, options)) /
         static_cast<double>(kWords * (long_calls - kShortCalls));
}

void time_calls(const std::string& bin) {
  std::printf("%-34s %14s %14s\n", "fuzz (5 rounds, interleaved)", "best calls/s",
              "median calls/s");
  // Long enough that the calls outweigh the processes' start: temrix's cycle is short,
  // kelvaro's saves a file now and then.
  for (const auto& [dll, long_calls] :
       {std::pair{"temrix.dll", 60200LL}, std::pair{"kelvaro.dll", 4200LL}}) {
    std::vector<double> uniform, explore, ratios;
    for (int round = 0; round < 5; ++round) {
      const double u = per_call_ns(bin, dll, long_calls, "--uniform ");
      const double e = per_call_ns(bin, dll, long_calls, "");
      uniform.push_back(u);
      explore.push_back(e);
      ratios.push_back(e / u);
    }
    for (const auto& [name, figures] :
         {std::pair{"--uniform", &uniform}, std::pair{"exploring", &explore}}) {
      std::printf("%-34s %14.0f %14.0f\n", (std::string(dll) + " " + name).c_str(),
                  1e9 / *std::min_element(figures->begin(), figures->end()),
                  1e9 / median_of(*figures));
    }
    std::printf("%-34s best %.2fx, median %.2fx (aim: 1.5x or less)\n",
                (std::string(dll) + " exploring / uniform").c_str(),
                *std::min_element(ratios.begin(), ratios.end()), median_of(ratios));
  }
}

// The call of the first finding in a fuzz's output; 0 without one.
long long first_finding(const std::string& output) {
  const std::size_t at = output.find("finding at call ");
  return at == std::string::npos ? 0 : std::stoll(output.substr(at + 16));
}

std::string first_finding_text(const std::string& bin, const std::string& dll,
                               const std::string& options) {
  std::string output;
  timed_command_ns(
      "\"" + bin + "blockhost.exe\" fuzz --seed 1 " + options + "\"" + bin + dll + "\"", &output);
  const long long call = first_finding(output);
  return call ? std::to_string(call) : "none";
}

void planted_faults(const std::string& bin) {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  const std::string seed = std::string(temp) + "bench-lock.scenario";
  std::ofstream(seed) << "[steps]\n1 x=0 k=0.5 en=0 /RST=5\n3 x=7\n1 x=3\n4 x=0\n";
  std::printf("\nplanted faults: the call of the first finding in 3000 calls (seed 1)\n");
  std::printf("%-40s %12s %12s %14s\n", "block", "exploring", "--uniform", "seed scenario");
  for (const char* dll :
       {"state_ring_past_the_state.dll", "state_nan_after_50.dll", "state_text_past_its_buffer.dll",
        "state_control_word_on_second_reset.dll", "state_lock.dll"}) {
    const bool seeded = std::string(dll) == "state_lock.dll";
    std::printf(
        "%-40s %12s %12s %14s\n", dll, first_finding_text(bin, dll, "").c_str(),
        first_finding_text(bin, dll, "--uniform ").c_str(),
        seeded ? first_finding_text(bin, dll, "--seed-scenario \"" + seed + "\" ").c_str() : "-");
  }
  DeleteFileA(seed.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string bin = bin_folder(argc, argv);
  if (GetFileAttributesA((bin + "blockhost.exe").c_str()) == INVALID_FILE_ATTRIBUTES) {
    std::fprintf(stderr, "no blockhost.exe in %s\n", bin.c_str());
    return 1;
  }
  time_calls(bin);
  if (GetFileAttributesA((bin + "state_lock.dll").c_str()) != INVALID_FILE_ATTRIBUTES)
    planted_faults(bin);
  return 0;
}
