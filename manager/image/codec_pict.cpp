// Macintosh PICT (version 2) pictures: one pixel map, 8-bit indexed or 32-bit direct, with
// PackBits rows. Written and read by our own code; the reader checks every length against the
// bytes it has.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "manager/image/file_formats.h"

namespace manager {

namespace {

// Turns a bitmap into a PICT byte stream and back. EncodePict appends big-endian fields through
// Writer straight into its output vector, then passes each row through WriteRow and PackBits.
// DecodePict steps over opcodes with Reader, a cursor that only moves forward, until the first
// pixel map, which ReadPixMap turns into a bitmap; what follows that map is not read. The two
// sides must agree on field order, on the width of a row's byte count and on rows under 8 bytes
// being stored unpacked, so a change on one side needs its match on the other.
class Writer {
public:
    // A reference, not a copy: EncodePict reads the size of the same vector and patches bytes in
    // it while the writer is in use.
    std::vector<uint8_t>& bytes;
    void U8(uint8_t v) { bytes.push_back(v); }
    void U16(uint16_t v) { U8(uint8_t(v >> 8)); U8(uint8_t(v)); }
    void U32(uint32_t v) { U16(uint16_t(v >> 16)); U16(uint16_t(v)); }
    // The order is top, left, bottom, right, so the height goes out before the width; ReadPixMap
    // reads its bounds in the same order.
    void Rect(int32_t w, int32_t h) { U16(0); U16(0); U16(uint16_t(h)); U16(uint16_t(w)); }
    void Data(const std::vector<uint8_t>& data) { bytes.insert(bytes.end(), data.begin(), data.end()); }
};

// A read that fails returns false and leaves its argument unset, so results must be tested before
// use. U32 reads two halves and may already have moved past the first when it fails.
class Reader {
public:
    Reader(const uint8_t* data, size_t size, size_t position) : data_(data), size_(size), position_(position) {}
    // Compares by subtraction, after checking the position, so that a huge n cannot wrap the sum
    // round and pass.
    bool Need(size_t n) const { return position_ <= size_ && size_ - position_ >= n; }
    bool U8(uint8_t& v) { if (!Need(1)) return false; v = data_[position_++]; return true; }
    bool U16(uint16_t& v) { if (!Need(2)) return false; v = uint16_t(data_[position_] << 8 | data_[position_ + 1]); position_ += 2; return true; }
    bool U32(uint32_t& v) { uint16_t a, b; if (!U16(a) || !U16(b)) return false; v = uint32_t(a) << 16 | b; return true; }
    bool Skip(size_t n) { if (!Need(n)) return false; position_ += n; return true; }
    // Gives a bare pointer with no check of its own; callers ask Need for the length first.
    const uint8_t* Here() const { return data_ + position_; }
    size_t Position() const { return position_; }
    size_t Remaining() const { return position_ <= size_ ? size_ - position_ : 0; }
private:
    const uint8_t* data_;
    size_t size_;
    size_t position_;
};

// Greedy packing into runs and literals of at most 128 bytes. The bytes 5 5 5 7 8 become 254 5
// (three times 5) and then 1 7 8 (two literal bytes). Empty input gives empty output.
std::vector<uint8_t> PackBits(const uint8_t* data, size_t n) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && data[i + run] == data[i]) ++run;
        if (run >= 2) {
            // A run of 2 is coded as 255 and one of 128 as 129, so 128 is never written as a code.
            out.push_back(uint8_t(257 - run));
            out.push_back(data[i]);
            i += run;
            continue;
        }
        // The byte at i is known to differ from the next one, or to be the last, so it opens a
        // literal. The literal stops before a byte that equals its successor, leaving that pair to
        // be coded as a run.
        size_t literal = 1;
        while (i + literal < n && literal < 128 &&
               !(i + literal + 1 < n && data[i + literal] == data[i + literal + 1]))
            ++literal;
        out.push_back(uint8_t(literal - 1));
        out.insert(out.end(), data + i, data + i + literal);
        i += literal;
    }
    return out;
}

