// The controller's string table: every report text, English (1033) and Japanese (1041), UTF-8.
// A Japanese entry left null falls back to the English text.
#include "controller/support/string_table.h"

namespace controller {

// Each row holds the id, the English text and the Japanese text. All Japanese entries are null at
// present, so by the rule above both languages show English. The restart text is written as
// adjacent literals that the compiler joins; a comma between them would shift the second piece
// into the Japanese column. That text also contains a line break, which goes into the log as it
// is, so its report takes two lines there.
const StringTableEntry kControllerStrings[] = {
    {IDS_CAMERA_CREATE_FAILED, "Failed to create the camera object.", nullptr},
    {IDS_SHARED_MEMORY_WRITE_FAILED, "Failed to write data to the shared memory.", nullptr},
    {IDS_SHARED_MEMORY_CREATE_FAILED, "Failed to create the shared memory.", nullptr},
    {IDS_SHARED_MEMORY_READ_FAILED, "Failed to read data from the shared memory.", nullptr},
    {IDS_CAMERA_ERROR_RESTART,
     "Error received from the camera. Please shut down the computer,\nincluding the power supply. Then turn the "
     "computer ON.",
     nullptr},
    {IDS_START_UP_BANNER, "----- Start Up ! -------------------------------------------", nullptr},
    {IDS_SHARED_MEMORY_CREATED, "Zeph Controller created shared memory.", nullptr},
    {IDS_CALLER_IS_TWAIN, "The caller is TWAIN host.", nullptr},
    {IDS_CALLER_IS_MANAGER, "The caller is Zeph Manager.", nullptr},
    {IDS_MANAGER_START_FAILED, "Zeph Manager could not be started.", nullptr},
    {IDS_16BIT_IMAGE_FAILED, "Unable to create the 16bits/channel image.", nullptr},
    {IDS_REGISTRY_WRITE_FAILED, "Unable to write data to registry.", nullptr},
    {IDS_MOVIE_IN_TWAIN, "Movie can not be made in TWAIN-I/F", nullptr},
    {IDS_MANAGER_ACK_TIMEOUT, "Time-out error occurred while waiting for the response from Zeph Manager.", nullptr},
    {IDS_MANAGER_NO_START_ACK, "The Zeph Manager made no response to execute message.", nullptr},
    {IDS_MANAGER_FILE_FAILED, "Zeph Manager failed to create a file.", nullptr},
    {IDS_16BIT_GREY_IMAGE_FAILED, "Unable to create 16bit/channel image", nullptr},
    {IDS_START_MANAGER_FIRST, "Please start Zeph Manager application first.", nullptr},
    {IDS_REGISTRY_READ_FAILED, "Unable to read data from Registry.", nullptr},
};

// Computed from the array itself, so adding or removing a row needs no second edit. It has to
// stand where the full array is visible, because sizeof needs its length.
const size_t kControllerStringCount = sizeof kControllerStrings / sizeof kControllerStrings[0];

}  // namespace controller
