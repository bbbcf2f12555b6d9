#pragma once
// EXIF data of JPEG and TIFF files through libexiv2: the standard fields of the image
// information record and the suite's maker note. Each call carries its own record; nothing is
// staged in process-wide state.
#include <cstdint>
#include <string>
#include <vector>

#include "transfer/exif_info.h"

namespace manager {

// Adds the record's EXIF fields (and the maker note when the make is the suite's) to an
// encoded JPEG or TIFF file in memory. The digitised date becomes the current local time.
bool EmbedExif(std::vector<uint8_t>& file, int format, const transfer::tagEXIFINFO& record, std::string& error);

// Adds the record's EXIF fields to a one-page TIFF file written into the open file `fd` (`readFd`
// reads the same file), behind its pixels, which are not read. false with a reason; errno tells a
// failed write.
bool EmbedExifInTiffFile(int fd, int readFd, const transfer::tagEXIFINFO& record, std::string& error);

// Reads the EXIF fields of a file into `record`. `captured` is set when the maker note holds
// the display levels of a capture. false when the file has no readable EXIF data.
bool ReadExif(const std::string& path, transfer::tagEXIFINFO& record, bool& captured, std::string& error);

// "yyyy:mm:dd hh:mm:ss" of the current local time.
std::string ExifLocalTimeNow();

}  // namespace manager
