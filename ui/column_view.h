// The preview's text: the first lines of an input in a fixed-pitch face under a column ruler,
// each field's columns shaded, columns selected with the mouse. Only what is in view is drawn,
// so a table of thousands of fields over lines of thousands of columns costs what a screenful
// does.
#pragma once

#include <QAbstractScrollArea>
#include <QString>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "field_list.h"

class TColumnView : public QAbstractScrollArea {
    Q_OBJECT

  public:
    // How a column of a line is shaded: by no field, by an odd or an even field, or by more than
    // one field.
    enum class Shade { None, Odd, Even, Overlap };

    explicit TColumnView(QWidget* parent = nullptr);

    // The lines shown, as bytes; each is drawn with its bytes as Latin-1, control characters as
    // visible symbols.
    void SetLines(const std::vector<std::string>& lines);
    // The lines as decoded text, one character a column; a null character is a column that the
    // character before it takes too, left blank.
    void SetShownLines(std::vector<QString> lines);
    // The fields whose columns are shaded; an empty table shades nothing.
    void SetFields(const tessarin::FieldTable& table);

    // The shade of `column` (from 1) of line `row` (from 0): a field's shade where the line has
    // that column and the field cuts it, as the conversion cuts.
    Shade ShadeAt(int row, int column) const;
    // The columns selected with the mouse, first and last from 1, or nothing.
    std::optional<std::pair<int, int>> SelectedColumns() const;
    // The point in the viewport at the middle of a line's column, for a pointer to press.
    QPoint PointOf(int row, int column) const;
    // The point on the ruler at the left edge of `column`, where a click splits the field there;
    // and the same edge in line `row` of the text, where a click does too.
    QPoint RulerPointBefore(int column) const;
    QPoint TextPointBefore(int row, int column) const;
    int RowCount() const { return static_cast<int>(lines_.size()); }

  signals:
    void selectionChanged();
    // A click on the ruler, or on the edge between two columns of the text: the field under
    // `column` is to be split there.
    void splitRequested(int column);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    int ColumnAt(int x) const;
    // The column that a break at `x` would start: the boundary nearest it, from 1.
    int BoundaryAt(int x) const;
    int RulerHeight() const { return 2 * line_height_; }
    void UpdateScrollBars();
    // The shade of every column from `first` (from 0), `count` of them, for a line long enough.
    std::vector<Shade> Shades(int first, int count) const;

    std::vector<QString> lines_;
    std::vector<int> lengths_;  // each line's length in bytes
    int widest_ = 0;            // columns to scroll over: the longest line or the furthest field
    tessarin::FieldTable table_;
    int char_width_ = 1;
    int line_height_ = 1;
    int anchor_ = 0;  // selection, columns from 1; 0 for none
    int extent_ = 0;
    int pressed_x_ = -1;  // where a click in the text began; -1 once it became a drag
};
