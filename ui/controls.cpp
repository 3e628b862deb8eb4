#include "controls.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextCursor>
#include <QTextLayout>

#include <climits>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Shorter blocks are laid out by the editor itself: they cost it little.
constexpr int kLongBlock = 512;
// A row is first tried as a cut inside a word only when the word is at least this long.
constexpr int kLongWord = 64;

// Characters that the toolkit's line breaking treats apart from the word they stand in.
bool PlainWordCharacter(QChar c) {
    return !c.isSpace() && c.category() != QChar::Other_Control && c != QChar(0x00AD);
}

}  // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {}

void TMemo::LayOutAtCurrentWidth() {
    // A hidden widget gets its resize event only when shown; the scroll area sizes its viewport
    // in answer to it.
    QResizeEvent resize(size(), QSize());
    QCoreApplication::sendEvent(this, &resize);
    QResizeEvent viewport_resize(viewport()->size(), QSize());
    QCoreApplication::sendEvent(viewport(), &viewport_resize);
    // Delivered now: sent again when the memo is first shown, they would lay every block out
    // again at the same width.
    setAttribute(Qt::WA_PendingResizeEvent, false);
    viewport()->setAttribute(Qt::WA_PendingResizeEvent, false);
    // The editor takes the viewport's width as its wrap width when the wrap mode is set.
    const LineWrapMode mode = lineWrapMode();
    setLineWrapMode(mode == NoWrap ? WidgetWidth : NoWrap);
    setLineWrapMode(mode);
}

bool TMemo::LayOutLongBlock(const QTextBlock& block) {
    QTextDocument* doc = document();
    auto* editor_layout = qobject_cast<QPlainTextDocumentLayout*>(doc->documentLayout());
    const QTextOption option = doc->defaultTextOption();
    if (!editor_layout || !block.isVisible() || lineWrapMode() != WidgetWidth ||
        option.wrapMode() != QTextOption::WrapAtWordBoundaryOrAnywhere ||
        (option.flags() & QTextOption::AddSpaceForLineAndParagraphSeparators))
        return false;

    // The editor breaks a row at the word boundary before the first word that does not fit,
    // or inside a word wider than the row. It finds that a word does not fit by measuring all
    // of it, once for every row the word fills: a word of n characters costs it n squared.
    // A row that starts in such a word is the most that fits of it, which is what cutting
    // anywhere gives, and costs only the row.
    const QString text = block.text();
    std::vector<int> boundaries;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary())
        boundaries.push_back(static_cast<int>(at));
    boundaries.push_back(static_cast<int>(text.size()));

    QTextOption anywhere = option;
    anywhere.setWrapMode(QTextOption::WrapAnywhere);
    const qreal margin = doc->documentMargin();
    // The editor wraps at the viewport's width in this mode.
    qreal width = viewport()->width();
    if (width <= 0)
        width = qreal(INT_MAX);
    width -= 2 * margin;

    QTextLayout* layout = block.layout();
    layout->setTextOption(option);
    layout->beginLayout();
    qreal height = 0;
    size_t next = 0;
    for (;;) {
        QTextLine line = layout->createLine();
        if (!line.isValid())
            break;
        line.setLeadingIncluded(true);
        const int start = line.textStart();
        while (next < boundaries.size() && boundaries[next] <= start) ++next;
        const int word_end = next < boundaries.size() ? boundaries[next] : int(text.size());
        bool cut = false;
        if (word_end - start >= kLongWord) {
            layout->setTextOption(anywhere);
            line.setLineWidth(width);
            layout->setTextOption(option);
            const int end = start + line.textLength();
            cut = end < word_end;
            for (int i = start; cut && i <= end && i < word_end; ++i)
                cut = PlainWordCharacter(text.at(i));
        }
        if (!cut)
            line.setLineWidth(width);
        line.setPosition(QPointF(margin, height));
        height += line.height();
        if (line.leading() < 0)
            height += std::ceil(line.leading());
    }
    layout->endLayout();

    const int rows_before = doc->lineCount();
    QTextBlock(block).setLineCount(layout->lineCount());
    // The editor sizes its scroll bar from the document's rows, as after its own layout.
    if (doc->lineCount() != rows_before)
        emit editor_layout->documentSizeChanged(editor_layout->documentSize());
    return true;
}

