/*
 * Converts fonts and colours between the settings records and Qt's types, one function for each
 * direction.
 */
#include "controller/program/stored_style.h"

namespace controller::program {

QFont FontFromSettings(const app::FontSettings& font) {
    QFont qfont(QString::fromStdString(font.faceName));
    if (font.height > 0) qfont.setPointSizeF(font.height / 10.0);
    qfont.setBold(font.weight >= 700);
    qfont.setItalic(font.italic != 0);
    qfont.setUnderline(font.underline != 0);
    qfont.setStrikeOut(font.strikeOut != 0);
    return qfont;
}

app::FontSettings FontToSettings(const QFont& font, app::FontSettings kept) {
    kept.faceName = font.family().toStdString();
    // Rounds to the nearest tenth: 10.5 points become 105. A font sized in pixels reports -1, so
    // the kept height stays.
    if (font.pointSizeF() > 0) kept.height = int32_t(font.pointSizeF() * 10 + 0.5);
    kept.weight = font.bold() ? 700 : 400;
    kept.italic = font.italic();
    kept.underline = font.underline();
    kept.strikeOut = font.strikeOut();
    return kept;
}

// Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255. The top byte is
// ignored.
QColor ColourFromStored(uint32_t value) { return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF)); }
uint32_t ColourToStored(const QColor& colour) {
    return uint32_t(colour.red()) | (uint32_t(colour.green()) << 8) | (uint32_t(colour.blue()) << 16);
}

}  // namespace controller::program
