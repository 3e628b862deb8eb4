/*
 * Draws preview lines as a grid of equal cells under a two-row ruler, one cell per byte or decoded
 * character, and shades each cell by the field table copied in with SetFields. SetLines and
 * SetShownLines both end by reapplying the current table, so widest_ and the scroll ranges follow
 * the new lines. A press in the text anchors a column selection that a drag extends. A press on
 * the ruler, or a still click right at a column edge, emits splitRequested instead. Painting and
 * hit-testing share one rule: column c, counted from 1, starts at (c-1)*char_width_ minus the
 * horizontal scroll.
 */
#include "column_view.h"

#include <QFontDatabase>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstdlib>

namespace {

// Shades that tell neighbouring fields apart and show an overlap plainly.
const QColor kOddShade(0xcc, 0xe5, 0xff);
const QColor kEvenShade(0xff, 0xe9, 0xb3);
const QColor kOverlapShade(0xff, 0xa8, 0xa8);
const QColor kSelectionShade(0x30, 0x60, 0xc0);
const QColor kRulerBackground(0xee, 0xee, 0xee);

// A byte as it is shown: Latin-1, with the control characters as visible symbols.
QChar Shown(unsigned char byte) {
    if (byte < 0x20)
        return QChar(0x2400 + byte);  // the "symbol for" block: NUL, SOH, ... US
    if (byte == 0x7F)
        return QChar(0x2421);
    if (byte >= 0x80 && byte < 0xA0)
        return QChar(0x25AF);  // a C1 control has no symbol of its own
    // Printable ASCII and bytes from 0xA0 up map to the Latin-1 character of the same value.
    return QChar(byte);
}

}  // namespace

// The font is forced to fixed pitch so that every column has one width. char_width_ and
// line_height_ are kept at 1 or more, because ColumnAt, BoundaryAt, UpdateScrollBars and
// paintEvent divide by them.
TColumnView::TColumnView(QWidget* parent) : QAbstractScrollArea(parent) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    setFont(font);
    const QFontMetrics metrics(font);
    char_width_ = std::max(1, metrics.horizontalAdvance(QLatin1Char('M')));
    line_height_ = std::max(1, metrics.height());
    viewport()->setMouseTracking(false);
    viewport()->setBackgroundRole(QPalette::Base);
    setFocusPolicy(Qt::StrongFocus);
}

// Each byte becomes exactly one QChar, so a line's column count equals its byte count, which is
// what lengths_ records.
void TColumnView::SetLines(const std::vector<std::string>& lines) {
    lines_.clear();
    lengths_.clear();
    lines_.reserve(lines.size());
    for (const std::string& line : lines) {
        QString shown(static_cast<qsizetype>(line.size()), Qt::Uninitialized);
        for (size_t i = 0; i < line.size(); ++i)
            shown[static_cast<qsizetype>(i)] = Shown(static_cast<unsigned char>(line[i]));
        lines_.push_back(std::move(shown));
        lengths_.push_back(static_cast<int>(line.size()));
    }
    SetFields(table_);
}

// Here lengths_ counts QChars, including the null ones that stand for a character's second column.
void TColumnView::SetShownLines(std::vector<QString> lines) {
    lines_ = std::move(lines);
    lengths_.clear();
    for (const QString& line : lines_) lengths_.push_back(static_cast<int>(line.size()));
    SetFields(table_);
}

// Copies entries 0 through FieldCount of Fields, since fields are read from index 1. widest_
// becomes the greater of the longest line and the last column any field reaches. For example, a
// field at Start 5 with Width 3 reaches column 7.
void TColumnView::SetFields(const tessarin::FieldTable& table) {
    table_.FieldCount = table.FieldCount;
    std::copy(table.Fields.begin(), table.Fields.begin() + table.FieldCount + 1,
              table_.Fields.begin());
    widest_ = 0;
    for (const int length : lengths_) widest_ = std::max(widest_, length);
    for (int32_t i = 1; i <= table_.FieldCount; ++i)
        widest_ = std::max(widest_, table_.Fields[i].Start + table_.Fields[i].Width - 1);
    UpdateScrollBars();
    viewport()->update();
}

