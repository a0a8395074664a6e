#pragma once

#include "LineStore.h"

#include <QAbstractScrollArea>
#include <QTimer>

#include <functional>

namespace tamsel {

// The output pane: an editable, wrapping text view over a LineStore that paints only the rows
// on screen, so its cost does not grow with the number of lines. Text is bytes (Latin-1);
// control bytes are drawn as their Unicode control pictures, the stored bytes stay as they are.
//
// The receive rule changes it through LinePane; those changes move the caret to the end and are
// shown at the next display frame, however many arrive before it.
//
// Its context menu lists its own entries, a separator, then every action added to it with
// QWidget::addAction(), so features add entries without editing the pane.
class OutputPane : public QAbstractScrollArea, public LinePane {
    Q_OBJECT
public:
    using Pos = LineStore::Pos;
    // Draws the gutter of a line's first visual row; rowRect spans the gutter's width.
    using GutterPainter = std::function<void(QPainter&, const QRect& rowRect, std::size_t line)>;

    explicit OutputPane(QWidget* parent = nullptr);

    std::size_t LineCount() const override { return m_store.LineCount(); }
    void ExtendLastLine(std::string_view run) override;
    void AppendLine(std::string_view line) override;
    void Clear() override;

    const LineStore& Store() const { return m_store; }
    QString toPlainText() const;
    void setPlainText(const QString& text);

    Pos Caret() const { return m_caret; }
    Pos Anchor() const { return m_anchor; }
    bool HasSelection() const { return m_anchor != m_caret; }
    std::string SelectedBytes() const;
    void SetCaret(Pos pos, bool extendSelection = false);
    void SetSelection(Pos anchor, Pos caret);
    // The user's edit: replaces [from, to) by bytes, moves the caret after them, tells UserEdit.
    void Replace(Pos from, Pos to, std::string_view bytes);
    void SelectAll();
    void Copy() const;
    void Cut();
    void Paste();

    int Columns() const { return m_columns; }
    // Viewport coordinates of the cell at pos; at a line end, the caret's cell.
    QRect CellRect(Pos pos) const;
    Pos PositionAt(QPoint viewportPoint) const { return PosAt(viewportPoint); }
    void ScrollToShow(Pos pos);
    // A strip left of the text, painted by `painter`; 0 (the default) = none.
    void SetGutter(int widthPx, GutterPainter painter);

signals:
    // After each edit by the user: the text between `from` and `removedTo` (old positions)
    // was replaced by the text now between `from` and `insertedTo`.
    void UserEdit(tamsel::LineStore::Pos from, tamsel::LineStore::Pos removedTo,
                  tamsel::LineStore::Pos insertedTo);
    void Cleared();
    // Once per display frame, after received changes were shown.
    void FrameShown();

public:
    // What a control byte (0-31, 127-159) is drawn as: its two hex digits; empty for others.
    static QString ControlLabel(unsigned char byte);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // A visual row: row `row` of the wrapped line `line`.
    struct RowPos {
        std::size_t line = 0;
        std::size_t row = 0;
        friend auto operator<=>(RowPos, RowPos) = default;
    };

    std::size_t Rows(std::size_t line) const;
    std::size_t RowOf(Pos pos) const;
    int VisibleRows() const;
    RowPos WalkBack(RowPos from, std::size_t rows) const;
    RowPos WalkForward(RowPos from, std::size_t rows) const;
    RowPos EndTop() const;
    Pos PosAt(QPoint point) const;
    Pos MoveVertically(Pos from, long long rows) const;

    void ReceivedChange();
    void ShowChanges();
    void UpdateLayout();
    void SyncScrollBar();
    int TextLeft() const { return m_gutterWidth + m_margin; }
    void ScrollRows(long long rows);
    void InsertBytes(std::string_view bytes);
    bool HandleMovement(QKeyEvent* event);
    // Draws bytes from cell x, in the row whose top is y.
    void DrawRun(QPainter& p, std::string_view bytes, int x, int y) const;

    LineStore m_store;
    Pos m_caret;
    Pos m_anchor;
    RowPos m_top;
    int m_columns = 80;
    int m_cellWidth = 8;
    int m_lineHeight = 16;
    int m_ascent = 12;
    int m_margin = 3;
    int m_gutterWidth = 0;
    GutterPainter m_gutter;
    QFont m_controlFont;
    bool m_syncingScrollBar = false;
    QTimer m_frame; // coalesces received changes to one repaint per display frame
};

} // namespace tamsel
