// The main window: the program's working state and the handlers a person drives.
#pragma once

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "choices.h"
#include "dialogs.h"
#include "field_list.h"

namespace Ui {
class TForm1;
}

class QCloseEvent;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QResizeEvent;
class TPreviewForm;

class TForm1 : public QWidget {
    Q_OBJECT

  public:
    // Builds the window from its layout and runs FormCreate before it is first shown.
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

  signals:
    // The window's creation is complete; the layout binds FormCreate to it.
    void created();
    // The window is being closed; the layout binds SaveState to it.
    void closing();

  public slots:
    void ChooseInput();
    void FormCreate();
    void CheckFields();
    void DoConvert();
    void SaveState();
    void ShowOutputFolder();
    // Opens the preview window beside this one, or brings it forward.
    void ShowPreview();
    // A field line from the preview, appended to the memo.
    void AddFieldLine(const QString& line);
    // Field lines from the preview, in place of the memo's, in one change.
    void ReplaceFieldLines(const QStringList& lines);
    // Reads a schema file or a field file chosen in a dialog into the field list, in one change.
    void LoadLayout();
    // Splits the field that covers `column` (from 1) there, the column starting its second part.
    void SplitFieldAt(int column);
    // The preview's choices were changed.
    void TakeChoices();

  public:
    // The preview window, once it has been opened; owned by this window.
    TPreviewForm* Preview() const { return preview_form_; }
    // The input named when the program was started, in place of the remembered one.
    void OpenInput(const std::string& path) { SetInputFile(path); }
    const TChoices& Choices() const { return current_choices_; }

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void SetInputFile(const std::string& Path);
    void LoadSettings();
    void AppendFieldLines(const std::vector<std::string>& lines);
    void ShowSplash();
    // ChoicesDisplay, and the preview's note on where a header's names come from.
    void ShowChoices();
    // The fields' names for a header or for JSON Lines: a loaded schema's while the list is
    // still the one it gave, else the definitions as written; `source` names where they are
    // from.
    std::vector<std::string> FieldNames(std::string& source);
    QString NamesSourceText();

    // Runs a handler's body; any failure it raises is shown in the error box and the program
    // goes on.
    template <typename Body>
    void Guarded(Body&& body);

    // Holds CheckFields back while a run of lines is appended; the last one asked for runs once
    // the run is over.
    class DeferredChecks;

    // Members are named snake_case_, but for the form Qt generates (`ui`) and the four below,
    // whose names the window's original design fixes: its two dialogs and its two paths.
    std::unique_ptr<Ui::TForm1> ui;
    dialogs::FileDialog OpenDialog{dialogs::FileDialogKind::Open};
    dialogs::FileDialog SaveDialog{dialogs::FileDialogKind::Save};
    // Byte strings as the file system gives them; decoded only to be shown.
    std::string InputPath;
    std::string OutputPath;

    dialogs::FileDialog layout_dialog_{dialogs::FileDialogKind::Open};
    tessarin::FieldTable table_;
    tessarin::FieldListResult fields_;  // what the last check said of the field list
    TPreviewForm* preview_form_ = nullptr;
    TChoices current_choices_;
    // The layout last loaded from a schema: the lines it gave the list, its names and its file.
    struct LoadedSchema {
        std::vector<std::string> Lines;
        std::vector<std::string> Names;
        std::string Path;
    };
    std::optional<LoadedSchema> schema_;
    Qt::ApplicationState last_application_state_ = Qt::ApplicationInactive;
    bool checks_deferred_ = false;
    bool check_pending_ = false;
    // A settings file refused as too large is left as it is: saving would replace it.
    bool keep_settings_file_ = false;
};

// The program's one main window, created first at start-up.
extern TForm1* Form1;
