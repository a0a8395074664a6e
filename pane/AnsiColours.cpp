// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/AnsiColours.h"

#include <QPalette>
#include <cmath>

namespace tamsel {

namespace {

// Black, red, green, yellow, blue, magenta, cyan, white; then their bright forms.
constexpr QRgb kOnLight[16] = {0x000000, 0xB00000, 0x007000, 0x7A5C00, 0x0030C0, 0x9A009A,
                               0x006E7A, 0x606060, 0x505050, 0xD00000, 0x008800, 0x8F6B00,
                               0x2050E0, 0xB000B0, 0x00808C, 0x404040};
// Same order as kOnLight. Black is a mid grey here, so it shows on a dark base.
constexpr QRgb kOnDark[16] = {0x5C5C5C, 0xF05050, 0x50D050, 0xE0C040, 0x6090FF, 0xE070E0, 0x40D0D0, 0xD0D0D0,
                              0x909090, 0xFF7070, 0x70F070, 0xFFE060, 0x80B0FF, 0xFF90FF, 0x70F0F0, 0xFFFFFF};

// Weighted by how bright each primary looks, from 0 for black to 1 for white; pure blue is only
// 0.07.
double Lightness(const QColor& c) {
    return 0.2126 * c.redF() + 0.7152 * c.greenF() + 0.0722 * c.blueF();
}

// Entry n of the 256-colour palette: 16 standard, a 6x6x6 cube, 24 greys.
QColor Indexed(std::uint32_t n, bool dark) {
    if (n < 16) return QColor::fromRgb(dark ? kOnDark[n] : kOnLight[n]);
    if (n < 232) {
        // Steps are 0, 95, 135, 175, 215, 255. Entry 208 becomes 192, split into 5, 2, 0, which
        // gives (255, 135, 0).
        const auto level = [](std::uint32_t v) { return v == 0 ? 0 : static_cast<int>(55 + v * 40); };
        n -= 16;
        return QColor(level(n / 36), level(n / 6 % 6), level(n % 6));
    }
    const int grey = static_cast<int>(8 + (n - 232) * 10);
    return QColor(grey, grey, grey);
}

// 0 = none; otherwise as Attributes keeps it.
QColor Colour(std::uint32_t value, bool dark) {
    // The invalid colour means "not set"; ColoursFor tests for it and puts in the palette's own.
    if (value == 0) return {};
    if (value & Attributes::kRgb) return QColor::fromRgb(value & 0xFFFFFF);
    // Indexes are kept one higher to leave 0 free: value 1 is entry 0, black.
    return Indexed(value - 1, dark);
}

QColor Mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - t) + b.redF() * t),
                            static_cast<float>(a.greenF() * (1 - t) + b.greenF() * t),
                            static_cast<float>(a.blueF() * (1 - t) + b.blueF() * t));
}

} // namespace

CellColours ColoursFor(const Attributes& a, const QPalette& palette) {
    const QColor base = palette.color(QPalette::Base), plain = palette.color(QPalette::Text);
    const bool dark = Lightness(base) < 0.5;
    QColor text = Colour(a.foreground, dark), background = Colour(a.background, dark);
    // Values 1 to 8 are entries 0 to 7, so bold red, value 2, becomes entry 9. Colours already
    // bright stay as they are.
    if (a.foreground > 0 && a.foreground <= 8 && (a.flags & Attributes::Bold))
        text = Indexed(a.foreground - 1 + 8, dark); // bold standard colours are the bright ones
    // Must come before the inverse swap, which would otherwise make an unset text colour the
    // background.
    if (!text.isValid()) text = plain;
    if (a.flags & Attributes::Inverse) {
        const QColor under = background.isValid() ? background : base;
        background = text;
        text = under;
    }
    const QColor behind = background.isValid() ? background : base;
    // Dimming comes before the contrast test, so text it brings too close to the background is
    // moved away again.
    if (a.flags & Attributes::Dim) text = Mix(text, behind, 0.4);
    // Yellow (255, 255, 0) on white differs by 0.07, so it is mixed three quarters toward black,
    // to about (64, 64, 0) and a difference near 0.77. The cell's own background picks white or
    // black, not the pane's.
    if (std::abs(Lightness(text) - Lightness(behind)) < 0.3)
        text = Mix(text, Lightness(behind) < 0.5 ? QColor(Qt::white) : QColor(Qt::black), 0.75);
    return {text, background, (a.flags & Attributes::Underline) != 0};
}

// The light blue has a lightness of about 0.67 and the dark one 0.28, each well clear of a black
// or white base.
QColor OwnLineColour(const QPalette& palette) {
    return Lightness(palette.color(QPalette::Base)) < 0.5 ? QColor(110, 180, 255) : QColor(0, 80, 190);
}

} // namespace tamsel
