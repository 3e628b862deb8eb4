// The main window: the program's working state and the handlers a person drives.
#pragma once

#include <QWidget>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dialogs.h"
#include "field_list.h"

namespace Ui {
class TForm1;
}

class QCloseEvent;
class QResizeEvent;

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

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void SetInputFile(const std::string& Path);
    void LoadSettings();
    void AppendFieldLines(const std::vector<std::string>& lines);
    void ShowSplash();

    // Runs a handler's body; any failure it raises is shown in the error box and the program
    // goes on.
    template <typename Body>
    void Guarded(Body&& body);

    // Holds CheckFields back while a run of lines is appended; the last one asked for runs once
    // the run is over.
    class DeferredChecks;

    std::unique_ptr<Ui::TForm1> ui;
    dialogs::FileDialog OpenDialog{dialogs::FileDialogKind::Open};
    dialogs::FileDialog SaveDialog{dialogs::FileDialogKind::Save};

    // Byte strings as the file system gives them; decoded only to be shown.
    std::string InputPath;
    std::string OutputPath;
    tessarin::FieldTable Table;
    Qt::ApplicationState LastApplicationState = Qt::ApplicationInactive;
    bool ChecksDeferred = false;
    bool CheckPending = false;
    // A settings file refused as too large is left as it is: saving would replace it.
    bool KeepSettingsFile = false;
};

// The program's one main window, created first at start-up.
extern TForm1* Form1;
