// SPDX-License-Identifier: GPL-3.0-or-later
#include "find/FindBar.h"

#include "pane/HexRows.h"
#include "pane/OutputPane.h"
#include "text/Utf8.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>

namespace tamsel {

namespace {

// About 5 ms of searching between two turns of the event loop.
constexpr std::size_t kSliceBytes = 32u << 20;
// A selection this short and on one line is offered as the text to find.
constexpr std::size_t kLongestOffer = 200;

QPushButton* MakeButton(QWidget* parent, const QString& caption, const QString& name) {
    auto* button = new QPushButton(caption, parent);
    button->setAccessibleName(name);
    button->setAutoDefault(true); // Enter presses the focused button
    return button;
}

} // namespace

FindBar::FindBar(OutputPane* pane) : Panel(pane), m_pane(pane) {
    setObjectName(QStringLiteral("FindBar"));
    setAccessibleName(tr("Find bar"));
    setFont(QApplication::font()); // not the pane's fixed-width font
    setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);

    BuildRow();
    AddKeys();

    // Positions found so far mean nothing once the user changes the text.
    connect(m_pane, &OutputPane::UserEdit, this, [this] {
        m_last.reset();
        if (m_search) Start(m_backward);
    });
    connect(m_pane, &OutputPane::Cleared, this, [this] {
        m_last.reset();
        m_heldView = false; // clearing follows new lines again
        Cancel();
        m_status->clear();
    });

    m_slice.setSingleShot(true);
    connect(&m_slice, &QTimer::timeout, this, &FindBar::Continue);
    m_pane->installEventFilter(this);
    m_pane->viewport()->installEventFilter(this);
    hide();
}

void FindBar::BuildRow() {
    auto* label = new QLabel(tr("Find:"), this);
    m_field = new QLineEdit(this);
    m_field->setAccessibleName(tr("Find"));
    label->setBuddy(m_field);
    m_ignoreCase = new QCheckBox(tr("Ignore case"), this);
    m_ignoreCase->setAccessibleName(m_ignoreCase->text());
    auto* previousButton = MakeButton(this, tr("Previous"), tr("Find previous"));
    auto* nextButton = MakeButton(this, tr("Next"), tr("Find next"));
    m_status = new QLabel(this); // its text is what a screen reader hears
    auto* closeButton = MakeButton(this, tr("Close"), tr("Close find bar"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(label);
    row->addWidget(m_field, 1);
    row->addWidget(m_ignoreCase);
    row->addWidget(previousButton);
    row->addWidget(nextButton);
    row->addWidget(m_status, 1);
    row->addWidget(closeButton);
    setTabOrder(m_pane, m_field);
    setTabOrder(m_field, m_ignoreCase);
    setTabOrder(m_ignoreCase, previousButton);
    setTabOrder(previousButton, nextButton);
    setTabOrder(nextButton, closeButton);

    connect(m_field, &QLineEdit::textEdited, m_status, &QLabel::clear);
    connect(previousButton, &QPushButton::clicked, this, &FindBar::FindPrevious);
    connect(nextButton, &QPushButton::clicked, this, &FindBar::FindNext);
    connect(closeButton, &QPushButton::clicked, this, &FindBar::Close);
}

// Ctrl+F and "Find..." in the pane's menu open the bar; F3 and Shift+F3 search anywhere in the
// window, Escape closes the bar from it or from the pane.
void FindBar::AddKeys() {
    auto* open = new QAction(tr("Find\u2026"), m_pane);
    open->setShortcut(QKeySequence::Find);
    connect(open, &QAction::triggered, this, &FindBar::Open);
    m_pane->addAction(open);
    auto* next = new QShortcut(QKeySequence(Qt::Key_F3), m_pane);
    connect(next, &QShortcut::activated, this, &FindBar::FindNext);
    auto* previous = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F3), m_pane);
    connect(previous, &QShortcut::activated, this, &FindBar::FindPrevious);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), m_pane);
    escape->setContext(Qt::WidgetWithChildrenShortcut); // in the pane or the bar
    connect(escape, &QShortcut::activated, this, [this] {
        if (isVisible()) Close();
    });
}

QString FindBar::Status() const {
    return m_status->text();
}

void FindBar::Open() {
    const LineStore::Pos from = m_pane->SelectionStart(), to = m_pane->SelectionEnd();
    const auto [hexFrom, hexTo] = m_pane->HexSelection();
    if (m_pane->Hex() && hexFrom < hexTo && hexTo - hexFrom <= kLongestOffer / 3) {
        // The selected bytes as hex pairs, as the field takes them in this view.
        QString pairs;
        for (const char b : m_pane->Device().Read(hexFrom, static_cast<std::size_t>(hexTo - hexFrom)))
            pairs += QStringLiteral("%1 ").arg(static_cast<unsigned char>(b), 2, 16, QLatin1Char('0'));
        m_field->setText(pairs.trimmed());
    } else if (!m_pane->Hex() && m_pane->HasSelection() && from.line == to.line &&
               to.col - from.col <= kLongestOffer) {
        m_field->setText(QString::fromUtf8(m_pane->ShownText(from, to)));
    }
    show(); // places the bar
    raise();
    m_field->setFocus(Qt::ShortcutFocusReason);
    m_field->selectAll();
}

void FindBar::Close() {
    Cancel();
    m_pane->ClearFound();
    m_pane->ClearHexFound();
    if (m_heldView) m_pane->SetFollowing(true);
    m_heldView = false;
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    hide();
    if (hadFocus) m_pane->setFocus(Qt::OtherFocusReason);
}

