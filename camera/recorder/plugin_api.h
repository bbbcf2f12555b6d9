#ifndef ZEPH_CAMERA_PLUGIN_API_H
#define ZEPH_CAMERA_PLUGIN_API_H
/* The interface of the plug-in manager library (Plugvault) as the camera library and the
 * controller bind it: six entry points of four pointer-sized arguments each, and the image record
 * passed to "PluginHook". The record lives only for the duration of the call. */
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Arguments carry numbers, window handles and record addresses alike, so they are pointer-sized. */
typedef intptr_t PLUGIN_ARG;
typedef int32_t (*PLUGIN_ENTRY)(PLUGIN_ARG, PLUGIN_ARG, PLUGIN_ARG, PLUGIN_ARG);

typedef struct tagPLUGIN_IMAGE {
    void* pixels;            /* first byte of the top row */
    int32_t width;
    int32_t height;
    int32_t channels;
    int32_t bytesPerChannel;
    int32_t stride;          /* bytes from one row to the next */
    int32_t bitsPerSample;   /* significant bits of each sample */
} PLUGIN_IMAGE;

/* First argument of "PluginHook". */
enum {
    PLUGIN_HOOK_LIVE = 1,
    PLUGIN_HOOK_STILL = 2
};

#ifdef __cplusplus
}
static_assert(offsetof(PLUGIN_IMAGE, width) == sizeof(void*), "pixel address first, pointer-sized");
static_assert(offsetof(PLUGIN_IMAGE, bitsPerSample) == sizeof(void*) + 20, "six 32-bit fields follow");
#endif

#endif