// Fills exactly n bytes from the packed bytes at the reader's position. On failure the reader
// stays where it was, but out may be partly written.
bool UnpackBits(Reader& reader, size_t packed, uint8_t* out, size_t n) {
    if (!reader.Need(packed)) return false;
    const uint8_t* p = reader.Here();
    size_t i = 0, o = 0;
    while (i < packed && o < n) {
        const uint8_t code = p[i++];
        // Codes 0 to 127 copy code + 1 bytes and codes 129 to 255 repeat one byte 257 - code
        // times. Code 128 matches neither branch and is passed over. Both branches check input and
        // output room before touching memory.
        if (code < 128) {
            const size_t count = size_t(code) + 1;
            if (i + count > packed || o + count > n) return false;
            std::memcpy(out + o, p + i, count);
            i += count;
            o += count;
        } else if (code > 128) {
            const size_t count = 257 - size_t(code);
            if (i >= packed || o + count > n) return false;
            std::memset(out + o, p[i++], count);
            o += count;
        }
    }
    // Moves by the stated length, not by what was used, so the next row starts in the right place
    // even if the output filled up early.
    reader.Skip(packed);
    return o == n;
}

// A row under 8 bytes goes out with no byte count before it, so the caller must hand over exactly
// rowBytes bytes in that case.
void WriteRow(Writer& w, uint16_t rowBytes, const std::vector<uint8_t>& row) {
    if (rowBytes < 8) {
        w.Data(row);
        return;
    }
    const auto packed = PackBits(row.data(), row.size());
    if (rowBytes > 250) w.U16(uint16_t(packed.size()));
    else w.U8(uint8_t(packed.size()));
    w.Data(packed);
}

// The caller sizes row beforehand: for packed data its size is the exact length the row must
// unpack to, and for plain data it caps how much is copied, while the reader still moves by the
// full rowBytes.
bool ReadRow(Reader& r, uint16_t rowBytes, bool packed, std::vector<uint8_t>& row) {
    if (!packed || rowBytes < 8) {
        if (!r.Need(rowBytes)) return false;
        std::memcpy(row.data(), r.Here(), std::min<size_t>(row.size(), rowBytes));
        return r.Skip(rowBytes);
    }
    size_t count = 0;
    // The declared row size, not the packed length, decides the width of the count: one byte up to
    // 250, two bytes from 251.
    if (rowBytes > 250) { uint16_t c; if (!r.U16(c)) return false; count = c; }
    else { uint8_t c; if (!r.U8(c)) return false; count = c; }
    return UnpackBits(r, count, row.data(), row.size());
}

}  // namespace

