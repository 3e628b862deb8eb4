#include "controls.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {}

void TMemo::LayOutAtCurrentWidth() {
    // A hidden widget gets its resize event only when shown; the scroll area sizes its viewport
    // in answer to it.
    QResizeEvent resize(size(), QSize());
    QCoreApplication::sendEvent(this, &resize);
    // The editor takes the viewport's width as its wrap width when the wrap mode is set.
    const LineWrapMode mode = lineWrapMode();
    setLineWrapMode(mode == NoWrap ? WidgetWidth : NoWrap);
    setLineWrapMode(mode);
}

std::vector<std::string> TMemo::Lines() {
    std::vector<std::string> rows;
    QAbstractTextDocumentLayout* layout = document()->documentLayout();
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
        // Lays the block out at the wrap width when it has not been laid out since a change.
        layout->blockBoundingRect(block);
        const QTextLayout* text_layout = block.layout();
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
