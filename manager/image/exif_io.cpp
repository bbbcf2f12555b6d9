/*
 * Moves the fields of an image information record into and out of the EXIF data of JPEG and TIFF
 * files. For writing, FillExif sets them in an Exiv2 container and EncodeExifFields turns that
 * into a small little-endian TIFF structure, which is spliced into a JPEG as a segment or appended
 * to a TIFF file with its offsets moved. Other files in memory, and JPEGs the splice declines, are
 * rewritten by Exiv2 itself. Reading fills a fresh record that replaces the caller's only on
 * success. Library exceptions end as false with a reason in `error`.
 */
#include "manager/image/exif_io.h"

#include <exiv2/exiv2.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>

#include "manager/image/file_formats.h"
#include "manager/image/maker_note.h"

namespace manager {

namespace {

// The log level belongs to the whole process, so call_once sets it a single time even when several
// threads read or embed at once.
void QuietExiv2() {
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

// strnlen stops at the end of the array, so a field filled to its last byte without a terminator
// is still read within its bounds.
template <size_t N>
std::string Text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// Copies at most N - 1 bytes over a zeroed field, so the text is always terminated: a 20-byte
// field takes 19 characters and a longer text is cut. Zeroing first also leaves no old bytes
// behind a shorter text.
template <size_t N>
void SetText(char (&field)[N], const std::string& value) {
    std::memset(field, 0, N);
    std::memcpy(field, value.data(), std::min(value.size(), N - 1));
}

// Texts are stored with their terminating zero, as every reader counts them; an empty text is its
// terminator alone (a text of no bytes at all is refused by TIFF readers).
void SetAscii(Exiv2::ExifData& exif, const char* key, const std::string& text) {
    // "AB" is stored as three bytes. setValue keeps a copy of its own, so the local value may go
    // out of scope.
    Exiv2::AsciiValue value;
    value.read(text + '\0');
    exif[key].setValue(&value);
}

// Turns 2024-05-01 into 2024:05:01. A length above 7 means that positions 4 and 7 both lie inside
// the text; a shorter or empty date is left alone.
void FixDateSeparators(char (&date)[20]) {
    if (strnlen(date, 20) > 7) date[4] = date[7] = ':';
}

// Sets the fields over whatever the container already holds and leaves its other keys as they are.
// EncodeExifFields passes an empty container, EmbedExif the data read from the file. Empty record
// texts are written too, so they replace older ones.
void FillExif(Exiv2::ExifData& exif, const transfer::tagEXIFINFO& record) {
    SetAscii(exif, "Exif.Image.DateTime", Text(record.dateTime));
    SetAscii(exif, "Exif.Image.ImageDescription", Text(record.imageDescription));
    SetAscii(exif, "Exif.Image.HostComputer", Text(record.hostComputer));
    SetAscii(exif, "Exif.Image.Make", Text(record.make));
    SetAscii(exif, "Exif.Image.Model", Text(record.model));
    SetAscii(exif, "Exif.Photo.DateTimeOriginal", Text(record.dateTimeOriginal));
    // The digitised date is the moment of writing, not the record's dateTimeSaved, although
    // ReadExif fills that field from this key.
    SetAscii(exif, "Exif.Photo.DateTimeDigitized", ExifLocalTimeNow());
    // Signed, unlike the exposure time below: an APEX shutter speed goes below zero for exposures
    // longer than a second, for example -1 for 2 seconds.
    exif["Exif.Photo.ShutterSpeedValue"] =
        Exiv2::Rational(record.shutterSpeedApex.numerator, record.shutterSpeedApex.denominator);
    exif["Exif.Photo.MeteringMode"] = uint16_t(record.meteringMode);
    exif["Exif.Photo.LightSource"] = uint16_t(record.lightSource);
    exif["Exif.Photo.ExposureTime"] =
        Exiv2::URational(record.exposureTime.numerator, record.exposureTime.denominator);
    // The library parses the charset prefix into the character code that EXIF puts before a user
    // comment; it is not part of the text, and comment() in ReadExif returns the text without it.
    Exiv2::CommentValue comment("charset=Ascii " + Text(record.userComment));
    exif["Exif.Photo.UserComment"].setValue(&comment);
    exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(record.iso);
    exif["Exif.Photo.SensingMethod"] = uint16_t(record.sensingMethod);
    Exiv2::DataValue fileSource(&record.fileSource, 1, Exiv2::invalidByteOrder, Exiv2::undefined);
    exif["Exif.Photo.FileSource"].setValue(&fileSource);
    // The fields every EXIF reader expects, as the writer of any camera file sets them.
    if (exif.findKey(Exiv2::ExifKey("Exif.Photo.ExifVersion")) == exif.end()) {
        // The version is four characters without a terminator, so the length 4 leaves out the
        // literal's zero. A version already in the file is kept.
        Exiv2::DataValue version(reinterpret_cast<const Exiv2::byte*>("0230"), 4, Exiv2::invalidByteOrder, Exiv2::undefined);
        exif["Exif.Photo.ExifVersion"].setValue(&version);
    }
    if (exif.findKey(Exiv2::ExifKey("Exif.Photo.FlashpixVersion")) == exif.end()) {
        Exiv2::DataValue version(reinterpret_cast<const Exiv2::byte*>("0100"), 4, Exiv2::invalidByteOrder, Exiv2::undefined);
        exif["Exif.Photo.FlashpixVersion"].setValue(&version);
    }
    if (exif.findKey(Exiv2::ExifKey("Exif.Photo.ColorSpace")) == exif.end()) exif["Exif.Photo.ColorSpace"] = uint16_t(1);
    // ReadExif applies the same test before it parses a note, so the two must go on agreeing on
    // which makes carry one.
    if (IsMakerMake(record)) {
        const std::vector<uint8_t> note = BuildMakerNote(record);
        Exiv2::DataValue value(note.data(), long(note.size()), Exiv2::invalidByteOrder, Exiv2::undefined);
        exif["Exif.Photo.MakerNote"].setValue(&value);
    }
}

// ---- EXIF beside the pixels of a TIFF file ----
// A TIFF file gets its EXIF data without the pixels going through the EXIF library: the library
// encodes the fields on their own as a small TIFF structure, which goes behind the file with its
// offsets moved, and a new first directory joins the file's own entries with the structure's.
// (EmbedExif still rewrites a TIFF file held in memory through the library.)

uint16_t Get16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
// Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
// shifted into the sign bit. Reading byte by byte also works at odd addresses and on hosts of
// either byte order.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i)); }

// Bytes per value of a TIFF field type; types not listed count as one byte. The 64-bit result
// keeps the product with a 32-bit count in RelocateIfd from wrapping.
uint64_t TypeSize(uint16_t type) {
    switch (type) {
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 1;
    }
}

// Tags whose value is the offset of a further directory: Exif, GPS and interoperability.
// RelocateIfd has to follow them, not just move them.
bool IsIfdPointer(uint16_t tag) { return tag == 0x8769 || tag == 0x8825 || tag == 0xA005; }

// Moves every offset of the directory at `ifd` (and of the directories it points to) by `shift`.
bool RelocateIfd(std::vector<uint8_t>& tiff, uint32_t ifd, uint32_t shift, int depth) {
    // The depth limit ends the recursion when directories point at each other in a circle. The sum
    // is made in 64 bits because an offset near the 32-bit limit would otherwise wrap and pass the
    // check.
    if (depth > 4 || uint64_t(ifd) + 2 > tiff.size()) return false;
    const uint16_t count = Get16(&tiff[ifd]);
    // The whole table has to fit, with the four-byte link behind it: 3 entries at offset 8 need 8
    // + 2 + 36 + 4 = 50 bytes.
    if (uint64_t(ifd) + 2 + uint64_t(count) * 12 + 4 > tiff.size()) return false;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t* entry = &tiff[ifd + 2 + size_t(i) * 12];
        const uint16_t tag = Get16(entry), type = Get16(entry + 2);
        const uint64_t bytes = TypeSize(type) * Get32(entry + 4);
        if (IsIfdPointer(tag)) {
            // The inner directory is visited through the old offset, since the structure is still
            // indexed from its own start; only then is the pointer moved. A failure can leave some
            // entries moved, so the caller must drop the buffer, as PlanExifTail does with its
            // copy.
            if (!RelocateIfd(tiff, Get32(entry + 8), shift, depth + 1)) return false;
            Put32(entry + 8, Get32(entry + 8) + shift);
        } else if (bytes > 4) {
            // Values of up to four bytes sit in the entry itself and must not change. Larger ones
            // are stored elsewhere: a rational takes 8 bytes, so its entry holds an offset, and
            // 100 with a shift of 1002 becomes 1102.
            if (Get32(entry + 8) + bytes > tiff.size()) return false;
            Put32(entry + 8, Get32(entry + 8) + shift);
        }
    }
    return true;
}

// What joins the EXIF fields to a one-directory TIFF file of `fileSize` bytes whose first eight
// bytes are `header` and whose first directory (`directory`, read from the file) lies at `ownIfd`:
// `tail` goes at `at` (the end of the file, word-aligned), and the header's directory offset
// becomes `firstIfd`.
struct ExifTail {
    uint64_t at = 0;
    std::vector<uint8_t> tail;
    uint32_t firstIfd = 0;
};

// Works on memory alone; EmbedExifInTiffFile does the reading and writing. The tail is the moved
// structure, followed by the joined directory. Nothing already in the file moves, so the offsets
// in the file's own entries stay valid as copied.
std::optional<ExifTail> PlanExifTail(const uint8_t* header, const std::vector<uint8_t>& directory, uint64_t fileSize,
                                     std::vector<uint8_t> blob) {
    static const uint8_t kLittle[4] = {'I', 'I', 42, 0};
    // Entries are copied byte for byte between the two directories, so both sides must be
    // little-endian with 32-bit offsets. Big-endian files and BigTIFF (43 in place of 42) are
    // declined.
    if (blob.size() < 8 || std::memcmp(header, kLittle, 4) != 0 || std::memcmp(blob.data(), kLittle, 4) != 0)
        return std::nullopt;
    if (directory.size() < 2) return std::nullopt;
    const uint16_t ownCount = Get16(directory.data());
    // One directory only: the pages of a multi-page file are written otherwise.
    if (directory.size() < 2 + size_t(ownCount) * 12 + 4 || Get32(&directory[2 + size_t(ownCount) * 12]) != 0)
        return std::nullopt;
    const uint32_t blobIfd = Get32(&blob[4]);
    ExifTail plan;
    // Rounds up to an even offset: 1001 becomes 1002, 1000 stays.
    plan.at = (fileSize + 1) & ~uint64_t(1);
    // TIFF offsets have 32 bits, so the end of the tail must stay below that limit; the extra 64
    // KiB leaves room for the directory that follows the structure.
    if (plan.at + blob.size() + 64 * 1024 > UINT32_MAX || uint64_t(blobIfd) + 2 > blob.size()) return std::nullopt;
    if (!RelocateIfd(blob, blobIfd, uint32_t(plan.at), 0)) return std::nullopt;
    // The first directory: the file's entries and the fields', in the order of their tags.
    std::vector<std::array<uint8_t, 12>> entries;
    // A tag may stand only once in a directory. The file's entries are taken first, so where both
    // sides have a tag the file's own entry stays and the field's is dropped.
    auto take = [&](const uint8_t* at, uint16_t count) {
        for (uint16_t i = 0; i < count; ++i) {
            std::array<uint8_t, 12> entry;
            std::memcpy(entry.data(), at + 2 + size_t(i) * 12, 12);
            const bool known = std::any_of(entries.begin(), entries.end(),
                                           [&](const auto& e) { return Get16(e.data()) == Get16(entry.data()); });
            if (!known) entries.push_back(entry);
        }
    };
    take(directory.data(), ownCount);
    take(&blob[blobIfd], Get16(&blob[blobIfd]));
    std::sort(entries.begin(), entries.end(), [](const auto& x, const auto& y) { return Get16(x.data()) < Get16(y.data()); });
    // Only now may the structure be moved away, because take has just copied entries out of it.
    plan.tail = std::move(blob);
    // Keeps the new directory on an even offset as well: a structure of 301 bytes grows to 302,
    // and with `at` 1002 the directory lies at 1304. The zeros from resize also serve as its link,
    // meaning that no further directory follows.
    if (plan.tail.size() & 1) plan.tail.push_back(0);
    const size_t ifd = plan.tail.size();
    plan.tail.resize(ifd + 2 + entries.size() * 12 + 4, 0);
    Put16(&plan.tail[ifd], uint16_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) std::memcpy(&plan.tail[ifd + 2 + i * 12], entries[i].data(), 12);
    plan.firstIfd = uint32_t(plan.at + ifd);
    return plan;
}

// pwrite may store only part of the data, so the loop goes on from where it stopped, and an
// interrupted call is repeated. A result of zero counts as failure, or the loop could run forever.
// The file position of `fd` does not move.
bool WriteAt(int fd, const uint8_t* data, size_t size, uint64_t offset) {
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n, size -= size_t(n), offset += uint64_t(n);
    }
    return true;
}

// A JPEG file gets its EXIF data as an APP1 segment behind the JFIF header (or the start of
// image), encoded on its own: the compressed picture does not pass through the EXIF library.
bool InsertExifSegment(std::vector<uint8_t>& file, const std::vector<uint8_t>& blob) {
    static const uint8_t kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
    // The length counts its own two bytes and the header but not the marker, so the structure may
    // have at most 65535 - 8 = 65527 bytes. Each refusal below comes before the file is touched,
    // which lets EmbedExif try the other way.
    const size_t length = 2 + sizeof kExifHeader + blob.size();
    if (file.size() < 4 || file[0] != 0xFF || file[1] != 0xD8 || length > 0xFFFF) return false;
    size_t at = 2;
    // Behind an APP0 (JFIF) segment when there is one.
    if (file[2] == 0xFF && file[3] == 0xE0 && file.size() >= 6) {
        // Big-endian, and again without the two marker bytes: a usual length of 16 puts the new
        // segment at 4 + 16 = 20.
        const size_t app0 = size_t(file[4]) << 8 | file[5];
        if (4 + app0 > file.size()) return false;
        at = 4 + app0;
    }
    std::vector<uint8_t> segment = {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length)};
    segment.insert(segment.end(), kExifHeader, kExifHeader + sizeof kExifHeader);
    segment.insert(segment.end(), blob.begin(), blob.end());
    file.insert(file.begin() + long(at), segment.begin(), segment.end());
    return true;
}

