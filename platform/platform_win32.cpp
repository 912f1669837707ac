// The Win32 half of the platform layer.
#ifdef _WIN32
#error "The Win32 side of the platform layer is not written yet."
#endif
