// SPDX-License-Identifier: GPL-3.0-or-later
#include "pane/CellPainter.h"

#include "pane/AnsiColours.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QtMath>
#include <algorithm>

namespace tamsel {

// Paints bytes or decoded cells as glyph runs at fixed cell positions. SetFont() comes first: it
// fills the glyph tables and the cell measures that the drawing methods read. Draw() gathers one
// run for all its bytes and then adds the boxes, while DrawCells() steps through a line cell by
// cell and draws the gathered run whenever the colour may change. They share m_runGlyphs and
// m_runPositions with DrawBoxes(), which empties both, so a pending run must be drawn before boxes
// are.
void CellPainter::SetFont(const QFont& font, const QPaintDevice* device) {
    const QFont sized(font, device);
    m_textFont = sized;
    m_font = QRawFont::fromFont(sized);
    const QFontMetrics fm(sized, device);
    m_lineHeight = std::max(1, fm.lineSpacing());
    m_ascent = fm.ascent();

    QChar latin1[256];
    for (int c = 0; c < 256; ++c)
        latin1[c] = QChar(static_cast<char16_t>(c));
    // Passed as the room in m_glyphs and overwritten with the number of glyphs found.
    int count = 256;
    m_glyphs.fill(0);
    m_font.glyphIndexesForChars(latin1, 256, m_glyphs.data(), &count);
    QPointF advances[256];
    m_font.advancesForGlyphIndexes(m_glyphs.data(), advances, 256);
    // The widest printable glyph sets the cell, so none spills into its neighbour.
    qreal widest = 1;
    for (int c = 0; c < 256; ++c)
        if (!IsControl(static_cast<unsigned char>(c))) widest = std::max(widest, advances[c].x());
    // The 0.01 absorbs rounding noise: a widest advance of 8.004 gives 8 pixels, one of 8.3 gives
    // 9.
    m_cellWidth = std::max(1, qCeil(widest - 0.01));

    QFont small(sized);
    // Two digits must fit one above the other: a line height of 16 gives digits of 6 pixels, and
    // very small fonts stop at 5.
    small.setPixelSize(std::max(5, (m_lineHeight - 3) / 2));
    m_digitFont = QRawFont::fromFont(QFont(small, device));
    const QString hex = QStringLiteral("0123456789ABCDEF");
    count = 16;
    m_digitFont.glyphIndexesForChars(hex.constData(), 16, m_digits.data(), &count);
    QPointF digitAdvance[1];
    m_digitFont.advancesForGlyphIndexes(&m_digits[0], digitAdvance, 1);
    // Centres a digit in the box, which is one pixel narrower than the cell; the advance of '0'
    // stands for all sixteen. With a cell of 8 and an advance of 4 the digit starts at 1.5.
    m_digitX = (m_cellWidth - 1 - digitAdvance[0].x()) / 2;
    m_digitAscent = m_digitFont.capHeight();
}

void CellPainter::Draw(QPainter& p, std::string_view bytes, int x, int y) {
    m_runGlyphs.clear();
    m_runPositions.clear();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        // Skipped bytes still take up their cell, because the position comes from i and not from
        // the number of glyphs gathered.
        if (b == ' ' || IsControl(b)) continue;
        m_runGlyphs.append(m_glyphs[b]);
        m_runPositions.append(QPointF(x + static_cast<int>(i) * m_cellWidth, y + m_ascent));
    }
    if (!m_runGlyphs.isEmpty()) {
        QGlyphRun run;
        run.setRawFont(m_font);
        // The run only points at the two arrays, so they must stay unchanged until it has been
        // drawn.
        run.setRawData(m_runGlyphs.constData(), m_runPositions.constData(),
                       static_cast<int>(m_runGlyphs.size()));
        p.drawGlyphRun(QPointF(0, 0), run);
    }
    DrawBoxes(p, bytes, x, y);
}