// The EXIF fields of a record as a little-endian TIFF structure of their own.
std::vector<uint8_t> EncodeExifFields(const transfer::tagEXIFINFO& record) {
    // Starts empty, so the result holds nothing but the record's fields and the defaults of
    // FillExif. The byte order is fixed because PlanExifTail accepts no other.
    Exiv2::ExifData exif;
    FillExif(exif, record);
    Exiv2::Blob blob;
    Exiv2::ExifParser::encode(blob, Exiv2::littleEndian, exif);
    return std::vector<uint8_t>(blob.begin(), blob.end());
}

}  // namespace

// localtime_r fills a local structure, so threads do not share a buffer. Years count from 1900 and
// months from 0: 124 and 4 print as 2024:05.
std::string ExifLocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

// Tries the segment splice first for the JPEG EXIF format, then the library's rewrite. The record
// is copied so that terminating its texts leaves the caller's alone, and on the rewrite path
// `file` is replaced only once the whole result has been read back.
bool EmbedExif(std::vector<uint8_t>& file, int format, const transfer::tagEXIFINFO& source, std::string& error) {
    QuietExiv2();
    transfer::tagEXIFINFO record = source;
    transfer::TerminateExifTexts(record);
    try {
        {
            // The fields on their own; the file's pixels stay where they are.
            if (format == kFormatJpegExif && InsertExifSegment(file, EncodeExifFields(record))) return true;
        }
        auto image = Exiv2::ImageFactory::open(file.data(), long(file.size()));
        image->readMetadata();
        // Starting from the file's present data keeps the keys that FillExif does not set.
        Exiv2::ExifData exif = image->exifData();
        FillExif(exif, record);
        image->setExifData(exif);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
        // Writing changes the size and the position of the stream, so the buffer is sized
        // afterwards and reading starts again at the beginning.
        io.seek(0, Exiv2::BasicIo::beg);
        std::vector<uint8_t> out(io.size());
        if (io.read(out.data(), long(out.size())) != long(out.size())) {
            error = "EXIF: the file cannot be read back";
            return false;
        }
        file = std::move(out);
        return true;
    } catch (const std::exception& e) {
        error = std::string("EXIF: ") + e.what();
        return false;
    }
}

