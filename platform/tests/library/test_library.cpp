// A small shared library that the platform tests load by name and read the version record of.
extern "C" __attribute__((visibility("default"))) int platform_test_library_id() { return 4711; }
