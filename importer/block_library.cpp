#include "block_library.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace importer {
namespace {

const uint8_t* image_base(void* module) { return static_cast<const uint8_t*>(module); }

const IMAGE_DATA_DIRECTORY& directory(void* module, int entry) {
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image_base(module) + dos->e_lfanew);
  return nt->OptionalHeader.DataDirectory[entry];
}

uint32_t address(const void* p) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

// Read from the file, not the mapped image: a library the loader refused has none.
std::vector<std::string> imported_dlls(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  const std::string image((std::istreambuf_iterator<char>(file)), {});
  std::vector<std::string> names;
  const auto at = [&](std::size_t offset, std::size_t size) {
    return offset <= image.size() && size <= image.size() - offset;
  };
  IMAGE_DOS_HEADER dos;
  if (!at(0, sizeof dos)) return names;
  std::memcpy(&dos, image.data(), sizeof dos);
  IMAGE_NT_HEADERS32 nt;
  if (dos.e_magic != IMAGE_DOS_SIGNATURE || dos.e_lfanew < 0 ||
      !at(static_cast<std::size_t>(dos.e_lfanew), sizeof nt)) {
    return names;
  }
  std::memcpy(&nt, image.data() + dos.e_lfanew, sizeof nt);
  if (nt.Signature != IMAGE_NT_SIGNATURE) return names;
  const std::size_t sections = static_cast<std::size_t>(dos.e_lfanew) + 4 +
                               sizeof(IMAGE_FILE_HEADER) + nt.FileHeader.SizeOfOptionalHeader;
  // A relative virtual address as a file offset, through the section that holds it.
  const auto offset_of = [&](DWORD rva, std::size_t* offset) {
    for (unsigned i = 0; i < nt.FileHeader.NumberOfSections; ++i) {
      IMAGE_SECTION_HEADER section;
      if (!at(sections + i * sizeof section, sizeof section)) return false;
      std::memcpy(&section, image.data() + sections + i * sizeof section, sizeof section);
      if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.SizeOfRawData) {
        *offset = rva - section.VirtualAddress + section.PointerToRawData;
        return true;
      }
    }
    return false;
  };
  const IMAGE_DATA_DIRECTORY imports =
      nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  std::size_t offset = 0;
  if (imports.VirtualAddress == 0 || !offset_of(imports.VirtualAddress, &offset)) return names;
  for (;; offset += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    IMAGE_IMPORT_DESCRIPTOR descriptor;
    if (!at(offset, sizeof descriptor)) break;
    std::memcpy(&descriptor, image.data() + offset, sizeof descriptor);
    std::size_t name = 0;
    if (descriptor.Name == 0 || !offset_of(descriptor.Name, &name)) break;
    const std::size_t end = image.find('\0', name);
    if (end == std::string::npos) break;
    names.push_back(image.substr(name, end - name));
  }
  return names;
}

