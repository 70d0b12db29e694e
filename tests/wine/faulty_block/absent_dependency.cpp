// A DLL that faulty_missing_dependency imports, built into a folder of its own so that the
// loader does not find it beside the blocks; and, as beside_dependency.dll built beside
// them, the one faulty_non_system_import imports.
extern "C" __declspec(dllexport) int absent_value() { return 1; }
