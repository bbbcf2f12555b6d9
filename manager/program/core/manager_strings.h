#pragma once
// The image manager's texts by id, English (1033) and Japanese (1041), UTF-8. Ids that the
// texts have in the system's string table keep them; the others are numbered from 63000.
#include <cstdint>
#include <string>

namespace manager::app {

enum ManagerStringId : uint32_t {
    IDS_OUT_OF_MEMORY = 61452,
    IDS_FILE_TYPE_SUFFIX = 61466,
    IDS_READ_ONLY = 61473,
    IDS_WRITE_PROTECTED = 61474,
    IDS_UNABLE_TO_SAVE = 61448,
    IDS_TOOLBAR_TITLE = 61479,
    IDS_FOLDER_BAR_TITLE = 61480,
    IDS_THUMBNAIL_BAR_TITLE = 61481,
    IDS_PAGE_EDIT_FONT = 61484,
    IDS_PAGE_FILE_SHORT = 61487,
    IDS_ILLEGAL_NAME_CHARACTERS = 61488,
    IDS_RESIZE_PIXEL_RANGE = 61492,
    IDS_RESIZE_PERCENT_RANGE = 61493,
    IDS_VIRTUAL_MEMORY_SHORT = 61501,
    IDS_PRECAPTURE_IMAGE = 61502,
    IDS_THUMBNAIL_LIMIT = 61503,
    IDS_METHOD_NEAREST = 61820,
    IDS_METHOD_BILINEAR = 61821,
    IDS_METHOD_BICUBIC = 61822,
    IDS_FORMAT_BMP = 61840,       // to 61844: the automatic-save format list
    IDS_EXTENSION_BMP = 61850,    // to 61854: their extensions
    IDS_FILTER_BMP = 61900,       // to 61906: the Open dialog's filter entries
    IDS_FILTER_EXIF_JPEG = 61908,
    IDS_QUALITY_HIGH = 61910,     // to 61912
    IDS_COLOUR_GREY = 61920,
    IDS_COLOUR_INDEX = 61921,
    IDS_COLOUR_RGB = 61922,
    IDS_MONTH_JAN = 62201,        // to 62212
    IDS_DATE_NONE = 62220,        // to 62236: the date formats

    IDS_SHARED_MEMORY_UNUSABLE = 63000,
    IDS_EVENT_FAILED,
    IDS_THREAD_FAILED,
    IDS_CONTROLLER_START_FAILED,
    IDS_FORMAT_NOT_SUPPORTED,
    IDS_SAVE_CHANGES,
    IDS_IMPRINT_QUESTION,
    IDS_SELECT_FOLDER,
    IDS_EXISTING_FOLDER,
    IDS_PATH_TOO_LONG,
    IDS_FOLDER_CREATED,
    IDS_TWAIN_START_FAILED,
    IDS_TWAIN_CONTROLLER_RUNNING,
    IDS_HELP_NOT_FOUND,
    IDS_REMOVE_CLIPBOARD,
    IDS_PICT_RESOLUTION,
    IDS_APPLICATION_TITLE,
    IDS_NO_SHOW_AGAIN,
    IDS_CAMERA_ITEM_DEFAULT,
};

inline constexpr uint16_t kLanguageEnglish = 1033;
inline constexpr uint16_t kLanguageJapanese = 1041;

// The language chosen at start-up (English until set).
void SetManagerLanguage(uint16_t language);
uint16_t ManagerLanguage();

// The text of `id` in the current language; empty for an unknown id. Japanese entries not yet
// translated fall back to English.
std::string LoadManagerString(uint32_t id);

// "%1" (and "%2") replaced by the given texts.
std::string FormatManagerString(uint32_t id, const std::string& first, const std::string& second = {});

}  // namespace manager::app
