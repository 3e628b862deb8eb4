#include "Preview.h"

#include <QAbstractTableModel>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>

#include <algorithm>
#include <exception>

#include "column_view.h"
#include "conversion_job.h"
#include "field_suggestion.h"
#include "file_error.h"
#include "messages.h"
#include "output_format.h"
#include "piece.h"
#include "ui_Preview.h"

namespace {

QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString FieldDefinition(const tessarin::TColumnField& f) {
    if (f.Width == 1)
        return QString::number(f.Start);
    return QString::number(f.Start) + QLatin1Char('-') + QString::number(f.Start + f.Width - 1);
}

}  // namespace

// The output pieces, one row per line and one column per field, cut only when shown: a table of
// thousands of fields costs no more than the cells in view.
class PiecesModel : public QAbstractTableModel {
  public:
    void Reset(const tessarin::PreviewSample* sample, const tessarin::FieldTable& table) {
        beginResetModel();
        sample_ = sample;
        table_.FieldCount = table.FieldCount;
        std::copy(table.Fields.begin(), table.Fields.begin() + table.FieldCount + 1,
                  table_.Fields.begin());
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() || !sample_ ? 0 : static_cast<int>(sample_->Lines.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : table_.FieldCount;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !sample_)
            return {};
        const std::string& line = sample_->Lines[static_cast<size_t>(index.row())];
        std::string shown;
        format_->AppendPiece(tessarin::PieceOf(line, table_.Fields[index.column() + 1]), shown);
        return Latin1(shown);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        if (orientation == Qt::Vertical)
            return section + 1;
        return FieldDefinition(table_.Fields[section + 1]);
    }

  private:
    const tessarin::PreviewSample* sample_ = nullptr;
    tessarin::FieldTable table_;
    // The window's output: each piece as the conversion writes it.
    std::unique_ptr<tessarin::OutputFormat> format_ = tessarin::DelimitedFormat({});
};

TPreviewForm::TPreviewForm(QWidget* owner)
    : QWidget(owner, Qt::Window),
      ui(std::make_unique<Ui::TPreviewForm>()),
      pieces_(std::make_unique<PiecesModel>()) {
    ui->setupUi(this);
    ui->Pieces->setModel(pieces_.get());
    ui->Pieces->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Thousands of columns: each sized once, not measured against its contents.
    ui->Pieces->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    ui->Pieces->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ui->Pieces->setWordWrap(false);
    ui->Pieces->verticalHeader()->setDefaultSectionSize(QFontMetrics(ui->Pieces->font()).height() +
                                                        6);
    ui->AddField->setEnabled(false);
}

TPreviewForm::~TPreviewForm() = default;

void TPreviewForm::ShowInput(const std::string& path) {
    sample_ = {};
    input_problem_.clear();
    try {
        // A FIFO or a device would hold the window at the first read.
        if (!tessarin::IsConvertibleInput(path))
            input_problem_ = Latin1(tessarin::kNoInputMessage);
        else
            sample_ = tessarin::ReadPreviewSample(path, kShownLines);
    } catch (const tessarin::FileError& error) {
        input_problem_ = Latin1(tessarin::ErrorBoxText(error.Message()));
    } catch (const std::exception& error) {
        input_problem_ = Latin1(tessarin::ErrorBoxText(error.what()));
    }
    ui->Columns->SetLines(sample_.Lines);
    ShowFields(fields_, field_table_);
}

void TPreviewForm::ShowFields(const tessarin::FieldListResult& result,
                              const tessarin::FieldTable& table) {
    fields_ = result;
    if (&table != &field_table_) {
        field_table_.FieldCount = table.FieldCount;
        std::copy(table.Fields.begin(), table.Fields.begin() + table.FieldCount + 1,
                  field_table_.Fields.begin());
    }
    ui->Columns->SetFields(field_table_);
    pieces_->Reset(&sample_, field_table_);
    // Each column as wide as its field's columns and its heading need, within reason; the
    // pieces' blanks stay in view.
    QHeaderView* header = ui->Pieces->horizontalHeader();
    const int char_width = QFontMetrics(ui->Pieces->font()).horizontalAdvance(QLatin1Char('M'));
    for (int32_t i = 1; i <= field_table_.FieldCount; ++i) {
        const tessarin::TColumnField f = field_table_.Fields[i];
        const int characters = std::clamp<int>(f.Width + 3, FieldDefinition(f).size() + 1, 40);
        header->resizeSection(i - 1, characters * char_width + 12);
    }
    if (!input_problem_.isEmpty())
        ShowStatus(input_problem_, true);
    else
        ShowStatus(Latin1(result.Text), result.Kind != tessarin::FieldListOutcome::Fields);
}

void TPreviewForm::ShowStatus(const QString& text, bool problem) {
    QPalette palette = ui->PreviewStatus->palette();
    palette.setColor(QPalette::WindowText, problem ? QColor(255, 0, 0) : QColor(0, 0, 0));
    ui->PreviewStatus->setPalette(palette);
    ui->PreviewStatus->setText(text);
}

void TPreviewForm::SelectionChanged() {
    ui->AddField->setEnabled(ui->Columns->SelectedColumns().has_value());
}

void TPreviewForm::AddField() {
    const auto selected = ui->Columns->SelectedColumns();
    if (!selected)
        return;
    QString line = QString::number(selected->first);
    if (selected->second != selected->first)
        line += QLatin1Char('-') + QString::number(selected->second);
    emit fieldAdded(line);
}

void TPreviewForm::SuggestFields() {
    const tessarin::FieldSuggestion suggestion =
        tessarin::SuggestFields(sample_.Lines, sample_.Wider);
    if (suggestion.Lines.empty()) {
        ShowStatus(Latin1(input_problem_.isEmpty() ? tessarin::kNothingToSuggestMessage
                                                   : std::string_view()) +
                       input_problem_,
                   true);
        return;
    }
    QStringList lines;
    for (const std::string& line : suggestion.Lines) lines << Latin1(line);
    emit fieldsSuggested(lines);
    // Said after the list's own message, which the change has just shown.
    QString note;
    if (suggestion.Undivided)
        note = Latin1(tessarin::kUndividedMessage);
    if (suggestion.CutAtLimit)
        note += (note.isEmpty() ? QString() : QStringLiteral("; ")) +
                Latin1(tessarin::kSuggestionCutMessage);
    if (!note.isEmpty())
        ShowStatus(ui->PreviewStatus->text() + QStringLiteral(" (") + note + QLatin1Char(')'),
                   false);
}
