#include "dialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace dialogs {
namespace {

Handlers& Current() {
    static Handlers handlers;
    return handlers;
}

// A message box placed at the centre of the screen once it knows its own size, not over the
// main window.
class CentredBox : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            move(frame.topLeft());
        }
    }
};

void RunBox(QMessageBox::Icon icon, const QString& text) {
    CentredBox box(icon, QString::fromLatin1(kApplicationTitle), text, QMessageBox::NoButton);
    // The text is shown as it is: a user's line or a file name is never taken as markup.
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(QMessageBox::Ok);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.exec();
}

std::optional<QString> RunFileDialog(QWidget* parent, FileDialogKind kind, const QString& offered) {
    QFileDialog dialog(parent);
    // A desktop's native dialog is another program's window: the program would lose and regain
    // the activation after every choice.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (kind == FileDialogKind::Open) {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    }
    if (!offered.isEmpty())
        dialog.selectFile(offered);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty() || chosen.front().isEmpty())
        return std::nullopt;
    return chosen.front();
}

}  // namespace

void SetHandlers(Handlers handlers) {
    Current() = std::move(handlers);
}

const tessarin::FileSeams& Files() {
    return Current().Files;
}

void ShowMessage(const QString& text) {
    if (Current().Message)
        Current().Message(text);
    else
        RunBox(QMessageBox::NoIcon, text);
}

void ShowError(const QString& text) {
    if (Current().Error)
        Current().Error(text);
    else
        RunBox(QMessageBox::Critical, text);
}

std::optional<QByteArray> FileDialog::Execute(QWidget* parent) {
    const std::optional<QString> chosen = Current().ChooseFile
                                              ? Current().ChooseFile(parent, kind_, last_)
                                              : RunFileDialog(parent, kind_, last_);
    if (!chosen)
        return std::nullopt;
    last_ = *chosen;
    return QFile::encodeName(*chosen);
}

}  // namespace dialogs
