#pragma once
// The outside jig support library (Jig_Shared): one function that puts a value into an INI file.
#ifdef __cplusplus
extern "C" {
#endif

// (section, key, value text, file): the value goes under its section and key of the file, in
// the form the private-profile functions read back; a second call replaces it. 1 written, 0 not.
__attribute__((visibility("default"))) int JIG_WriteInifile(const char* section, const char* key, const char* value,
                                                            const char* file);

#ifdef __cplusplus
}
#endif