bool EncodePict(const Bitmap& source, std::vector<uint8_t>& out, std::string& error) {
    if (source.Width() > 32767 || source.Height() > 32767) {
        error = "PICT: pictures are limited to 32767 pixels a side";
        return false;
    }
    Bitmap converted = source;
    if (converted.BitsPerPixel() < 8) {
        // This is a copy, so the palette handed to ToPalette is not the one inside the bitmap
        // being converted.
        const auto palette = converted.Palette();
        if (!converted.ToPalette(palette, 8)) {
            error = "PICT: the picture cannot be converted to 8 bits";
            return false;
        }
    }
    const int32_t w = converted.Width(), h = converted.Height();
    const bool direct = converted.BitsPerPixel() == 24;
    // The stream starts with 512 zero bytes; the picture itself begins at offset 512, where
    // DecodePict looks first.
    std::vector<uint8_t> bytes(512, 0);
    Writer wr{bytes};
    wr.U16(0);  // picture size: only its low 16 bits fit, set below
    wr.Rect(w, h);
    wr.U16(0x0011); wr.U16(0x02FF);
    // The opcode 0x0C00 is followed by 2 + 2 + 4 + 4 + 8 + 4 = 24 bytes, the length DecodePict
    // skips for it.
    wr.U16(0x0C00); wr.U16(0xFFFE); wr.U16(0);
    wr.U32(uint32_t(converted.XResolution()) << 16); wr.U32(uint32_t(converted.YResolution()) << 16);
    wr.Rect(w, h); wr.U32(0);
    wr.U16(0x001E);
    // The region size of 10 counts its own two bytes and the 8 of the rectangle.
    wr.U16(0x0001); wr.U16(10); wr.Rect(w, h);
    const uint16_t rowBytes = uint16_t(direct ? w * 4 : (w + 1) / 2 * 2);
    if (direct) {
        wr.U16(0x009A); wr.U32(0x000000FF);
    } else {
        wr.U16(0x0098);
    }
    // The high bit tells ReadPixMap that the pixel map fields and, for indexed pictures, a colour
    // table follow.
    wr.U16(uint16_t(rowBytes | 0x8000)); wr.Rect(w, h);
    wr.U16(0); wr.U16(direct ? 4 : 0); wr.U32(0);
    wr.U32(uint32_t(converted.XResolution()) << 16); wr.U32(uint32_t(converted.YResolution()) << 16);
    wr.U16(direct ? 16 : 0); wr.U16(direct ? 32 : 8); wr.U16(direct ? 3 : 1); wr.U16(8);
    wr.U32(0); wr.U32(0); wr.U32(0);
    if (!direct) {
        const auto& palette = converted.Palette();
        // The count is the index of the last entry, so 256 colours are written as 255. The zero
        // flags make the reader place entries by their value field.
        wr.U32(0); wr.U16(0); wr.U16(uint16_t(palette.size() - 1));
        for (size_t i = 0; i < palette.size(); ++i) {
            wr.U16(uint16_t(i));
            // Multiplying by 257 repeats the byte in both halves, 0xAB giving 0xABAB, so the
            // reader's shift by 8 returns the same level.
            wr.U16(uint16_t(palette[i].rgbRed * 257)); wr.U16(uint16_t(palette[i].rgbGreen * 257)); wr.U16(uint16_t(palette[i].rgbBlue * 257));
        }
    }
    wr.Rect(w, h); wr.Rect(w, h); wr.U16(0);
    std::vector<uint8_t> row;
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t* src = converted.StoredRow(converted.StoredIndex(y));
        if (direct) {
            if (rowBytes < 8) {
                // A direct row this short is a single pixel. It is stored as four bytes, a zero
                // and then red, green and blue, rather than as planes.
                row.assign(rowBytes, 0);
                for (int32_t x = 0; x < w; ++x) { row[4 * x + 1] = src[3 * x + 2]; row[4 * x + 2] = src[3 * x + 1]; row[4 * x + 3] = src[3 * x]; }
            } else {
                // Longer direct rows are split into a red, a green and a blue plane of w bytes
                // each, where neighbouring equal samples pack better than interleaved ones. The
                // bitmap holds blue first, hence the reversed offsets.
                row.assign(size_t(w) * 3, 0);
                for (int32_t x = 0; x < w; ++x) { row[x] = src[3 * x + 2]; row[w + x] = src[3 * x + 1]; row[2 * w + x] = src[3 * x]; }
            }
        } else {
            row.assign(src, src + w);
            // Fills the row up to its even length with zeros; a width of 5 gives 6 bytes.
            row.resize(rowBytes, 0);
        }
        WriteRow(wr, rowBytes, row);
    }
    // Packed rows can end at an odd offset, and DecodePict expects opcodes at even ones.
    if (bytes.size() % 2) wr.U8(0);
    wr.U16(0x00FF);
    // The size leaves out the 512 leading bytes. A picture of 70000 bytes (0x11170) is stored as
    // 0x1170; the decoder does not look at this field.
    const size_t size = bytes.size() - 512;
    bytes[512] = uint8_t(size >> 8);
    bytes[513] = uint8_t(size);
    out = std::move(bytes);
    return true;
}

