// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/CharacterViews.h"

#include "pane/OutputPane.h"
#include "prefs/Preferences.h"
#include "send/SendControls.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>

namespace tamsel {

namespace {
// Holds one view and one colours flag, and copies both to the menu ticks, the output pane and the
// send field. Menu clicks and the command line change the two fields, then Apply brings the
// widgets in line with them. Clicks are also written to the preferences, from which the
// constructor takes the starting state.
constexpr const char* kViewKey = "view";
constexpr const char* kColoursKey = "colours";
} // namespace

const char* CharacterViews::Name(View view) {
    return view == View::Utf8 ? "utf8" : view == View::Hex ? "hex" : "latin1";
}

std::optional<CharacterViews::View> CharacterViews::FromName(const QString& name) {
    if (name == QLatin1String("latin1")) return View::Latin1;
    if (name == QLatin1String("utf8")) return View::Utf8;
    if (name == QLatin1String("hex")) return View::Hex;
    return std::nullopt;
}

CharacterViews::CharacterViews(OutputPane* pane, SendControls* sender, Preferences& preferences)
    : QObject(pane), m_pane(pane), m_sender(sender), m_preferences(preferences) {
    auto* menu = new QMenu(tr("Characters"), pane);
    m_group = new QActionGroup(this);
    m_latin1 = menu->addAction(tr("Latin-1 (one character per byte)"));
    m_utf8 = menu->addAction(tr("UTF-8"));
    m_hex = menu->addAction(tr("Hex"));
    for (QAction* a : {m_latin1, m_utf8, m_hex}) {
        a->setCheckable(true);
        m_group->addAction(a);
    }
    menu->addSeparator();
    m_colourAction = menu->addAction(tr("Colours"));
    m_colourAction->setCheckable(true);
    pane->addAction(menu->menuAction());
    // The triggered signal comes from a user's choice and not from setChecked, so the ticks Apply
    // sets do not call back into Choose.
    connect(m_latin1, &QAction::triggered, this, [this] { Choose(View::Latin1, true); });
    connect(m_utf8, &QAction::triggered, this, [this] { Choose(View::Utf8, true); });
    connect(m_hex, &QAction::triggered, this, [this] { Choose(View::Hex, true); });
    connect(m_colourAction, &QAction::triggered, this, [this](bool on) {
        m_colours = on;
        m_preferences.SetBool(kColoursKey, on);
        Apply();
    });

    const std::string view = m_preferences.GetChoice(kViewKey, {"latin1", "utf8", "hex"}, "latin1");
    m_view = FromName(QString::fromStdString(view)).value_or(View::Latin1);
    // With no colours choice stored, a stored "utf8" starts with colours on, "latin1" or "hex"
    // with them off.
    m_colours = m_preferences.GetBool(kColoursKey, m_view == View::Utf8);
    Apply();
}

void CharacterViews::ForThisRun(std::optional<View> view, std::optional<bool> colours) {
    // The view goes first: Choose sets m_colours from the preferences, which would overwrite a
    // colours value applied before it. The closing Apply is needed when only colours is given.
    if (view) Choose(*view, false);
    if (colours) m_colours = *colours;
    Apply();
}

// Colours follow the new view's default unless the user chose them.
void CharacterViews::Choose(View view, bool remember) {
    m_view = view;
    m_colours = m_preferences.GetBool(kColoursKey, view == View::Utf8);
    if (remember) m_preferences.Set(kViewKey, Name(view));
    Apply();
}

void CharacterViews::Apply() {
    m_latin1->setChecked(m_view == View::Latin1);
    m_utf8->setChecked(m_view == View::Utf8);
    m_hex->setChecked(m_view == View::Hex);
    m_colourAction->setChecked(m_colours);
    m_colourAction->setEnabled(m_view != View::Hex);
    m_pane->SetRule(CellRule{m_view == View::Utf8, m_colours});
    m_pane->SetHex(m_view == View::Hex);
    m_sender->SetUtf8(m_view == View::Utf8);
}

} // namespace tamsel
