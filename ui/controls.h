// The two controls of the main window that the toolkit has no exact match for: the memo that
// reads its text as the rows it displays, and the status panel that can be clicked.
#pragma once

#include <QLabel>
#include <QPlainTextEdit>

#include <string>
#include <string_view>
#include <vector>

class QTextBlock;

// A plain-text memo whose lines are its displayed rows: a wrapped text line gives one line per
// row. Lines pass to and from the core as Latin-1, so every byte value survives.
class TMemo : public QPlainTextEdit {
    Q_OBJECT

  public:
    // Longer rows are cut to this many characters when read.
    static constexpr int kMaxLineLength = 4096;

    explicit TMemo(QWidget* parent = nullptr);

    // The rows as displayed; an empty last row is not counted.
    std::vector<std::string> Lines();

    // Adds one line at the end in a single change, so the text then ends with a line break.
    void AppendLine(std::string_view line);

    // Replaces every line in one change, which one undo takes back.
    void ReplaceLines(const std::vector<std::string>& lines);

    // Lays the text out at the memo's present width even before it is first shown, so the rows
    // read are those the user will see.
    void LayOutAtCurrentWidth();

    // The entry the context menu adds to the standard edit entries.
    static QString PreviewEntryText() { return QStringLiteral("Preview\u2026"); }
    static QString LoadLayoutEntryText() { return QStringLiteral("Load layout\u2026"); }

  signals:
    // "Preview…" was chosen in the context menu.
    void previewRequested();
    // "Load layout…" was chosen in the context menu.
    void layoutRequested();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    // A dropped file is the window's input, not text for the list: it is left to the window.
    bool canInsertFromMimeData(const QMimeData* source) const override;

  private:
    // Lays a long block out as the editor would, without the toolkit's cost for a word wider
    // than a row; false when the block is left to the editor.
    bool LayOutLongBlock(const QTextBlock& block);
};

// A raised panel with one centred line of plain text that reports a click on its face.
class TPanel : public QLabel {
    Q_OBJECT

  public:
    explicit TPanel(QWidget* parent = nullptr);

  signals:
    void clicked();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // Child controls fill the face inside the bevel.
    void resizeEvent(QResizeEvent* event) override;
};
