#pragma once
// Fonts and colours as the settings store keeps them: font records with the height in tenths of a
// point, colours as 0x00BBGGRR.
#include <QColor>
#include <QFont>

#include "controller/app/settings_store.h"

namespace controller::program {

QFont FontFromSettings(const app::FontSettings& font);
// The Qt font into the record; what Qt has no word for (character set, pitch) is kept.
app::FontSettings FontToSettings(const QFont& font, app::FontSettings kept);
QColor ColourFromStored(uint32_t value);
uint32_t ColourToStored(const QColor& colour);

}  // namespace controller::program
