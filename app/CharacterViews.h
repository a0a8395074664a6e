// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <optional>

class QAction;
class QActionGroup;

namespace tamsel {

class OutputPane;
class Preferences;
class SendControls;

// How the output pane shows the bytes it keeps, chosen in its context menu ("Characters":
// Latin-1, UTF-8 or Hex, and "Colours") and remembered in the preferences: one character per byte
// on a first start, as always. Colours (SGR escape sequences drawn as attributes, other escape
// sequences hidden) are on by default in the UTF-8 view and off in the Latin-1 view, so that a
// first start shows every byte. The send field and typing into the pane follow the view. The
// hex view shows the bytes as the device sent them, CRs included (OutputPane::SetHex); colours
// mean nothing there, and the send field stays as in the Latin-1 view.
class CharacterViews : public QObject {
public:
    enum class View { Latin1, Utf8, Hex };

    CharacterViews(OutputPane* pane, SendControls* sender, Preferences& preferences);

    View Current() const { return m_view; }
    bool Colours() const { return m_colours; }
    // The command line's choice for this run: shown, not remembered.
    void ForThisRun(std::optional<View> view, std::optional<bool> colours);

    static const char* Name(View view);
    static std::optional<View> FromName(const QString& name);

private:
    void Choose(View view, bool remember);
    void Apply();

    OutputPane* m_pane;
    SendControls* m_sender;
    Preferences& m_preferences;
    View m_view = View::Latin1;
    bool m_colours = false;
    QActionGroup* m_group;
    QAction* m_latin1;
    QAction* m_utf8;
    QAction* m_hex;
    QAction* m_colourAction;
};

} // namespace tamsel
