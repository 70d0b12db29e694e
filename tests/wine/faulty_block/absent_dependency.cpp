// A DLL that faulty_missing_dependency imports, built into a folder of its own so that the
// loader does not find it beside the blocks.
extern "C" __declspec(dllexport) int absent_value() { return 1; }
