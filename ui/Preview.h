// The preview window: the first lines of the input under a column ruler with each field's
// columns shaded, and the pieces the conversion cuts from them. It follows the main window's
// field list as it is edited, and gives fields back to it.
#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>

#include "choices.h"
#include "field_list.h"
#include "preview_model.h"

namespace Ui {
class TPreviewForm;
}

class PiecesModel;

class TPreviewForm : public QWidget {
    Q_OBJECT

  public:
    // The lines shown, and those a suggestion looks at.
    static constexpr size_t kShownLines = 100;

    // A window of its own, owned by `owner` and closed with it.
    explicit TPreviewForm(QWidget* owner);
    ~TPreviewForm() override;

    // Reads the first lines of the input again; a path that is no regular file counts as no
    // input, as for the conversion.
    void ShowInput(const std::string& path);
    // The field list as the main window has just checked it: its message and its table, empty
    // after a problem.
    void ShowFields(const tessarin::FieldListResult& result, const tessarin::FieldTable& table);

    // The choices shown and set here; SetChoices shows them without signalling a change.
    const TChoices& Choices() const { return choices_; }
    void SetChoices(const TChoices& choices);
    // The main window's Tab or Comma, which a piece's quoting depends on.
    void SetMainDelimiter(char delimiter);
    // Where a header's names come from, as the main window will take them.
    void ShowNamesSource(const QString& text);

  signals:
    // A field-definition line for the end of the field list.
    void fieldAdded(const QString& line);
    // Field-definition lines to replace the field list with.
    void fieldsSuggested(const QStringList& lines);
    // "Load layout…" was pressed.
    void layoutRequested();
    // The field under `column` (from 1) is to be split there, the column starting its second
    // part.
    void splitRequested(int column);
    // A choice was changed here.
    void choicesChanged();

  public slots:
    void AddField();
    void SuggestFields();
    void SelectionChanged();
    void LoadLayout();
    void SplitAt(int column);
    // Takes the choices from their controls.
    void ChoiceMade();

  private:
    void ShowStatus(const QString& text, bool problem);
    void ShowChoiceControls();
    // The record length for fixed-length records only, the Ctrl-Z rule for lines only.
    void EnableRecordControls();
    void ReadSample();
    void ShowPieces();

    // Members are named snake_case_, but for the form Qt generates.
    std::unique_ptr<Ui::TPreviewForm> ui;
    std::unique_ptr<PiecesModel> pieces_;
    tessarin::PreviewSample sample_;
    QString input_problem_;  // why no line is shown, when none can be
    tessarin::FieldListResult fields_;
    tessarin::FieldTable field_table_;
    std::string input_path_;
    TChoices choices_;
    char main_delimiter_ = '\t';
    // The decoding the sample was read with; inactive when its set was refused.
    tessarin::Decoding decoding_;
};