// Box edges are filled rectangles: cheaper than stroked lines on the raster engine.
void CellPainter::DrawBoxes(QPainter& p, std::string_view bytes, int x, int y, bool everyByte) {
    m_runGlyphs.clear();
    m_runPositions.clear();
    const QColor color = p.pen().color();
    // A line height of 16 gives a box 14 high that starts one pixel down, with 6 pixels for each
    // digit inside its edges.
    const int top = y + 1, height = std::max(3, m_lineHeight - 2), half = (height - 2) / 2;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (!everyByte && !IsControl(b)) continue;
        // One column of the cell stays blank, so neighbouring boxes do not merge.
        const int left = x + static_cast<int>(i) * m_cellWidth, width = std::max(2, m_cellWidth - 1);
        p.fillRect(left, top, width, 1, color);
        p.fillRect(left, top + height - 1, width, 1, color);
        p.fillRect(left, top, 1, height, color);
        p.fillRect(left + width - 1, top, 1, height, color);
        // Centres the digit's height in the upper half: with a half of 6 and a capital height of
        // 5, half a pixel is left above and below. The second digit sits exactly one half lower.
        const qreal baseline = top + 1 + (half + m_digitAscent) / 2;
        m_runGlyphs.append(m_digits[b >> 4]);
        m_runPositions.append(QPointF(left + m_digitX, baseline));
        m_runGlyphs.append(m_digits[b & 0xF]);
        m_runPositions.append(QPointF(left + m_digitX, baseline + half));
    }
    if (m_runGlyphs.isEmpty()) return;
    QGlyphRun run;
    run.setRawFont(m_digitFont);
    run.setRawData(m_runGlyphs.constData(), m_runPositions.constData(), static_cast<int>(m_runGlyphs.size()));
    p.drawGlyphRun(QPointF(0, 0), run);
    // DrawCells() goes on gathering text after a box; digit indexes left here would be drawn again
    // with the text font.
    m_runGlyphs.clear();
    m_runPositions.clear();
}

// Draws what has been gathered in the text font and starts a new run. The painter's pen is left at
// `colour`; DrawCells() puts the old one back at the end.
void CellPainter::FlushGlyphs(QPainter& p, const QColor& colour) {
    if (m_runGlyphs.isEmpty()) return;
    p.setPen(colour);
    QGlyphRun run;
    run.setRawFont(m_font);
    run.setRawData(m_runGlyphs.constData(), m_runPositions.constData(), static_cast<int>(m_runGlyphs.size()));
    p.drawGlyphRun(QPointF(0, 0), run);
    m_runGlyphs.clear();
    m_runPositions.clear();
}

void CellPainter::DrawText(QPainter& p, char32_t code, int left, int width, int y, const QColor& colour) {
    const QString text = QString::fromUcs4(&code, 1);
    p.setPen(colour);
    p.setFont(m_textFont);
    // A character of width 0 still gets a rectangle of one cell to be centred in.
    const QRect cells(left, y, std::max(1, width) * m_cellWidth, m_lineHeight);
    p.drawText(cells, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, text);
}

void CellPainter::DrawCells(QPainter& p, std::string_view line, std::size_t from, std::size_t to,
                            CellRule rule, int x, int y, Attributes& attributes, const QPalette* palette) {
    const QColor pen = p.pen().color();
    CellColours colours = palette ? ColoursFor(attributes, *palette) : CellColours{pen, {}, false};
    m_runGlyphs.clear();
    m_runPositions.clear();
    int cell = 0, lastLeft = x;
    for (std::size_t i = from; i < to;) {
        const Cell c = CellAt(line, i, rule);
        if (c.kind == Cell::Kind::Escape) {
            ApplyEscape(attributes, line.substr(i, c.bytes));
            // The glyphs gathered so far belong to the old colours and must be drawn before these
            // change. Without a palette the attributes are still kept up to date for the caller,
            // but the colours stay the pen's.
            if (palette) {
                FlushGlyphs(p, colours.text);
                colours = ColoursFor(attributes, *palette);
            }
            i += c.bytes;
            continue;
        }
        // A character of width 0 is drawn over the cell before it, or at x when it comes first;
        // its background and underline are then zero pixels wide.
        const int left = c.width == 0 ? lastLeft : x + cell * m_cellWidth, cells = c.width * m_cellWidth;
        if (colours.background.isValid()) p.fillRect(left, y, cells, m_lineHeight, colours.background);
        if (colours.underline) p.fillRect(left, y + qRound(m_ascent) + 1, cells, 1, colours.text);
        if (c.kind == Cell::Kind::Box) {
            // Must come before DrawBoxes(), which would throw the pending glyphs away.
            FlushGlyphs(p, colours.text);
            p.setPen(colours.text);
            DrawBoxes(p, line.substr(i, 1), left, y, true); // a byte of no valid sequence too
        } else if (c.code < 256 && c.width > 0) {
            if (c.code != ' ') {
                m_runGlyphs.append(m_glyphs[c.code]);
                m_runPositions.append(QPointF(left, y + m_ascent));
            }
        } else {
            DrawText(p, c.code, left, c.width, y, colours.text);
        }
        lastLeft = left;
        // Counts cells, not bytes: a two-byte character of width 1 moves i by 2 but the next
        // position by one cell.
        cell += c.width;
        i += c.bytes;
    }
    FlushGlyphs(p, colours.text);
    p.setPen(pen);
}

} // namespace tamsel
