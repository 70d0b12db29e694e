// Drives the block DLLs as a host does and prints what they answer.
// Usage: blockdemo DLL_FOLDER
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "block_library.h"
#include "value_array.h"

namespace {

long double get(const std::vector<uint8_t>& array, unsigned slot) {
  return block::load_value(array.data(), slot);
}

void put(std::vector<uint8_t>& array, unsigned slot, long double value) {
  block::store_value(array.data(), slot, value);
}

std::string pin_name(const host::BlockCalls& calls, const char* name_export, uint32_t index) {
  uint8_t buffer[256] = {};
  calls.pin_name(name_export, index, buffer, host::kExtendedMaskedWord);
  return std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
}

void demo_temrix(const std::string& folder) {
  host::BlockLibrary library(folder + "\\temrix.dll");
  host::BlockCalls calls{library};
  const uint16_t word = host::kExtendedMaskedWord;
  std::vector<uint8_t> inputs(10), outputs(30), state(10);
  std::printf("temrix: %-12s -> %6s %4s %4s\n", pin_name(calls, "InputName", 0).c_str(),
              pin_name(calls, "OutputName", 0).c_str(), pin_name(calls, "OutputName", 1).c_str(),
              pin_name(calls, "OutputName", 2).c_str());
  calls.run("SimStart", inputs.data(), outputs.data(), state.data(), word);
  for (const long double hours : {1.5L, 2.75L, 25.5083333L, 0.7L, -0.01L, 9999.9999L}) {
    put(inputs, 0, hours);
    calls.run("Calculate", inputs.data(), outputs.data(), state.data(), word);
    std::printf("        %12.7Lf -> %6.0Lf %4.0Lf %4.0Lf\n", hours, get(outputs, 0), get(outputs, 1),
                get(outputs, 2));
  }
  calls.run("SimStop", inputs.data(), outputs.data(), state.data(), word);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: blockdemo DLL_FOLDER\n");
    return 2;
  }
  try {
    demo_temrix(argv[1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "blockdemo: %s\n", e.what());
    return 1;
  }
  return 0;
}