void FindBar::Start(bool backward) {
    const QString text = m_field->text();
    if (text.isEmpty()) return Open();
    if (isHidden()) {
        show();
        raise();
    }
    Cancel();
    m_backward = backward;
    if (m_pane->Hex()) return StartHex(text, backward);
    // The text as the pane's bytes by the view's rule; a character without one is nowhere there.
    Latin1Text needle =
        ToViewBytes({QStringView(text).utf16(), static_cast<std::size_t>(text.size())}, m_pane->Rule().utf8);
    if (needle.leftOut) return Show(Find::Status::NotFound);
    m_search.emplace(std::move(needle.bytes), m_ignoreCase->isChecked(), backward, Origin(backward),
                     m_pane->Rule().escapes, m_pane->Rule().utf8);
    Continue();
}

LineStore::Pos FindBar::Origin(bool backward) const {
    const LineStore::Pos from = m_pane->SelectionStart(), to = m_pane->SelectionEnd();
    if (m_pane->HasSelection()) return backward ? from : to;
    // Received text took the caret (and the match's selection) away: go on from the match.
    if (m_last && m_pane->CaretMovedByReceive()) return backward ? m_last->begin : m_last->end;
    return m_pane->Caret();
}

void FindBar::StartHex(const QString& text, bool backward) {
    std::optional<std::string> needle = hex_rows::ParseHexBytes(text.toStdString());
    if (!needle || needle->empty()) return m_status->setText(tr("Type the bytes in hex, as 0d 0a"));
    const auto [from, to] = m_pane->HexSelection();
    m_hexSearch.emplace(std::move(*needle), backward, backward ? from : to);
    Continue();
}

// New lines would take the view away from the match: it stays until the bar closes.
void FindBar::HoldFollow() {
    if (!m_pane->Following()) return;
    m_pane->SetFollowing(false);
    m_heldView = true;
}

void FindBar::ShowOutcome(Find::Status status, bool wrapped) {
    m_status->setText(status != Find::Status::Found ? tr("Not found")
                      : !wrapped                    ? QString()
                      : m_backward                  ? tr("Wrapped around to the bottom")
                                                    : tr("Wrapped around to the top"));
}

void FindBar::ShowHex(Find::Status status) {
    if (status == Find::Status::Found) {
        HoldFollow();
        const std::uint64_t from = m_hexSearch->Result(), to = from + m_hexSearch->Size();
        m_pane->SetHexSelection(from, to);
        m_pane->SetHexFound(from, to); // stays when the selection goes
    }
    ShowOutcome(status, status == Find::Status::Found && m_hexSearch->Wrapped());
    m_hexSearch.reset();
    Place();
}

void FindBar::Continue() {
    const Find::Status status = m_hexSearch ? m_hexSearch->Step(m_pane->Device(), kSliceBytes)
                                            : m_search->Step(m_pane->Store(), kSliceBytes);
    if (status != Find::Status::Running) return m_hexSearch ? ShowHex(status) : Show(status);
    m_status->setText(tr("Searching\u2026"));
    m_slice.start(0);
}

void FindBar::Show(Find::Status status) {
    if (status == Find::Status::Found) {
        m_last = m_search->Result();
        HoldFollow();
        Reserve(0, 0); // Place() sees where the match would be under a bar laid over the text
        m_pane->SetSelection(m_last->begin, m_last->end);
        m_pane->SetFound(m_last->begin, m_last->end); // stays when received text ends the selection
        m_pane->ScrollToShow(m_last->begin);
    }
    ShowOutcome(status, status == Find::Status::Found && m_search->Wrapped());
    m_search.reset();
    Place();
}

void FindBar::Cancel() {
    m_slice.stop();
    m_search.reset();
    m_hexSearch.reset();
}

// The bar takes a strip of the pane, which the pane keeps free of text: the bottom one, or the
// top one while the match shown would be under the bottom one.
void FindBar::Place() {
    const QRect view = m_pane->viewport()->geometry();
    const QRect area = view.marginsAdded(m_pane->ReservedEdges());
    const int height = sizeHint().height();
    QRect bar(area.left(), area.bottom() + 1 - height, area.width(), height);
    const bool top = m_last && m_pane->CellRect(m_last->begin).translated(view.topLeft()).intersects(bar);
    if (top) bar.moveTop(area.top());
    setGeometry(bar);
    if (!isVisible()) return;
    const QMargins was = m_pane->ReservedEdges();
    Reserve(top ? height : 0, top ? 0 : height);
    if (m_last && m_pane->ReservedEdges() != was) m_pane->ScrollToShow(m_last->begin);
}

void FindBar::Reserve(int top, int bottom) {
    m_reserving = true; // the viewport's resizes from this are no reason to place the bar again
    m_pane->ReserveEdges(top, bottom);
    m_reserving = false;
}

void FindBar::showEvent(QShowEvent* event) {
    Panel::showEvent(event);
    Place();
}

void FindBar::hideEvent(QHideEvent* event) {
    Panel::hideEvent(event);
    Reserve(0, 0);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Resize && isVisible() && !m_reserving) Place();
    return Panel::eventFilter(watched, event);
}

void FindBar::keyPressEvent(QKeyEvent* event) {
    // Enter in the field or on the check box; Shift+Enter goes back.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        Start(event->modifiers() & Qt::ShiftModifier);
    // Keys the bar's controls leave would otherwise go on to the pane and edit its text.
    event->accept();
}

void FindBar::mousePressEvent(QMouseEvent* event) {
    event->accept(); // not a click in the pane's text
}

} // namespace tamsel
