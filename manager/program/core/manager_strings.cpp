// The image manager's string table. A Japanese entry left null falls back to the English text.
#include "manager/program/core/manager_strings.h"

#include <atomic>

namespace manager::app {
namespace {

// One text in both languages, tied to its id. The pointers refer to string literals, which live as
// long as the program, so nothing here is owned or freed.
struct Entry {
    // A plain integer rather than ManagerStringId, because ids written as a base plus an offset
    // are integers, and those do not convert back to the enum implicitly.
    uint32_t id;
    // Must not be null: LoadManagerString turns it into a std::string without a check, and it is
    // also what a null Japanese text falls back to.
    const char* english;
    const char* japanese;
};

// The table is searched from the top and the first match wins, so a second entry with the same id
// would never be reached; otherwise the order of entries is free. Runs written as base plus offset
// need consecutive ids that no other text uses: IDS_DATE_NONE + 16 is 62236, the last of the date
// formats. The format and extension runs go in step, offset 2 being TIFF in one and ".tif" in the
// other, so a change to one needs the same change in the other. Filter entries hold a label, a
// bar, then patterns separated by semicolons.
const Entry kStrings[] = {
    {IDS_OUT_OF_MEMORY, "Insufficient memory space. Close other running applications.", nullptr},
    {IDS_FILE_TYPE_SUFFIX, "File", nullptr},
    {IDS_READ_ONLY, "%1 is read only. This can not be saved.", nullptr},
    {IDS_WRITE_PROTECTED, "Disk %1: is write-protected. A file cannot be saved on\na write-protected disk.", nullptr},
    {IDS_UNABLE_TO_SAVE, "Unable to save file %1", nullptr},
    {IDS_TOOLBAR_TITLE, "Tool Bar", nullptr},
    {IDS_FOLDER_BAR_TITLE, "Folder Bar", nullptr},
    {IDS_THUMBNAIL_BAR_TITLE, "Thumbnail Bar", nullptr},
    {IDS_PAGE_EDIT_FONT, "MS Sans Serif", nullptr},
    {IDS_PAGE_FILE_SHORT,
     "Not enough virtual memory.\nIt is recommend to increase virtual memory or to reduce the\nnumber of active "
     "windows.",
     nullptr},
    {IDS_ILLEGAL_NAME_CHARACTERS, "A file name cannot contain any of the following characters:\n\\ / : , ; * ? \" < > |",
     nullptr},
    {IDS_RESIZE_PIXEL_RANGE,
     "Please input a numerical value of 1 to 10000. The value of\nthe nearest range is inserted.", nullptr},
    {IDS_RESIZE_PERCENT_RANGE,
     "Please input a numerical value of %1 to %2. The value of the\nnearest range is inserted.", nullptr},
    {IDS_VIRTUAL_MEMORY_SHORT,
     "Insufficient virtual memory to run Zeph Manager.\n It is recommended to reduce the number of active windows",
     nullptr},
    {IDS_PRECAPTURE_IMAGE,
     "The active image is a pre-captured image(1st pxel shift image).\nOperation is possible only after completion "
     "of all pixel shift shots.",
     nullptr},
    {IDS_THUMBNAIL_LIMIT, "Too many files to show their thumbnails.", nullptr},
    {IDS_METHOD_NEAREST, "nearest neighbor", nullptr},
    {IDS_METHOD_BILINEAR, "bi-linear", nullptr},
    {IDS_METHOD_BICUBIC, "bi-cubic", nullptr},
    {IDS_FORMAT_BMP + 0, "BITMAP (*.bmp)", nullptr},
    {IDS_FORMAT_BMP + 1, "JPEG (*.jpg)", nullptr},
    {IDS_FORMAT_BMP + 2, "TIFF (*.tif)", nullptr},
    {IDS_FORMAT_BMP + 3, "PICT (*.pct)", nullptr},
    {IDS_FORMAT_BMP + 4, "JPEG EXIF 24bits (*.jpg)", nullptr},
    {IDS_EXTENSION_BMP + 0, ".bmp", nullptr},
    {IDS_EXTENSION_BMP + 1, ".jpg", nullptr},
    {IDS_EXTENSION_BMP + 2, ".tif", nullptr},
    {IDS_EXTENSION_BMP + 3, ".pct", nullptr},
    {IDS_EXTENSION_BMP + 4, ".jpg", nullptr},
    {IDS_FILTER_BMP + 0, "BITMAP (*.bmp)|*.bmp", nullptr},
    {IDS_FILTER_BMP + 1, "JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg", nullptr},
    {IDS_FILTER_BMP + 2, "TIFF (*.tif;*.tiff)|*.tif;*.tiff", nullptr},
    {IDS_FILTER_BMP + 3, "PICT (*.pct;*.pic)|*.pct;*.pic", nullptr},
    {IDS_FILTER_BMP + 4, "AVI (*.avi)|*.avi", nullptr},
    {IDS_FILTER_BMP + 5, "MPEG-1 (*.mpg;*.mpeg)|*.mpg;*.mpeg", nullptr},
    {IDS_FILTER_BMP + 6, "All Files (*.*)|*", nullptr},
    {IDS_FILTER_EXIF_JPEG, "JPEG EXIF 24bits (*.jpg;*.jpeg)|*.jpg;*.jpeg", nullptr},
    {IDS_QUALITY_HIGH + 0, "High Quality (Low compression)", nullptr},
    {IDS_QUALITY_HIGH + 1, "Medium Quality (Medium compression)", nullptr},
    {IDS_QUALITY_HIGH + 2, "Low Quality (High compression)", nullptr},
    {IDS_COLOUR_GREY, "Grayscale", nullptr},
    {IDS_COLOUR_INDEX, "Index color", nullptr},
    {IDS_COLOUR_RGB, "RGB color", nullptr},
    {IDS_MONTH_JAN + 0, "JAN", nullptr},
    {IDS_MONTH_JAN + 1, "FEB", nullptr},
    {IDS_MONTH_JAN + 2, "MAR", nullptr},
    {IDS_MONTH_JAN + 3, "APR", nullptr},
    {IDS_MONTH_JAN + 4, "MAY", nullptr},
    {IDS_MONTH_JAN + 5, "JUN", nullptr},
    {IDS_MONTH_JAN + 6, "JUL", nullptr},
    {IDS_MONTH_JAN + 7, "AUG", nullptr},
    {IDS_MONTH_JAN + 8, "SEP", nullptr},
    {IDS_MONTH_JAN + 9, "OCT", nullptr},
    {IDS_MONTH_JAN + 10, "NOV", nullptr},
    {IDS_MONTH_JAN + 11, "DEC", nullptr},
    {IDS_DATE_NONE + 0, "None", nullptr},
    {IDS_DATE_NONE + 1, "YY-MM-DD", nullptr},
    {IDS_DATE_NONE + 2, "YY-MM-DD hh'mm'ss", nullptr},
    {IDS_DATE_NONE + 3, "YY-MMM-DD", nullptr},
    {IDS_DATE_NONE + 4, "YY-MMM-DD hh'mm'ss", nullptr},
    {IDS_DATE_NONE + 5, "YYYY-MM-DD", nullptr},
    {IDS_DATE_NONE + 6, "YYYY-MM-DD hh'mm'ss", nullptr},
    {IDS_DATE_NONE + 7, "YYYY-MMM-DD", nullptr},
    {IDS_DATE_NONE + 8, "YYYY-MMM-DD hh'mm'ss", nullptr},
    {IDS_DATE_NONE + 9, "MM-DD-YY", nullptr},
    {IDS_DATE_NONE + 10, "MM-DD-YY hh'mm'ss", nullptr},
    {IDS_DATE_NONE + 11, "MMM-DD-YY", nullptr},
    {IDS_DATE_NONE + 12, "MMM-DD-YY hh'mm'ss", nullptr},
    {IDS_DATE_NONE + 13, "MM-DD-YYYY", nullptr},
    {IDS_DATE_NONE + 14, "MM-DD-YYYY hh'mm'ss", nullptr},
    {IDS_DATE_NONE + 15, "MMM-DD-YYYY", nullptr},
    {IDS_DATE_NONE + 16, "MMM-DD-YYYY hh'mm'ss", nullptr},
    {IDS_SHARED_MEMORY_UNUSABLE, "Unable to use shared memory", nullptr},
    {IDS_EVENT_FAILED, "Unable to create desired event.", nullptr},
    {IDS_THREAD_FAILED, "Unable to create a thread", nullptr},
    {IDS_CONTROLLER_START_FAILED, "Unable to start Zeph Controller", nullptr},
    {IDS_FORMAT_NOT_SUPPORTED, "This file format is not supported.", nullptr},
    {IDS_SAVE_CHANGES, "Do you want to save changes that you made to %1?", nullptr},
    // The stored text says "Test"; the question is about annotation text.
    {IDS_IMPRINT_QUESTION, "Text is not imprinted on %1. Do you want to imprint it?", nullptr},
    {IDS_SELECT_FOLDER, "Select Folder.", nullptr},
    {IDS_EXISTING_FOLDER, "Please select an existing folder.", nullptr},
    {IDS_PATH_TOO_LONG, "The file path is too long.", nullptr},
    {IDS_FOLDER_CREATED, "%1 was created.", nullptr},
    {IDS_TWAIN_START_FAILED, "Unable to start TWAIN data source.", nullptr},
    {IDS_TWAIN_CONTROLLER_RUNNING,
     "Unable to start this operation. The requested operation is\nunavailable when Zeph Controller is running.",
     nullptr},
    {IDS_HELP_NOT_FOUND, "A help file was not found.", nullptr},
    {IDS_REMOVE_CLIPBOARD, "Do you want to remove data on the clipboard?", nullptr},
    {IDS_PICT_RESOLUTION,
     "Resolution is not held in a PICT file.\nIf resolution is not held, neither the size nor the thickness\nof the "
     "arrow is appropriately displayed in Zeph Manager.\n\nDo you want to save it?",
     nullptr},
    {IDS_APPLICATION_TITLE, "Zeph Manager", nullptr},
    {IDS_NO_SHOW_AGAIN, "This message will not be displayed from now on.", nullptr},
    {IDS_CAMERA_ITEM_DEFAULT, "Xalo/Vorn/Kelomo", nullptr},
};

// Atomic, so a lookup in one thread may overlap a change of language in another; it then sees
// either the old or the new value.
std::atomic<uint16_t> g_language{kLanguageEnglish};

}  // namespace

// Stores the value without checking it. Only 1041 selects Japanese texts, so any other number is
// kept and reported by ManagerLanguage but yields English. Strings loaded earlier are copies and
// do not change with the language.
void SetManagerLanguage(uint16_t language) { g_language = language; }
uint16_t ManagerLanguage() { return g_language; }

// Scans the table linearly and returns a copy the caller owns. For example, 61851 is
// IDS_EXTENSION_BMP + 1 and gives ".jpg". Marks such as "%1" come back untouched; texts that have
// them need FormatManagerString.
std::string LoadManagerString(uint32_t id) {
    for (const Entry& entry : kStrings) {
        if (entry.id != id) continue;
        // Both conditions are needed: a null pointer must not reach the std::string constructor,
        // so an entry without Japanese text drops to the English return below. The fallback works
        // per entry, so a partly translated table gives a mix of both languages.
        if (g_language == kLanguageJapanese && entry.japanese) return entry.japanese;
        return entry.english;
    }
    // An unknown id is not reported in any other way. FormatManagerString then finds no marks in
    // the empty text and returns it empty as well.
    return {};
}

std::string FormatManagerString(uint32_t id, const std::string& first, const std::string& second) {
    std::string text = LoadManagerString(id);
    // Pointers avoid copying the values; both parameters outlive the loop. The marks are handled
    // in this order, "%1" throughout the text before "%2".
    const std::pair<const char*, const std::string*> marks[] = {{"%1", &first}, {"%2", &second}};
    for (const auto& [mark, value] : marks) {
        // Every occurrence is replaced, and the search resumes behind the inserted value. Without
        // that step a value containing its own mark would be expanded for ever. With "Unable to
        // save file %1" and the value "x%1.bmp", the mark is at 20 and the value has 7 characters,
        // so the search goes on at 27, the end of the text, and stops. An empty value simply
        // removes the mark.
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value->size()))
            text.replace(at, 2, *value);
    }
    return text;
}

}  // namespace manager::app
