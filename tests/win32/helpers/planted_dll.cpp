// A DLL that stands beside the test program the way a planted DLL would
// stand beside an executable in a Downloads folder. It does nothing; only
// whether it can be loaded by name matters.

extern "C" __declspec(dllexport) int QxPlantedDllMarker() { return 1; }
