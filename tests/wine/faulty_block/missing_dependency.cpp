// A library that imports a DLL the loader cannot find (absent_dependency.dll, which lies
// in a folder of its own), as a block linked without -static needs libgcc_s_dw2-1.dll.
extern "C" __declspec(dllimport) int absent_value();
extern "C" __declspec(dllexport) int uses_absent_value() { return absent_value(); }
