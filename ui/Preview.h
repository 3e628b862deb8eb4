// The preview window: the first lines of the input under a column ruler with each field's
// columns shaded, and the pieces the conversion cuts from them. It follows the main window's
// field list as it is edited, and gives fields back to it.
#pragma once

#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>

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

  signals:
    // A field-definition line for the end of the field list.
    void fieldAdded(const QString& line);
    // Field-definition lines to replace the field list with.
    void fieldsSuggested(const QStringList& lines);

  public slots:
    void AddField();
    void SuggestFields();
    void SelectionChanged();

  private:
    void ShowStatus(const QString& text, bool problem);

    // Members are named snake_case_, but for the form Qt generates.
    std::unique_ptr<Ui::TPreviewForm> ui;
    std::unique_ptr<PiecesModel> pieces_;
    tessarin::PreviewSample sample_;
    QString input_problem_;  // why no line is shown, when none can be
    tessarin::FieldListResult fields_;
    tessarin::FieldTable field_table_;
};