std::vector<std::string> TMemo::Lines() {
    std::vector<std::string> rows;
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        // Lays the block out at the wrap width when it has not been laid out since a change.
        const QTextLayout* text_layout = block.layout();
        if (text_layout->lineCount() == 0 && block.length() > kLongBlock)
            LayOutLongBlock(block);
        layout->blockBoundingRect(block);
        const QString text = block.text();
        const int count = text_layout->lineCount();
        if (count == 0) {
            rows.emplace_back();
            continue;
        }
        for (int i = 0; i < count; ++i) {
            const QTextLine line = text_layout->lineAt(i);
            QString row = text.mid(line.textStart(), line.textLength());
            // A soft line break that came in with pasted text ends the row; it is not part of it.
            if (row.endsWith(QChar::LineSeparator))
                row.chop(1);
            row.truncate(kMaxLineLength);
            const QByteArray bytes = row.toLatin1();
            rows.emplace_back(bytes.constData(), static_cast<size_t>(bytes.size()));
        }
    }
    // Only the last block can give an empty last row: the row after the final line break.
    if (!rows.empty() && rows.back().empty())
        rows.pop_back();
    return rows;
}

void TMemo::AppendLine(std::string_view line) {
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // One edit block: the document reports one change for the whole append.
    cursor.beginEditBlock();
    if (!document()->lastBlock().text().isEmpty())
        cursor.insertText(QStringLiteral("\n"));
    cursor.insertText(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())) +
                      QLatin1Char('\n'));
    cursor.endEditBlock();
}

void TMemo::ReplaceLines(const std::vector<std::string>& lines) {
    QString text;
    for (const std::string& line : lines)
        text += QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())) +
                QLatin1Char('\n');
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.insertText(text);
    cursor.endEditBlock();
}

void TMemo::contextMenuEvent(QContextMenuEvent* event) {
    const std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    menu->addSeparator();
    QAction* layout = menu->addAction(LoadLayoutEntryText());
    layout->setObjectName(QStringLiteral("LoadLayoutEntry"));
    connect(layout, &QAction::triggered, this, &TMemo::layoutRequested);
    QAction* preview = menu->addAction(PreviewEntryText());
    preview->setShortcut(QKeySequence(Qt::Key_F5));
    preview->setObjectName(QStringLiteral("PreviewEntry"));
    connect(preview, &QAction::triggered, this, &TMemo::previewRequested);
    menu->exec(event->globalPos());
}

bool TMemo::canInsertFromMimeData(const QMimeData* source) const {
    if (source->hasUrls() && !source->urls().isEmpty() && source->urls().front().isLocalFile())
        return false;
    return QPlainTextEdit::canInsertFromMimeData(source);
}

void TMemo::keyPressEvent(QKeyEvent* event) {
    // Shift+Enter would insert a soft break inside the line; it starts a new line like Enter.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & Qt::ShiftModifier)) {
        QKeyEvent plain(event->type(), event->key(), event->modifiers() & ~Qt::ShiftModifier,
                        event->text(), event->isAutoRepeat(), event->count());
        QPlainTextEdit::keyPressEvent(&plain);
        event->setAccepted(plain.isAccepted());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

TPanel::TPanel(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignCenter);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setFocusPolicy(Qt::NoFocus);
}

void TPanel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        QLabel::mousePressEvent(event);
}

void TPanel::mouseReleaseEvent(QMouseEvent* event) {
    // A click is a press and a release of the left button on the panel's face.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::mouseReleaseEvent(event);
}

void TPanel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    for (QObject* child : children()) {
        if (auto* widget = qobject_cast<QWidget*>(child))
            widget->setGeometry(contentsRect());
    }
}