bool is_system_dll(const std::string& dll) {
  std::string lower;
  for (const char c : dll) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (lower.rfind("api-ms-", 0) == 0 || lower.rfind("ext-ms-", 0) == 0) return true;
  if (dll.find_first_of("\\/:") != std::string::npos) return false;
  char folder[MAX_PATH];
  const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  const std::string in_system = std::string(folder) + "\\" + dll;
  const DWORD attributes = GetFileAttributesA(in_system.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> missing_dlls(const std::string& path) {
  std::vector<std::string> missing;
  for (const std::string& name : imported_dlls(path)) {
    char found[MAX_PATH];
    if (SearchPathA(nullptr, name.c_str(), nullptr, MAX_PATH, found, nullptr) == 0) {
      missing.push_back(name);
    }
  }
  return missing;
}

std::string load_error_text(const std::string& path, unsigned long error) {
  std::string reason;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      reason = "not found";
      break;
    case ERROR_MOD_NOT_FOUND:
      // The loader says the same for the library itself and for a DLL it imports.
      if (GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
        reason = "not found";
      } else {
        reason = "a DLL it imports is not found";
        std::string names;
        for (const std::string& name : missing_dlls(path)) {
          names += (names.empty() ? ": " : ", ") + name;
        }
        reason += names;
      }
      break;
    case ERROR_BAD_EXE_FORMAT:
    case ERROR_EXE_MACHINE_TYPE_MISMATCH:
    case ERROR_INVALID_EXE_SIGNATURE:
      reason = "not a 32-bit Windows DLL";
      break;
    case ERROR_ACCESS_DENIED:
      reason = "access denied";
      break;
    case ERROR_DLL_INIT_FAILED:
      reason = "its initialisation (DllMain) failed";
      break;
    case ERROR_PROC_NOT_FOUND:
      reason = "a function it imports is missing";
      break;
    default:
      break;
  }
  if (reason.empty()) {
    char text[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
    reason = text;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
      reason.pop_back();
    if (reason.empty()) reason = "Windows error " + std::to_string(error);
  }
  return "cannot load " + path + ": " + reason;
}

BlockLibrary::BlockLibrary(const std::string& path) : module_(LoadLibraryA(path.c_str())) {
  if (!module_) throw LoadError(load_error_text(path, GetLastError()));
}

BlockLibrary::~BlockLibrary() { FreeLibrary(static_cast<HMODULE>(module_)); }

const void* BlockLibrary::find(const char* name) const {
  return reinterpret_cast<const void*>(GetProcAddress(static_cast<HMODULE>(module_), name));
}

const void* BlockLibrary::require(const char* name) const {
  const void* function = find(name);
  if (!function) throw std::runtime_error(std::string("the library has no export ") + name);
  return function;
}

std::vector<ExportEntry> BlockLibrary::exports() const {
  std::vector<ExportEntry> entries;
  const IMAGE_DATA_DIRECTORY& dir = directory(module_, IMAGE_DIRECTORY_ENTRY_EXPORT);
  if (dir.Size == 0) return entries;
  const uint8_t* base = image_base(module_);
  const auto* table = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + dir.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + table->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + table->AddressOfNameOrdinals);
  for (DWORD i = 0; i < table->NumberOfNames; ++i) {
    entries.push_back({reinterpret_cast<const char*>(base + names[i]), table->Base + ordinals[i]});
  }
  return entries;
}

void* BlockLibrary::replace_import(const char* dll, const char* function, void* replacement) {
  const IMAGE_DATA_DIRECTORY& dir = directory(module_, IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (dir.Size == 0) return nullptr;
  const uint8_t* base = image_base(module_);
  for (auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
       import->Name != 0; ++import) {
    if (_stricmp(reinterpret_cast<const char*>(base + import->Name), dll) != 0) continue;
    const auto* lookup = reinterpret_cast<const IMAGE_THUNK_DATA*>(
        base + (import->OriginalFirstThunk ? import->OriginalFirstThunk : import->FirstThunk));
    auto* bound =
        reinterpret_cast<IMAGE_THUNK_DATA*>(const_cast<uint8_t*>(base) + import->FirstThunk);
    for (; lookup->u1.AddressOfData != 0; ++lookup, ++bound) {
      if (IMAGE_SNAP_BY_ORDINAL(lookup->u1.Ordinal)) continue;
      const auto* by_name =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + lookup->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(by_name->Name), function) != 0) continue;
      DWORD protection;
      VirtualProtect(&bound->u1.Function, sizeof(bound->u1.Function), PAGE_READWRITE, &protection);
      void* previous = reinterpret_cast<void*>(bound->u1.Function);
      bound->u1.Function = reinterpret_cast<uintptr_t>(replacement);
      VirtualProtect(&bound->u1.Function, sizeof(bound->u1.Function), protection, &protection);
      return previous;
    }
  }
  return nullptr;
}

namespace {

// The thunk takes any export as an address; the typed pointer says which arguments it gets.
template <typename Fn>
const void* code(Fn function) {
  return reinterpret_cast<const void*>(function);
}

}  // namespace

CallResult call_export(const void* function, const block::ExportShape& shape,
                       const ExportArguments& a, uint16_t control_word) {
  switch (shape.kind) {
    case block::ExportKind::kPinCount:
      return checked_call(function, control_word);
    case block::ExportKind::kPinName:
      return checked_call(function, control_word, a.index, address(a.name));
    case block::ExportKind::kRun:
      return checked_call(function, control_word, address(a.inputs), address(a.outputs),
                          address(a.state));
    case block::ExportKind::kRunTexts: {
      const uint32_t table = address(a.strings);
      return checked_call(function, control_word, address(a.inputs), address(a.outputs),
                          address(a.state), &table);
    }
    case block::ExportKind::kConfigure:
      return checked_call(function, control_word, address(a.state));
  }
  return {};
}

PreparedCall prepare_call(const void* function, const block::ExportShape& shape,
                          const ExportArguments& a, uint16_t control_word) {
  const uint32_t table = address(a.strings);
  switch (shape.kind) {
    case block::ExportKind::kPinCount:
      return PreparedCall(function, control_word, 0, 0, 0, nullptr, shape.stack_bytes);
    case block::ExportKind::kPinName:
      return PreparedCall(function, control_word, a.index, address(a.name), 0, nullptr,
                          shape.stack_bytes);
    case block::ExportKind::kRun:
      return PreparedCall(function, control_word, address(a.inputs), address(a.outputs),
                          address(a.state), nullptr, shape.stack_bytes);
    case block::ExportKind::kRunTexts:
      return PreparedCall(function, control_word, address(a.inputs), address(a.outputs),
                          address(a.state), &table, shape.stack_bytes);
    case block::ExportKind::kConfigure:
      return PreparedCall(function, control_word, address(a.state), 0, 0, nullptr,
                          shape.stack_bytes);
  }
  return {};
}

}  // namespace importer
