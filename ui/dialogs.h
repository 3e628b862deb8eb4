// The program's modal boxes and file dialogs. The window asks through here, so tests can answer
// in the user's place; the program itself uses the real ones.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

#include "byte_stream.h"

class QWidget;

namespace dialogs {

// The caption of every message box, simple notices and error boxes alike.
inline constexpr char kApplicationTitle[] = "Convert data Tessarin";

enum class FileDialogKind { Open, Save };

// What the boxes and dialogs do; an empty member stands for the real one.
struct Handlers {
    std::function<void(const QString& text)> Message;
    std::function<void(const QString& text)> Error;
    // Gives the chosen full path, or nothing when the dialog is cancelled.
    std::function<std::optional<QString>(QWidget* parent, FileDialogKind kind,
                                         const QString& offered)>
        ChooseFile;
    // The reads and writes of the files the window converts and of its settings file.
    tessarin::FileSeams Files;
};

// Replaces the boxes and dialogs for tests; default-constructed handlers restore the real ones.
void SetHandlers(Handlers handlers);

// What the window's files are read and written through.
const tessarin::FileSeams& Files();

// The simple message box: no icon, one OK that Enter and Esc both press, centred on the screen.
void ShowMessage(const QString& text);

// The error box: stop icon, one OK. The text is shown as given (the caller adds the full stop).
void ShowError(const QString& text);

// One of the two file dialogs of the window. Each offers the path last chosen with it.
class FileDialog {
  public:
    explicit FileDialog(FileDialogKind kind) : kind_(kind) {}

    // The chosen path as the file system spells it, or nothing when cancelled.
    std::optional<QByteArray> Execute(QWidget* parent);

  private:
    FileDialogKind kind_;
    QString last_;
};

}  // namespace dialogs
