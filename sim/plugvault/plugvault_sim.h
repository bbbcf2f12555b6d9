#ifndef ZEPH_SIM_PLUGVAULT_SIM_H
#define ZEPH_SIM_PLUGVAULT_SIM_H
/* What the stand-in plug-in manager records of each call, and the entry points tests read it
 * through (in the same process, by loading the same file). */
#include <stdint.h>

#include "camera/recorder/plugin_api.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    PLUGVAULT_CONFIG = 0,
    PLUGVAULT_SET = 1,
    PLUGVAULT_GET = 2,
    PLUGVAULT_HOOK = 3,
    PLUGVAULT_INIT = 4,
    PLUGVAULT_EXIT = 5
};

typedef struct tagPLUGVAULT_CALL {
    int32_t entry;           /* PLUGVAULT_* */
    PLUGIN_ARG args[4];
    int32_t hasImage;        /* a hook with an image record: the copy and checksum below are set */
    PLUGIN_IMAGE image;
    uint64_t pixelChecksum;  /* FNV-1a over stride x height bytes at image.pixels */
} PLUGVAULT_CALL;

/* Calls recorded so far (the first 4096 are kept). */
int32_t PlugvaultSimCallCount(void);
/* Copies call `index`; 0 when there is none. */
int32_t PlugvaultSimGetCall(int32_t index, PLUGVAULT_CALL* out);
void PlugvaultSimReset(void);

typedef int32_t (*PLUGVAULT_SIM_COUNT)(void);
typedef int32_t (*PLUGVAULT_SIM_GET)(int32_t, PLUGVAULT_CALL*);
typedef void (*PLUGVAULT_SIM_RESET)(void);

#ifdef __cplusplus
}
#endif

#endif
