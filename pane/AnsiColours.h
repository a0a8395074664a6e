// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "text/Sgr.h"

#include <QColor>

class QPalette;

namespace tamsel {

// The colours a cell with SGR attributes is drawn in on the pane's palette. The sixteen
// standard colours have a darker set for a light base and a brighter one for a dark base, and
// any foreground too close to its background in lightness is moved toward the palette's text
// colour, so that black on a dark pane or yellow on a white one stays readable.
struct CellColours {
    QColor text;
    QColor background; // invalid: the pane's own
    bool underline = false;
};

CellColours ColoursFor(const Attributes& attributes, const QPalette& palette);

// The colour of the lines the program writes itself (sent lines echoed, the reopen gap mark):
// a blue far from the base in lightness, on a light palette as on a dark one.
QColor OwnLineColour(const QPalette& palette);

} // namespace tamsel
