// Every entry point of the stand-in plug-in that does nothing but tell that it was reached (77).
// Weak, so that fake_plugin.cpp's own versions take their place.
#include <cstdint>

#if FAKE_OBJECT_TYPE == 11
#define yulFreeCommand fake_absent_yulFreeCommand          // the upright stand-in lacks an optional entry
#elif FAKE_OBJECT_TYPE == 14
#define yulGetMSLastError fake_absent_yulGetMSLastError    // the control box lacks a required one
#endif

#define FAKE_PARAMS_1 void*
#define FAKE_PARAMS_2 FAKE_PARAMS_1, intptr_t
#define FAKE_PARAMS_3 FAKE_PARAMS_2, intptr_t
#define FAKE_PARAMS_4 FAKE_PARAMS_3, intptr_t
#define FAKE_PARAMS_5 FAKE_PARAMS_4, intptr_t
#define FAKE_PARAMS_6 FAKE_PARAMS_5, intptr_t
#define FAKE_PARAMS_7 FAKE_PARAMS_6, intptr_t

#define YUL_ENTRY(name, words, route, required) \
    extern "C" __attribute__((weak, visibility("default"))) int32_t name(FAKE_PARAMS_##words) { return 77; }
#include "microscope/front/yul_entries.inc"
#undef YUL_ENTRY