// Each field covers zero-based columns Start-1 up to, but not including, Start-1+Width, clipped to
// [first, first+count). A first hit gives the field's odd or even shade by its number, and a
// second hit makes the column Overlap. For example, field 1 at Start 1 Width 4 and field 2 at
// Start 4 Width 2, with first 0 and count 6, give Odd, Odd, Odd, Overlap, Even, None.
std::vector<TColumnView::Shade> TColumnView::Shades(int first, int count) const {
    std::vector<Shade> shades(static_cast<size_t>(std::max(0, count)), Shade::None);
    for (int32_t i = 1; i <= table_.FieldCount; ++i) {
        const tessarin::TColumnField f = table_.Fields[i];
        const int from = std::max(first, f.Start - 1);
        const int to = std::min(first + count, f.Start - 1 + f.Width);
        const Shade own = i % 2 == 1 ? Shade::Odd : Shade::Even;
        for (int c = from; c < to; ++c) {
            Shade& shade = shades[static_cast<size_t>(c - first)];
            shade = shade == Shade::None ? own : Shade::Overlap;
        }
    }
    return shades;
}

// A column past the end of its own line is None even where a field covers it, which matches
// paintEvent shading only cells inside the line.
TColumnView::Shade TColumnView::ShadeAt(int row, int column) const {
    if (row < 0 || row >= RowCount() || column < 1 || column > lengths_[static_cast<size_t>(row)])
        return Shade::None;
    return Shades(column - 1, 1).front();
}

// anchor_ at 0 means no selection. The pair is ordered because a drag may run leftward.
std::optional<std::pair<int, int>> TColumnView::SelectedColumns() const {
    if (anchor_ == 0)
        return std::nullopt;
    return std::pair(std::min(anchor_, extent_), std::max(anchor_, extent_));
}

QPoint TColumnView::PointOf(int row, int column) const {
    // The centre of the cell, with rows counted below the ruler and offset by the vertical scroll,
    // which counts rows.
    return {(column - 1) * char_width_ + char_width_ / 2 - horizontalScrollBar()->value(),
            RulerHeight() + (row - verticalScrollBar()->value()) * line_height_ + line_height_ / 2};
}

QPoint TColumnView::RulerPointBefore(int column) const {
    return {(column - 1) * char_width_ - horizontalScrollBar()->value(), line_height_};
}

QPoint TColumnView::TextPointBefore(int row, int column) const {
    return {(column - 1) * char_width_ - horizontalScrollBar()->value(), PointOf(row, 1).y()};
}

// Adding half a cell rounds to the nearest edge. With char_width_ 8 and no scroll, x 11 gives
// 15/8+1 = 2, the edge before column 2, while x 12 gives 16/8+1 = 3.
int TColumnView::BoundaryAt(int x) const {
    return (x + horizontalScrollBar()->value() + char_width_ / 2) / char_width_ + 1;
}

int TColumnView::ColumnAt(int x) const {
    const int column = (x + horizontalScrollBar()->value()) / char_width_ + 1;
    // Clamped so that a drag past the text selects up to the furthest column, capped at MaxColumn.
    // The inner max keeps the bound at 1 or more when nothing is loaded.
    return std::clamp(column, 1, std::max(1, std::min(widest_, tessarin::MaxColumn)));
}

void TColumnView::UpdateScrollBars() {
    const QSize room = viewport()->size();
    // The horizontal range is the content's width less the viewport's, or 0 when everything fits.
    horizontalScrollBar()->setRange(0, std::max(0, widest_ * char_width_ - room.width()));
    horizontalScrollBar()->setPageStep(room.width());
    horizontalScrollBar()->setSingleStep(char_width_);
    // At least one row per page. The vertical range stops once the last row reaches the bottom of
    // the view.
    const int rows_in_view = std::max(1, (room.height() - RulerHeight()) / line_height_);
    verticalScrollBar()->setRange(0, std::max(0, RowCount() - rows_in_view));
    verticalScrollBar()->setPageStep(rows_in_view);
}

void TColumnView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollBars();
}

void TColumnView::scrollContentsBy(int, int) {
    // Both deltas are ignored because paintEvent reads the scroll values on every paint, so a
    // repaint of the whole viewport is enough.
    viewport()->update();
}

void TColumnView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    if (event->position().y() < RulerHeight()) {
        // The break goes between the two columns nearest the click, as a text import sets it.
        const int column = BoundaryAt(event->position().toPoint().x());
        // No break is requested at column 1 or beyond MaxColumn.
        if (column > 1 && column <= tessarin::MaxColumn)
            emit splitRequested(column);
        return;
    }
    // Remembered so that the release can tell a still click from a drag.
    pressed_x_ = event->position().toPoint().x();
    anchor_ = extent_ = ColumnAt(event->position().toPoint().x());
    viewport()->update();
    emit selectionChanged();
}

void TColumnView::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton) || anchor_ == 0)
        return QAbstractScrollArea::mouseMoveEvent(event);
    const int column = ColumnAt(event->position().toPoint().x());
    if (column != extent_) {
        // Moving to another column marks the press as a drag, so its release never splits.
        pressed_x_ = -1;
        extent_ = column;
        viewport()->update();
        emit selectionChanged();
    }
}

