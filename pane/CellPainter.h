// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "text/Cells.h"
#include "text/Sgr.h"

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QVector>
#include <array>
#include <string_view>

class QPainter;
class QPaintDevice;

namespace tamsel {

// Draws bytes on a grid of equal cells from glyphs looked up once per font: a 256-entry table
// of glyph indexes for the Latin-1 characters, placed at the cells' positions, so nothing is
// shaped while painting and every glyph sits where the layout counts it. A control byte
// (0-31, 127-159) gets a box in its cell holding its two hex digits one above the other; so does
// a byte of no valid UTF-8 sequence in the UTF-8 view.
class CellPainter {
public:
    // Resolves the glyphs of `font` as drawn on `device` (its DPI sets the pixel size).
    void SetFont(const QFont& font, const QPaintDevice* device);

    int CellWidth() const { return m_cellWidth; }
    int LineHeight() const { return m_lineHeight; }

    // Draws `bytes` from the cell whose left edge is x, on the row whose top is y.
    void Draw(QPainter& p, std::string_view bytes, int x, int y);

    // Draws line[from, to) by `rule` from the cell whose left edge is x. Escapes passed update
    // `attributes`; with `palette`, cells are drawn in the colours those give, else all in the
    // pen's colour (a selection). Characters outside Latin-1 are drawn as text, so the font's
    // fallbacks supply the glyphs the pane's font lacks; a wide one is centred on its two cells.
    void DrawCells(QPainter& p, std::string_view line, std::size_t from, std::size_t to, CellRule rule, int x,
                   int y, Attributes& attributes, const QPalette* palette);

    static bool IsControl(unsigned char b) { return IsControlByte(b); }

private:
    // Boxes for the control bytes among `bytes`, or for every one of them.
    void DrawBoxes(QPainter& p, std::string_view bytes, int x, int y, bool everyByte = false);
    void FlushGlyphs(QPainter& p, const QColor& colour);
    void DrawText(QPainter& p, char32_t code, int left, int width, int y, const QColor& colour);

    QFont m_textFont;
    QRawFont m_font;
    QRawFont m_digitFont;
    std::array<quint32, 256> m_glyphs{};
    std::array<quint32, 16> m_digits{};
    int m_cellWidth = 8;
    int m_lineHeight = 16;
    qreal m_ascent = 12;
    qreal m_digitX = 0;      // a digit's left edge in its box
    qreal m_digitAscent = 0; // its baseline below the top of its half
    QVector<quint32> m_runGlyphs;
    QVector<QPointF> m_runPositions;
};

} // namespace tamsel
