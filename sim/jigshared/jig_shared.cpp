/*
 * Exposes the private-profile writer to C callers, refusing null arguments and an empty file name
 * with 0.
 */
#include "sim/jigshared/jig_shared.h"

#include "platform/profile.h"

extern "C" int JIG_WriteInifile(const char* section, const char* key, const char* value, const char* file) {
    if (!section || !key || !value || !file || !*file) return 0;
    return platform::writePrivateProfileString(section, key, value, file) ? 1 : 0;
}