void TColumnView::mouseReleaseEvent(QMouseEvent* event) {
    const int x = event->position().toPoint().x();
    const int pressed = pressed_x_;
    pressed_x_ = -1;
    // Only a left-button release within one pixel of its press, never dragged, goes on to the edge
    // test.
    if (event->button() != Qt::LeftButton || pressed < 0 || std::abs(x - pressed) > 1)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    // A click right on the edge between two columns sets a break there rather than selecting.
    const int column = BoundaryAt(x);
    // The tolerance is a fifth of a cell, and at least 1 pixel. For example, char_width_ 10 allows
    // 2 pixels. Farther from the edge, the one-column selection made by the press stays.
    const int edge = (column - 1) * char_width_ - horizontalScrollBar()->value();
    if (std::abs(x - edge) > std::max(1, char_width_ / 5) || column <= 1 ||
        column > tessarin::MaxColumn)
        return;
    // The selection is cleared and announced before the split, so listeners see none while
    // handling it.
    anchor_ = extent_ = 0;
    viewport()->update();
    emit selectionChanged();
    emit splitRequested(column);
}

void TColumnView::paintEvent(QPaintEvent*) {
    QPainter painter(viewport());
    const int scroll_x = horizontalScrollBar()->value();
    // count adds two cells to cover the partly visible ones at both sides. x0 is the first cell's
    // offset, 0 or negative.
    const int first = scroll_x / char_width_;
    const int count = viewport()->width() / char_width_ + 2;
    const int x0 = first * char_width_ - scroll_x;
    const std::vector<Shade> shades = Shades(first, count);
    const auto selection = SelectedColumns();
    const auto selected = [&](int c) {
        // c counts from 0 while the selection counts from 1, hence the c + 1.
        return selection && c + 1 >= selection->first && c + 1 <= selection->second;
    };
    const QColor text = palette().color(QPalette::Text);

    // The ruler: every tenth column's number ending above it, the units of every column below.
    painter.fillRect(0, 0, viewport()->width(), RulerHeight(), kRulerBackground);
    for (int i = 0; i < count; ++i) {
        const int c = first + i;
        const int x = x0 + i * char_width_;
        if (selected(c))
            painter.fillRect(x, 0, char_width_, RulerHeight(), kSelectionShade);
        painter.setPen(selected(c) ? Qt::white : text);
        painter.drawText(QRect(x, line_height_, char_width_, line_height_), Qt::AlignCenter,
                         QString(QChar('0' + (c + 1) % 10)));
        // The upper row carries the tens count, right-aligned so that it ends above the column.
        // For example, column 120 shows "12" ending over its own units digit 0.
        if ((c + 1) % 10 == 0) {
            const QString number = QString::number((c + 1) / 10);
            const int width = static_cast<int>(number.size()) * char_width_;
            painter.drawText(QRect(x + char_width_ - width, 0, width, line_height_), Qt::AlignRight,
                             number);
        }
    }

    const int top_row = verticalScrollBar()->value();
    // One extra row covers a partly visible last row. The clip keeps text rows from painting over
    // the ruler.
    const int rows = (viewport()->height() - RulerHeight()) / line_height_ + 1;
    painter.setClipRect(0, RulerHeight(), viewport()->width(), viewport()->height());
    for (int r = 0; r < rows && top_row + r < RowCount(); ++r) {
        const int row = top_row + r;
        const QString& line = lines_[static_cast<size_t>(row)];
        const int length = lengths_[static_cast<size_t>(row)];
        const int y = RulerHeight() + r * line_height_;
        for (int i = 0; i < count; ++i) {
            const int c = first + i;
            const int x = x0 + i * char_width_;
            const bool in_line = c < length;
            QColor background;
            if (selected(c))
                background = kSelectionShade;
            else if (in_line && shades[static_cast<size_t>(i)] != Shade::None)
                background = shades[static_cast<size_t>(i)] == Shade::Odd    ? kOddShade
                             : shades[static_cast<size_t>(i)] == Shade::Even ? kEvenShade
                                                                             : kOverlapShade;
            if (background.isValid())
                painter.fillRect(x, y, char_width_, line_height_, background);
            // A null QChar from SetShownLines still gets its background but no glyph, leaving room
            // for the character before it.
            if (in_line && !line[c].isNull()) {
                painter.setPen(selected(c) ? Qt::white : text);
                painter.drawText(QRect(x, y, char_width_, line_height_), Qt::AlignCenter,
                                 QString(line[c]));
            }
        }
    }
}