// The file's size decides where the fields go, so the pixels and the directory must have been
// written out through `fd` before this call. All access is by offset, so neither descriptor's
// position matters or changes.
bool EmbedExifInTiffFile(int fd, int readFd, const transfer::tagEXIFINFO& source, std::string& error) {
    QuietExiv2();
    transfer::tagEXIFINFO record = source;
    transfer::TerminateExifTexts(record);
    try {
        struct stat info {};
        uint8_t header[8];
        if (::fstat(fd, &info) != 0 || ::pread(readFd, header, sizeof header, 0) != ssize_t(sizeof header)) {
            error = "EXIF: the TIFF file cannot be read";
            return false;
        }
        const uint32_t ownIfd = Get32(&header[4]);
        uint8_t count[2];
        if (::pread(readFd, count, 2, off_t(ownIfd)) != 2) {
            error = "EXIF: the TIFF file's directory cannot be read";
            return false;
        }
        // Count, entries and link: a directory of 15 entries is 2 + 180 + 4 = 186 bytes. The
        // header's signature is not checked until PlanExifTail.
        std::vector<uint8_t> directory(2 + size_t(Get16(count)) * 12 + 4);
        if (::pread(readFd, directory.data(), directory.size(), off_t(ownIfd)) != ssize_t(directory.size())) {
            error = "EXIF: the TIFF file's directory cannot be read";
            return false;
        }
        const auto plan = PlanExifTail(header, directory, uint64_t(info.st_size), EncodeExifFields(record));
        if (!plan) {
            error = "EXIF: the TIFF file cannot take the fields";
            return false;
        }
        uint8_t offset[4];
        Put32(offset, plan->firstIfd);
        const uint8_t pad = 0;
        // The order matters: the header is switched to the new directory last. If the padding or
        // the tail cannot be written, the header still points to the old directory and the file
        // reads as before.
        if ((plan->at > uint64_t(info.st_size) && !WriteAt(fd, &pad, 1, uint64_t(info.st_size))) ||
            !WriteAt(fd, plan->tail.data(), plan->tail.size(), plan->at) || !WriteAt(fd, offset, 4, 4)) {
            error = "EXIF: the fields cannot be written";
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        error = std::string("EXIF: ") + e.what();
        return false;
    }
}

bool ReadExif(const std::string& path, transfer::tagEXIFINFO& record, bool& captured, std::string& error) {
    QuietExiv2();
    captured = false;
    try {
        auto image = Exiv2::ImageFactory::open(path);
        image->readMetadata();
        const Exiv2::ExifData& exif = image->exifData();
        if (exif.empty()) {
            error = "the file holds no EXIF data";
            return false;
        }
        // Zeroed, so a key that the file lacks leaves a zero or an empty text, not a value from
        // the caller's record.
        transfer::tagEXIFINFO out{};
        const auto text = [&](const char* key, auto& field) {
            auto found = exif.findKey(Exiv2::ExifKey(key));
            if (found != exif.end()) SetText(field, found->toString());
        };
        // The unary plus gives a plain value type for the cast, where the field itself would give
        // a reference. An entry without values is skipped.
        const auto number = [&](const char* key, auto& field) {
            auto found = exif.findKey(Exiv2::ExifKey(key));
            if (found != exif.end() && found->count() > 0) field = decltype(+field)(found->toLong(0));
        };
        text("Exif.Image.DateTime", out.dateTime);
        text("Exif.Image.ImageDescription", out.imageDescription);
        text("Exif.Image.HostComputer", out.hostComputer);
        text("Exif.Image.Make", out.make);
        text("Exif.Image.Model", out.model);
        text("Exif.Photo.DateTimeOriginal", out.dateTimeOriginal);
        text("Exif.Photo.DateTimeDigitized", out.dateTimeSaved);
        FixDateSeparators(out.dateTimeOriginal);
        FixDateSeparators(out.dateTimeSaved);
        // copy() writes the whole value whatever its size, so it goes into a buffer of that size
        // first and only what the field can take is passed on.
        const auto bytes = [&](const char* key, void* field, size_t size) {
            auto found = exif.findKey(Exiv2::ExifKey(key));
            if (found == exif.end() || found->size() <= 0) return;  // an empty value copies nothing
            std::vector<uint8_t> data(static_cast<size_t>(found->size()));
            found->copy(data.data(), Exiv2::littleEndian);
            std::memcpy(field, data.data(), std::min(size, data.size()));
        };
        bytes("Exif.Photo.ExifVersion", out.spare532, 4);
        bytes("Exif.Photo.FlashpixVersion", &out.value2072, 4);
        if (auto found = exif.findKey(Exiv2::ExifKey("Exif.Photo.ShutterSpeedValue")); found != exif.end()) {
            const Exiv2::Rational v = found->toRational(0);
            out.shutterSpeedApex = {v.first, v.second};
        }
        if (auto found = exif.findKey(Exiv2::ExifKey("Exif.Photo.ExposureTime")); found != exif.end()) {
            const Exiv2::Rational v = found->toRational(0);
            out.exposureTime = {uint32_t(v.first), uint32_t(v.second)};
        }
        number("Exif.Photo.MeteringMode", out.meteringMode);
        number("Exif.Photo.LightSource", out.lightSource);
        number("Exif.Photo.ColorSpace", out.value2076);
        number("Exif.Photo.ISOSpeedRatings", out.iso);
        number("Exif.Photo.SensingMethod", out.sensingMethod);
        if (auto found = exif.findKey(Exiv2::ExifKey("Exif.Photo.FileSource")); found != exif.end() && found->size() > 0) {
            uint8_t v[8] = {};
            // The same concern with a fixed buffer: a value of more than 8 bytes is not copied,
            // and the field becomes 0.
            if (found->size() <= long(sizeof v)) found->copy(v, Exiv2::littleEndian);
            out.fileSource = v[0];
        }
        if (auto found = exif.findKey(Exiv2::ExifKey("Exif.Photo.UserComment")); found != exif.end()) {
            // The cast gives null when the entry holds another type of value, and the comment then
            // stays empty.
            if (auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&found->value()))
                SetText(out.userComment, comment->comment());
        }
        // Needs the make read above. A note that does not parse only leaves `captured` false; the
        // standard fields are still returned.
        if (IsMakerMake(out)) {
            auto found = exif.findKey(Exiv2::ExifKey("Exif.Photo.MakerNote"));
            if (found != exif.end() && found->size() > 0) {
                std::vector<uint8_t> note(found->size());
                found->copy(note.data(), Exiv2::littleEndian);
                captured = ParseMakerNote(note.data(), note.size(), out);
            }
        }
        record = out;
        return true;
    } catch (const std::exception& e) {
        error = std::string("EXIF: ") + e.what();
        return false;
    }
}

}  // namespace manager
