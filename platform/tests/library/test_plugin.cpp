// A plug-in module without the "lib" prefix, found for "PlatformTestPlugin.dll".
extern "C" __attribute__((visibility("default"))) int platform_test_plugin_id() { return 815; }