namespace {

// The version opcode sits after the 2-byte size and the 8-byte frame, hence offset 10. Success
// also guarantees the 14 bytes that DecodePict then steps over.
bool HasPictVersion2(const uint8_t* data, size_t size, size_t start) {
    return size >= start + 14 && data[start + 10] == 0x00 && data[start + 11] == 0x11 && data[start + 12] == 0x02 &&
           data[start + 13] == 0xFF;
}

bool ReadPixMap(Reader& r, uint16_t opcode, Bitmap& out, std::string& error) {
    const bool direct = opcode == 0x009A || opcode == 0x009B;
    if (direct && !r.Skip(4)) return error = "PICT: the pixel map is cut short", false;
    uint16_t rowBytes = 0, top = 0, left = 0, bottom = 0, right = 0, version = 0, packType = 0, pixelType = 0,
             pixelSize = 0, cmpCount = 0, cmpSize = 0;
    uint32_t packSize = 0, hRes = 0, vRes = 0, planeBytes = 0, table = 0, reserved = 0;
    if (!r.U16(rowBytes) || !r.U16(top) || !r.U16(left) || !r.U16(bottom) || !r.U16(right))
        return error = "PICT: the pixel map is cut short", false;
    const bool pixMap = (rowBytes & 0x8000) != 0;
    // Drops the two top bits, which are flags and not part of the length.
    rowBytes &= 0x3FFF;
    // The bounds are signed: a left edge of 0xFFF6 is -10, and with a right edge of 20 the width
    // is 30.
    const int32_t w = int16_t(right) - int16_t(left), h = int16_t(bottom) - int16_t(top);
    if (w <= 0 || h <= 0) return error = "PICT: the pixel map has no size", false;
    int bits = 1;
    bool packedPlanes = false;
    std::vector<media::RGBQUAD> palette;
    if (pixMap) {
        if (!r.U16(version) || !r.U16(packType) || !r.U32(packSize) || !r.U32(hRes) || !r.U32(vRes) || !r.U16(pixelType) ||
            !r.U16(pixelSize) || !r.U16(cmpCount) || !r.U16(cmpSize) || !r.U32(planeBytes) || !r.U32(table) || !r.U32(reserved))
            return error = "PICT: the pixel map is cut short", false;
        bits = pixelSize;
        if (direct) {
            if (pixelSize != 32 || (cmpCount != 3 && cmpCount != 4) || cmpSize != 8)
                return error = "PICT: only 32-bit direct pixels are read", false;
            packedPlanes = packType == 4 || packType == 0;
            if (packedPlanes && uint32_t(w) * cmpCount > 0x7FFF) return error = "PICT: the rows are too long", false;
        } else {
            if (pixelSize != 8 && pixelSize != 4 && pixelSize != 1) return error = "PICT: unsupported pixel size", false;
            uint32_t seed; uint16_t flags, count;
            if (!r.U32(seed) || !r.U16(flags) || !r.U16(count)) return error = "PICT: the colour table is cut short", false;
            // The count is the last index, so 255 is the largest allowed for 8 bits and 1 for 1
            // bit.
            if (count >= (1u << pixelSize)) return error = "PICT: the colour table is too long", false;
            // The palette gets its full size, filled with black, so pixel values that the file's
            // table leaves out still have an entry.
            palette.assign(size_t(1) << pixelSize, media::RGBQUAD{0, 0, 0, 0});
            for (uint32_t i = 0; i <= count; ++i) {
                uint16_t value, red, green, blue;
                if (!r.U16(value) || !r.U16(red) || !r.U16(green) || !r.U16(blue)) return error = "PICT: the colour table is cut short", false;
                // With the high flag bit set entries count by position; otherwise each names its
                // own index, and an index beyond the palette is dropped.
                const size_t index = (flags & 0x8000) ? i : value;
                if (index < palette.size()) palette[index] = media::RGBQUAD{uint8_t(blue >> 8), uint8_t(green >> 8), uint8_t(red >> 8), 0};
            }
        }
    } else {
        // A plain bitmap has no colour table: 0 is white and 1 is black.
        palette = {media::RGBQUAD{255, 255, 255, 0}, media::RGBQUAD{0, 0, 0, 0}};
    }
    const uint64_t minimumRow = direct ? (packedPlanes ? uint64_t(w) * cmpCount : uint64_t(w) * 4) : (uint64_t(w) * bits + 7) / 8;
    if (rowBytes < minimumRow && !(direct && packedPlanes && rowBytes >= uint64_t(w) * 4))
        return error = "PICT: the row size does not match the pixel map", false;
    if (!r.Skip(18)) return error = "PICT: the pixel map is cut short", false;  // source and destination rectangles, mode
    if (opcode == 0x0099 || opcode == 0x009B || opcode == 0x0091) {
        uint16_t regionSize;
        // The region size includes its own two bytes, so a value below 2 is refused before the
        // subtraction could wrap.
        if (!r.U16(regionSize) || regionSize < 2 || !r.Skip(regionSize - 2u)) return error = "PICT: the mask region is cut short", false;
    }
    // PackBits gives at most 128 bytes for 2 (rows of under 8 bytes are stored as they are): a
    // picture that would need more than the data after the header can give is refused before any
    // room is taken for it.
    const uint64_t pictureBytes = uint64_t(Bitmap::RowBytes(w, direct ? 24 : bits)) * uint64_t(h);
    // With 100 bytes left, at most 100 * 64 + 64 = 6464 picture bytes are accepted.
    if (pictureBytes > uint64_t(r.Remaining()) * 64 + 64)
        return error = "PICT: " + std::to_string(r.Remaining()) + " bytes of data cannot hold a " + std::to_string(w) + " x " +
                       std::to_string(h) + " picture", false;
    if (!out.Create(w, h, direct ? 24 : bits, true, InitialPixels::kPaddingOnly))
        return error = "PICT: the picture is too large", false;
    if (!direct) out.Palette() = palette;
    // Resolutions are 16.16 fixed point: 0x012C0000 gives 300. A whole part of zero, or a plain
    // bitmap, falls back to 72.
    out.SetResolution(pixMap && (hRes >> 16) ? int32_t(hRes >> 16) : 72, pixMap && (vRes >> 16) ? int32_t(vRes >> 16) : 72);
    const bool packed = opcode != 0x0090 && opcode != 0x0091 && !(direct && packType == 1);
    // Packed planes unpack to w bytes per component, not to rowBytes: 100 pixels of 3 components
    // give 300 bytes although the declared row size may be 400.
    const size_t rowLength = direct && packedPlanes && rowBytes >= 8 ? size_t(w) * cmpCount : rowBytes;
    std::vector<uint8_t> row(rowLength);
    for (int32_t y = 0; y < h; ++y) {
        if (!ReadRow(r, rowBytes, packed, row)) return error = "PICT: row " + std::to_string(y) + " is damaged or cut short", false;
        uint8_t* dst = out.StoredRow(y);
        if (!direct) {
            std::memcpy(dst, row.data(), std::min<size_t>(out.Stride(), (size_t(w) * bits + 7) / 8));
        } else if (packedPlanes && rowBytes >= 8) {
            // For w = 100 and four components, red starts at 100, green at 200 and blue at 300.
            const size_t skip = cmpCount == 4 ? size_t(w) : 0;  // alpha plane first
            for (int32_t x = 0; x < w; ++x) {
                dst[3 * x + 2] = row[skip + x];
                dst[3 * x + 1] = row[skip + w + x];
                dst[3 * x] = row[skip + 2 * size_t(w) + x];
            }
        } else {
            for (int32_t x = 0; x < w; ++x) {
                dst[3 * x + 2] = row[4 * size_t(x) + 1];
                dst[3 * x + 1] = row[4 * size_t(x) + 2];
                dst[3 * x] = row[4 * size_t(x) + 3];
            }
        }
    }
    return true;
}

}  // namespace

