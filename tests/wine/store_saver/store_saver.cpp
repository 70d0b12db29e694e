// A host that saves one kelvaro store over and over until it is killed, for the crash test.
//   store_saver.exe KELVARO.DLL STORE READY-EVENT
// It loads the store, then saves the counts n, n, n for n = 1, 2, ... (all three keys the
// same, so a part-written store shows), and sets the named event after the first save.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "block_abi.h"
#include "block_library.h"
#include "value_array.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: store_saver KELVARO.DLL STORE READY-EVENT\n");
    return 2;
  }
  const host::BlockLibrary library(argv[1]);
  const host::BlockCalls calls{library};
  constexpr uint16_t word = host::kExtendedMaskedWord;
  std::vector<uint8_t> inputs(5 * BLOCK_VALUE_SIZE), outputs(5 * BLOCK_VALUE_SIZE),
      state(101 * BLOCK_VALUE_SIZE);
  block::store_value(state.data(), 100, 7);  // the instance number
  char total[16], section[16];
  char* strings[5] = {nullptr, argv[2], nullptr, total, section};
  if (calls.run("SimStart", inputs.data(), outputs.data(), state.data(), word).raised) return 3;
  for (int cycle = 0; cycle < 3; ++cycle) {  // the third one loads the store
    if (calls.calculate_ex(inputs.data(), outputs.data(), state.data(), strings, word).raised) {
      return 3;
    }
  }
  const HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
  for (unsigned n = 1;; ++n) {
    for (const unsigned slot : {0u, 1u, 5u}) block::store_value(state.data(), slot, n);
    if (calls.run("SimStop", inputs.data(), outputs.data(), state.data(), word).raised) return 4;
    if (n == 1) SetEvent(ready);
  }
}
