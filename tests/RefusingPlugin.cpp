// A plug-in library whose entry point refuses every host: for the host's error paths.
extern "C" __attribute__((visibility("default"))) void* main_entry(void*) __asm__("main");
extern "C" void* main_entry(void*) { return nullptr; }
