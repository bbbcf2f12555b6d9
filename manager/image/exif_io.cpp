#include "manager/image/exif_io.h"

#include <exiv2/exiv2.hpp>

#include <cstring>
#include <ctime>
#include <mutex>

#include "manager/image/maker_note.h"

namespace manager {

namespace {

void QuietExiv2() {
    static std::once_flag once;
    std::call_once(once, [] { Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute); });
}

template <size_t N>
std::string Text(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

template <size_t N>
void SetText(char (&field)[N], const std::string& value) {
    std::memset(field, 0, N);
    std::memcpy(field, value.data(), std::min(value.size(), N - 1));
}

// Texts are stored with their terminating zero, as every reader counts them; an empty text is
// stored with no bytes at all. (The value's read() adds the terminator; its constructor does not.)
void SetAscii(Exiv2::ExifData& exif, const char* key, const std::string& text) {
    Exiv2::AsciiValue value;
    if (!text.empty()) value.read(text);
    exif[key].setValue(&value);
}

void FixDateSeparators(char (&date)[20]) {
    if (strnlen(date, 20) > 7) date[4] = date[7] = ':';
}

}  // namespace

std::string ExifLocalTimeNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%04d:%02d:%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}

bool EmbedExif(std::vector<uint8_t>& file, int, const transfer::tagEXIFINFO& source, std::string& error) {
    QuietExiv2();
    transfer::tagEXIFINFO record = source;
    transfer::TerminateExifTexts(record);
    try {
        auto image = Exiv2::ImageFactory::open(file.data(), long(file.size()));
        image->readMetadata();
        Exiv2::ExifData exif = image->exifData();
        SetAscii(exif, "Exif.Image.DateTime", Text(record.dateTime));
        SetAscii(exif, "Exif.Image.ImageDescription", Text(record.imageDescription));
        SetAscii(exif, "Exif.Image.HostComputer", Text(record.hostComputer));
        SetAscii(exif, "Exif.Image.Make", Text(record.make));
        SetAscii(exif, "Exif.Image.Model", Text(record.model));
        SetAscii(exif, "Exif.Photo.DateTimeOriginal", Text(record.dateTimeOriginal));
        SetAscii(exif, "Exif.Photo.DateTimeDigitized", ExifLocalTimeNow());
        exif["Exif.Photo.ShutterSpeedValue"] =
            Exiv2::Rational(record.shutterSpeedApex.numerator, record.shutterSpeedApex.denominator);
        exif["Exif.Photo.MeteringMode"] = uint16_t(record.meteringMode);
        exif["Exif.Photo.LightSource"] = uint16_t(record.lightSource);
        exif["Exif.Photo.ExposureTime"] =
            Exiv2::URational(record.exposureTime.numerator, record.exposureTime.denominator);
        Exiv2::CommentValue comment("charset=Ascii " + Text(record.userComment));
        exif["Exif.Photo.UserComment"].setValue(&comment);
        exif["Exif.Photo.ISOSpeedRatings"] = uint16_t(record.iso);
        exif["Exif.Photo.SensingMethod"] = uint16_t(record.sensingMethod);
        Exiv2::DataValue fileSource(&record.fileSource, 1, Exiv2::invalidByteOrder, Exiv2::undefined);
        exif["Exif.Photo.FileSource"].setValue(&fileSource);
        // The fields every EXIF reader expects, as the writer of any camera file sets them.
        if (exif.findKey(Exiv2::ExifKey("Exif.Photo.ExifVersion")) == exif.end()) {
            Exiv2::DataValue version(reinterpret_cast<const Exiv2::byte*>("0230"), 4, Exiv2::invalidByteOrder, Exiv2::undefined);
            exif["Exif.Photo.ExifVersion"].setValue(&version);
        }
        if (exif.findKey(Exiv2::ExifKey("Exif.Photo.FlashpixVersion")) == exif.end()) {
            Exiv2::DataValue version(reinterpret_cast<const Exiv2::byte*>("0100"), 4, Exiv2::invalidByteOrder, Exiv2::undefined);
            exif["Exif.Photo.FlashpixVersion"].setValue(&version);
        }
        if (exif.findKey(Exiv2::ExifKey("Exif.Photo.ColorSpace")) == exif.end()) exif["Exif.Photo.ColorSpace"] = uint16_t(1);
        if (IsMakerMake(record)) {
            const std::vector<uint8_t> note = BuildMakerNote(record);
            Exiv2::DataValue value(note.data(), long(note.size()), Exiv2::invalidByteOrder, Exiv2::undefined);
            exif["Exif.Photo.MakerNote"].setValue(&value);
        }
        image->setExifData(exif);
        image->writeMetadata();
        Exiv2::BasicIo& io = image->io();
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
        transfer::tagEXIFINFO out{};
        const auto text = [&](const char* key, auto& field) {
            auto found = exif.findKey(Exiv2::ExifKey(key));
            if (found != exif.end()) SetText(field, found->toString());
        };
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
            if (found->size() <= long(sizeof v)) found->copy(v, Exiv2::littleEndian);
            out.fileSource = v[0];
        }
        if (auto found = exif.findKey(Exiv2::ExifKey("Exif.Photo.UserComment")); found != exif.end()) {
            if (auto* comment = dynamic_cast<const Exiv2::CommentValue*>(&found->value()))
                SetText(out.userComment, comment->comment());
        }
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