bool DecodePict(const uint8_t* data, size_t size, Bitmap& bitmap, std::string& error) {
    size_t start;
    // The form with 512 leading bytes is tried first, then a bare picture starting at offset 0.
    if (HasPictVersion2(data, size, 512)) start = 512;
    else if (HasPictVersion2(data, size, 0)) start = 0;
    else return error = "PICT: not a version 2 picture", false;
    Reader r(data, size, start + 14);
    for (;;) {
        // Opcodes lie at even offsets. Both possible starts are even, so the parity of the file
        // position can be used directly. Running out of data here or at the opcode leaves the loop
        // for the final error.
        if (r.Position() % 2 && !r.Skip(1)) break;
        uint16_t opcode;
        if (!r.U16(opcode)) break;
        switch (opcode) {
        case 0x0000: case 0x001E: continue;
        case 0x0C00: if (!r.Skip(24)) return error = "PICT: the header is cut short", false; continue;
        case 0x0001: {
            uint16_t n;
            if (!r.U16(n) || n < 2 || !r.Skip(n - 2u)) return error = "PICT: the clip region is cut short", false;
            continue;
        }
        case 0x00A0: if (!r.Skip(2)) return error = "PICT: a comment is cut short", false; continue;
        case 0x00A1: {
            uint16_t kind, n;
            if (!r.U16(kind) || !r.U16(n) || !r.Skip(n)) return error = "PICT: a comment is cut short", false;
            continue;
        }
        case 0x0090: case 0x0091: case 0x0098: case 0x0099: case 0x009A: case 0x009B: {
            // Decoding goes into a local bitmap, so the caller's stays unchanged when ReadPixMap
            // fails.
            Bitmap out;
            if (!ReadPixMap(r, opcode, out, error)) return false;
            bitmap = std::move(out);
            return true;
        }
        case 0x00FF: return error = "PICT: the picture holds no pixel map", false;
        // The data length of an opcode not listed here is unknown, so it cannot be stepped over
        // and decoding ends.
        default: {
            char text[64];
            std::snprintf(text, sizeof text, "PICT: opcode 0x%04X is not supported", opcode);
            error = text;
            return false;
        }
        }
    }
    error = "PICT: the picture is cut short";
    return false;
}

}  // namespace manager
