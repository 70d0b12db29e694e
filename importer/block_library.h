// A block library loaded with LoadLibraryA: exports by name, the export table, and import
// replacement so that a test or a host can supply the block's clock or message window.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "block_abi.h"
#include "block_exports.h"
#include "checked_call.h"
#include "host_words.h"

namespace importer {

struct ExportEntry {
  std::string name;
  uint32_t ordinal;
};

// A library the loader refuses.
struct LoadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// "cannot load PATH: " and the loader's reason for `error` (GetLastError after
// LoadLibraryA) in words: not found, not a 32-bit Windows DLL, a DLL it imports is not
// found (naming the ones the search path does not hold), ...
std::string load_error_text(const std::string& path, unsigned long error);

// The DLLs the library at `path` imports, read from its file's import directory in file
// order; empty when the file is no PE image.
std::vector<std::string> imported_dlls(const std::string& path);

// The DLLs the library at `path` imports that the loader's search path does not hold.
std::vector<std::string> missing_dlls(const std::string& path);

// Whether `dll` (a name as an import table has it) is one of the system's: an API set
// name (api-ms-..., ext-ms-...) or a file in the system folder. Anything else must ship
// beside the block, and a block linked statically needs none.
bool is_system_dll(const std::string& dll);

class BlockLibrary {
 public:
  // Loads `path`; throws LoadError with load_error_text when the loader fails.
  explicit BlockLibrary(const std::string& path);
  ~BlockLibrary();
  BlockLibrary(const BlockLibrary&) = delete;
  BlockLibrary& operator=(const BlockLibrary&) = delete;

  // The export's address, or nullptr when the library has no export of that name.
  const void* find(const char* name) const;
  // The export's address; throws std::runtime_error naming the missing export.
  const void* require(const char* name) const;
  // The same, typed as the export's function type of block_abi.h (BlockRunFn, ...).
  template <typename Fn>
  Fn require_as(const char* name) const {
    return reinterpret_cast<Fn>(const_cast<void*>(require(name)));
  }

  // Named exports with their ordinals, from the library's export directory.
  std::vector<ExportEntry> exports() const;

  // Replaces the library's import `function` of `dll` (case-insensitive) by `replacement`.
  // Returns the previous address, or nullptr when the library does not import it.
  void* replace_import(const char* dll, const char* function, void* replacement);

  void* module() const { return module_; }

 private:
  void* module_;
};

// What an export call is passed; each kind of export takes its own fields.
struct ExportArguments {
  const uint8_t* inputs = nullptr;
  uint8_t* outputs = nullptr;
  uint8_t* state = nullptr;
  char** strings = nullptr;  // CalculateEx's text slots
  uint32_t index = 0;        // a pin index, passed in EAX as given
  uint8_t* name = nullptr;   // a pin name buffer
};

// Calls `function`, the export `shape` describes, through the checking thunk under
// `control_word`, with the arguments of its kind in the contract's registers and stack.
CallResult call_export(const void* function, const block::ExportShape& shape,
                       const ExportArguments& arguments, uint16_t control_word);

// The same call prepared to be made again and again (a run's cycle): the arguments are
// taken as they are now.
PreparedCall prepare_call(const void* function, const block::ExportShape& shape,
                          const ExportArguments& arguments, uint16_t control_word);

// The host's control words, under the importer's name too.
using block::kDoubleMaskedWord;
using block::kExtendedMaskedWord;
using block::kExtendedTrappingWord;
using block::kExtendedUnmaskedWord;
using block::read_back;

}  // namespace importer
