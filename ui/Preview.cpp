/*
 * Shows a sample of the input file as it will be read, and the output pieces the chosen format
 * would write from it, and turns the window's controls into conversion choices. ShowInput stores
 * the path and ReadSample reads up to kShownLines lines, fills the column ruler and then calls
 * ShowFields. ShowFields copies the field table, sizes the columns and calls ShowPieces, which
 * builds an output format and resets PiecesModel. ChoiceMade reads every control into a fresh
 * TChoices; it reads the sample again when the input part changed and otherwise only rebuilds the
 * pieces. PiecesModel keeps a pointer to sample_, so every change to sample_ is followed by a
 * Reset through ShowPieces.
 */
#include "Preview.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>

#include <algorithm>
#include <exception>
#include <optional>

#include "column_view.h"
#include "conversion_job.h"
#include "field_suggestion.h"
#include "file_error.h"
#include "messages.h"
#include "output_format.h"
#include "piece.h"
#include "run_rules.h"
#include "ui_Preview.h"

namespace {

// Maps each byte to one character, so a line's byte offsets stay its column positions; used for
// messages and for pieces cut without a decoding.
QString Latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Used for pieces cut from decoded text, whose format writes UTF-8.
QString Utf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A decoded character as the preview shows it: control characters as visible symbols, one
// column each; a character outside the first plane as U+FFFD, since a column holds one unit.
QChar ShownCodePoint(const tessarin::ShownCharacter& c) {
    // A code point above 0xFFFF needs two UTF-16 units, and 0xD800–0xDFFF is the surrogate range,
    // which is no character on its own; both become one replacement character.
    if (c.Invalid || c.CodePoint > 0xFFFF || (c.CodePoint >= 0xD800 && c.CodePoint < 0xE000))
        return QChar(0xFFFD);
    // C0 controls map onto the Control Pictures block, one symbol each; for example 0x0A gives
    // 0x240A.
    if (c.CodePoint < 0x20)
        return QChar(static_cast<char16_t>(0x2400 + c.CodePoint));
    if (c.CodePoint == 0x7F)
        return QChar(0x2421);
    // C1 controls have no picture of their own, so all of them share one box symbol.
    if (c.CodePoint >= 0x80 && c.CodePoint < 0xA0)
        return QChar(0x25AF);
    return QChar(static_cast<char16_t>(c.CodePoint));
}

// Gives the field's columns as the field list writes them, both ends inclusive: Start 5 with Width
// 1 gives "5", and Start 5 with Width 3 gives "5-7".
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
    // Holds `sample` by pointer, so the caller keeps it alive and calls Reset again whenever it
    // changes. Entries 0 through FieldCount are copied, since fields are read from index 1 onward.
    void Reset(const tessarin::PreviewSample* sample, const tessarin::FieldTable& table,
               const tessarin::Decoding& decoding, std::unique_ptr<tessarin::OutputFormat> format) {
        beginResetModel();
        sample_ = sample;
        table_.FieldCount = table.FieldCount;
        std::copy(table.Fields.begin(), table.Fields.begin() + table.FieldCount + 1,
                  table_.Fields.begin());
        format_ = std::move(format);
        // Drops the decoder and every cached row, so that no cell from an earlier table or
        // decoding survives the reset.
        decoder_.reset();
        cut_.clear();
        if (decoding.Active() && sample_) {
            // Shown, not converted: what does not decode is shown as U+FFFD.
            tessarin::Decoding shown = decoding;
            shown.Errors = tessarin::EncodingErrors::Replace;
            decoder_.emplace(shown, table_);
            // One cache slot per line, each empty until a cell of that row is first asked for.
            cut_.resize(sample_->Lines.size());
        }
        endResetModel();
    }

    int rowCount(const QModelIndex& parent) const override {
        // A flat table: only the invisible root has rows.
        return parent.isValid() || !sample_ ? 0 : static_cast<int>(sample_->Lines.size());
    }
    int columnCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : table_.FieldCount;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !sample_)
            return {};
        const size_t row = static_cast<size_t>(index.row());
        const std::string& line = sample_->Lines[row];
        std::string shown;
        // Without a decoding, nothing is cached: each cell is cut from the raw line by its field's
        // columns and formatted on every call. Column c is field c + 1.
        if (!decoder_) {
            format_->AppendPiece(tessarin::PieceOf(line, table_.Fields[index.column() + 1]), shown);
            return Latin1(shown);
        }
        std::vector<QString>& cells = cut_[row];
        // The first request for any cell of a row cuts the whole record once and stores every
        // field's cell, so later cells of that row come from the cache.
        if (cells.empty()) {
            // Row 0 is flagged as the first line, as ReadSample does when it shows the same lines.
            const tessarin::CutRecord record = decoder_->Cut(line, row == 0);
            for (int32_t i = 1; i <= table_.FieldCount; ++i) {
                // A plain record is cut by the fields' own columns; otherwise the decoder's piece
                // list gives each field's offset and length in the decoded text, with Pieces[i -
                // 1] belonging to field i.
                const std::string_view piece =
                    record.Plain() ? tessarin::PieceOf(record.Text, table_.Fields[i])
                                   : record.Text.substr(record.Pieces[i - 1].Offset,
                                                        record.Pieces[i - 1].Length);
                shown.clear();
                format_->AppendPiece(piece, shown);
                cells.push_back(Utf8(shown));
            }
        }
        return cells[static_cast<size_t>(index.column())];
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole)
            return {};
        // Line numbers count from 1.
        if (orientation == Qt::Vertical)
            return section + 1;
        return FieldDefinition(table_.Fields[section + 1]);
    }

  private:
    const tessarin::PreviewSample* sample_ = nullptr;
    tessarin::FieldTable table_;
    // The window's output: each piece as the conversion writes it.
    std::unique_ptr<tessarin::OutputFormat> format_ = tessarin::DelimitedFormat({});
    // Mutable because data() is const and fills the cache on demand.
    mutable std::optional<tessarin::RecordDecoder> decoder_;
    mutable std::vector<std::vector<QString>> cut_;  // each row's cells, once cut
};

TPreviewForm::TPreviewForm(QWidget* owner)
    : QWidget(owner, Qt::Window),
      ui(std::make_unique<Ui::TPreviewForm>()),
      pieces_(std::make_unique<PiecesModel>()) {
    ui->setupUi(this);
    // A window of its own, closed with its owner.
    ui->Pieces->setModel(pieces_.get());
    ui->Pieces->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Thousands of columns: each sized once, not measured against its contents.
    ui->Pieces->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Every row gets the same height, the font's line height plus 6 pixels, so no row is measured.
    ui->Pieces->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ui->Pieces->setWordWrap(false);
    ui->Pieces->verticalHeader()->setDefaultSectionSize(QFontMetrics(ui->Pieces->font()).height() +
                                                        6);
    // Stays disabled until SelectionChanged finds a selection in the ruler.
    ui->AddField->setEnabled(false);

    for (const TCharacterSetEntry& entry : OfferedCharacterSets()) {
        // Entries whose Name is empty are not offered in the list.
        if (*entry.Name)
            ui->InputEncoding->addItem(QString::fromUtf8(entry.Shown));
    }
    for (QComboBox* box : {ui->InputUnits, ui->EncodingErrors, ui->InputRecords, ui->CtrlZ,
                           ui->OutputFormat, ui->OutputQuote, ui->OutputEol})
        connect(box, &QComboBox::currentIndexChanged, this, &TPreviewForm::ChoiceMade);
    // Set before its signal is connected, so this starting value does not reach ChoiceMade.
    ui->RecordLength->setValue(80);
    for (QSpinBox* box : {ui->RecordLength, ui->SkipFirst, ui->SkipLast})
        connect(box, &QSpinBox::valueChanged, this, &TPreviewForm::ChoiceMade);
    // A name being typed is taken once it is complete.
    for (QComboBox* box : {ui->InputEncoding, ui->OutputDelimiter}) {
        // Editable boxes: activated covers an item being picked, editingFinished covers typed text
        // once editing ends, so ChoiceMade does not run on every keystroke.
        connect(box, &QComboBox::activated, this, &TPreviewForm::ChoiceMade);
        connect(box->lineEdit(), &QLineEdit::editingFinished, this, &TPreviewForm::ChoiceMade);
    }
    for (QCheckBox* box : {ui->OutputTrim, ui->OutputHeader, ui->OutputBom})
        connect(box, &QCheckBox::toggled, this, &TPreviewForm::ChoiceMade);
    // The choices' problem text is red, and hidden until ChoicesProblem reports something.
    QPalette palette = ui->ChoicesProblem->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    ui->ChoicesProblem->setPalette(palette);
    ui->ChoicesProblem->hide();
    ui->NamesSource->hide();
}

TPreviewForm::~TPreviewForm() = default;

void TPreviewForm::ShowInput(const std::string& path) {
    input_path_ = path;
    ReadSample();
}

void TPreviewForm::ReadSample() {
    // Everything is cleared first, so a failed read leaves an empty sample and a message rather
    // than the previous file's lines.
    sample_ = {};
    input_problem_.clear();
    decoding_ = {};
    try {
        // On a refused set decoding_ stays default and inactive, so the raw bytes are read and
        // shown.
        decoding_ = DecodingOf(choices_);
    } catch (const tessarin::CharacterSetRefused&) {
        // Said beside the choice; the bytes are shown as they are meanwhile.
    }
    try {
        // A FIFO or a device would hold the window at the first read.
        if (!tessarin::IsConvertibleInput(input_path_))
            input_problem_ = Latin1(tessarin::kNoInputMessage);
        else if (decoding_.Active() ||
                 !(choices_.Input == tessarin::InputChoices{.Encoding = choices_.Input.Encoding,
                                                            .Unit = choices_.Input.Unit}))
            sample_ = tessarin::ReadPreviewSample(input_path_, kShownLines, decoding_,
                                                  choices_.Input.Records);
        else
            sample_ = tessarin::ReadPreviewSample(input_path_, kShownLines);
    } catch (const tessarin::FileError& error) {
        // After a read error the sample stays empty and the message replaces the field list's
        // status.
        input_problem_ = Latin1(tessarin::ErrorBoxText(error.Message()));
    } catch (const std::exception& error) {
        input_problem_ = Latin1(tessarin::ErrorBoxText(error.what()));
    }
    if (decoding_.Active()) {
        std::vector<QString> cells;
        cells.reserve(sample_.Lines.size());
        for (size_t row = 0; row < sample_.Lines.size(); ++row) {
            QString shown;
            for (const tessarin::ShownCharacter& c :
                 tessarin::ShownCharacters(sample_.Lines[row], decoding_, row == 0)) {
                shown += ShownCodePoint(c);
                // The columns a character of several bytes takes after its first stay blank.
                for (uint32_t more = 1; more < c.Columns; ++more) shown += QChar();
            }
            cells.push_back(std::move(shown));
        }
        ui->Columns->SetShownLines(std::move(cells));
    } else {
        ui->Columns->SetLines(sample_.Lines);
    }
    // Passes the window's own members, so the field table is kept and the pieces are rebuilt
    // against the new sample.
    ShowFields(fields_, field_table_);
}

void TPreviewForm::ShowFields(const tessarin::FieldListResult& result,
                              const tessarin::FieldTable& table) {
    fields_ = result;
    // Skipped when called with field_table_ itself, as ReadSample does.
    if (&table != &field_table_) {
        field_table_.FieldCount = table.FieldCount;
        std::copy(table.Fields.begin(), table.Fields.begin() + table.FieldCount + 1,
                  field_table_.Fields.begin());
    }
    ui->Columns->SetFields(field_table_);
    // Comes before the sizing below, because Reset sets the column count the header sections
    // follow.
    ShowPieces();
    // Each column as wide as its field's columns and its heading need, within reason; the
    // pieces' blanks stay in view.
    QHeaderView* header = ui->Pieces->horizontalHeader();
    const int char_width = QFontMetrics(ui->Pieces->font()).horizontalAdvance(QLatin1Char('M'));
    for (int32_t i = 1; i <= field_table_.FieldCount; ++i) {
        const tessarin::TColumnField f = field_table_.Fields[i];
        // The field's width plus 3 characters, at least the heading's length plus one, and at most
        // 40. For example Start 5 with Width 3 gives a heading "5-7", so the clamp of 6 between 4
        // and 40 gives 6.
        const int characters = std::clamp<int>(f.Width + 3, FieldDefinition(f).size() + 1, 40);
        header->resizeSection(i - 1, characters * char_width + 12);
    }
    // A problem reading the input outranks the field list's message; any outcome other than Fields
    // is shown in red.
    if (!input_problem_.isEmpty())
        ShowStatus(input_problem_, true);
    else
        ShowStatus(Latin1(result.Text), result.Kind != tessarin::FieldListOutcome::Fields);
}

// The pieces written by the chosen format, so that each cell is what the conversion writes.
void TPreviewForm::ShowPieces() {
    std::unique_ptr<tessarin::OutputFormat> format;
    // With default choices and a Tab in the main window, the default delimited format is used and
    // nothing is built.
    if (!choices_.AtDefaults() || main_delimiter_ != '\t') {
        tessarin::FormatRequest request;
        request.Rules = RulesOf(choices_, main_delimiter_);
        // Names that differ, which only JSON Lines' keys look at; a piece is written alike.
        for (int32_t i = 1; i <= field_table_.FieldCount; ++i)
            request.Names.push_back(std::to_string(i));
        try {
            // A format that cannot be made from these choices falls back to the default one; the
            // problem itself is shown beside the choices.
            format = choices_.Format->Make(request);
        } catch (const std::exception&) {
            format.reset();
        }
    }
    if (!format)
        format = tessarin::DelimitedFormat({});
    pieces_->Reset(&sample_, field_table_, decoding_, std::move(format));
}

void TPreviewForm::SetMainDelimiter(char delimiter) {
    // An unchanged delimiter rebuilds nothing.
    if (delimiter == main_delimiter_)
        return;
    main_delimiter_ = delimiter;
    ShowPieces();
}

void TPreviewForm::ShowNamesSource(const QString& text) {
    ui->NamesSource->setText(text);
    ui->NamesSource->setVisible(!text.isEmpty());
}

void TPreviewForm::SetChoices(const TChoices& choices) {
    // Compared before the overwrite: only a change to the input part needs the file read again.
    const bool input_changed = !(choices.Input == choices_.Input);
    choices_ = choices;
    ShowChoiceControls();
    if (input_changed)
        ReadSample();
    else
        ShowPieces();
}

void TPreviewForm::ShowChoiceControls() {
    // Every control is blocked while it is set, line edits included, so that ChoiceMade does not
    // run on a half-updated set of controls and emit choicesChanged. The blockers release at
    // return.
    const QSignalBlocker b1(ui->InputEncoding), b2(ui->InputUnits), b3(ui->EncodingErrors),
        b4(ui->OutputFormat), b5(ui->OutputQuote), b6(ui->OutputDelimiter), b7(ui->OutputEol),
        b8(ui->OutputTrim), b9(ui->OutputHeader), b10(ui->OutputBom),
        b11(ui->InputEncoding->lineEdit()), b12(ui->OutputDelimiter->lineEdit()),
        b13(ui->InputRecords), b14(ui->RecordLength), b15(ui->SkipFirst), b16(ui->SkipLast),
        b17(ui->CtrlZ);
    const std::vector<TCharacterSetEntry>& sets = OfferedCharacterSets();
    int set_index = -1;
    // Names match without regard to case. A name not offered gets no current item and is shown as
    // typed.
    for (size_t i = 0; i < sets.size(); ++i) {
        if (QString::fromUtf8(sets[i].Name)
                .compare(QString::fromStdString(choices_.Input.Encoding), Qt::CaseInsensitive) == 0)
            set_index = static_cast<int>(i);
    }
    if (set_index >= 0) {
        ui->InputEncoding->setCurrentIndex(set_index);
    } else {
        ui->InputEncoding->setCurrentIndex(-1);
        ui->InputEncoding->setEditText(QString::fromStdString(choices_.Input.Encoding));
    }
    ui->InputUnits->setCurrentIndex(choices_.Input.Unit == tessarin::Units::Chars ? 1 : 0);
    const tessarin::Framing& records = choices_.Input.Records;
    // The combo's indexes follow RecordFormat's values; ChoiceMade casts the index back.
    ui->InputRecords->setCurrentIndex(static_cast<int>(records.Format));
    // Only fixed-length records carry a length; otherwise the spin box keeps the last value shown.
    if (records.Format == tessarin::RecordFormat::Fixed)
        ui->RecordLength->setValue(static_cast<int>(records.RecordLength));
    // The spin boxes hold an int, so larger counts are shown as INT32_MAX.
    ui->SkipFirst->setValue(static_cast<int>(std::min<uint64_t>(records.SkipFirst, INT32_MAX)));
    ui->SkipLast->setValue(static_cast<int>(std::min<uint64_t>(records.SkipLast, INT32_MAX)));
    ui->CtrlZ->setCurrentIndex(records.CtrlZIsData ? 1 : 0);
    EnableRecordControls();
    ui->EncodingErrors->setCurrentIndex(choices_.Errors == tessarin::EncodingErrors::Replace ? 1
                                                                                             : 0);
    // The format's position in OutputFormats is its combo index.
    ui->OutputFormat->setCurrentIndex(
        static_cast<int>(choices_.Format - tessarin::OutputFormats().data()));
    ui->OutputQuote->setCurrentIndex(static_cast<int>(choices_.Quote));
    // A refused delimiter is shown exactly as typed. Item 0 is no delimiter, items 1–3 are ';',
    // '|' and space, and any other byte is typed text, with a Tab written as the two characters
    // \t.
    if (!choices_.RefusedDelimiter.empty()) {
        ui->OutputDelimiter->setEditText(QString::fromStdString(choices_.RefusedDelimiter));
    } else if (!choices_.Delimiter) {
        ui->OutputDelimiter->setCurrentIndex(0);
    } else {
        const int index = *choices_.Delimiter == ';'   ? 1
                          : *choices_.Delimiter == '|' ? 2
                          : *choices_.Delimiter == ' ' ? 3
                                                       : -1;
        ui->OutputDelimiter->setCurrentIndex(index);
        if (index < 0)
            ui->OutputDelimiter->setEditText(*choices_.Delimiter == '\t'
                                                 ? QStringLiteral("\\t")
                                                 : QString(QLatin1Char(*choices_.Delimiter)));
    }
    ui->OutputEol->setCurrentIndex(choices_.Eol == tessarin::LineEnd::Lf ? 1 : 0);
    ui->OutputTrim->setChecked(choices_.Trim);
    ui->OutputHeader->setChecked(choices_.Header);
    ui->OutputBom->setChecked(choices_.Bom);
    const std::optional<std::string> problem = ChoicesProblem(choices_);
    ui->ChoicesProblem->setText(problem ? Latin1(*problem) : QString());
    ui->ChoicesProblem->setVisible(problem.has_value());
}

void TPreviewForm::ChoiceMade() {
    TChoices made;
    // The character set: one offered, or a name typed.
    const std::vector<TCharacterSetEntry>& sets = OfferedCharacterSets();
    // Text typed or picked, trimmed. When it equals an entry's shown label, the entry's Name is
    // used; otherwise the typed name is kept as it stands.
    const QString set_text = ui->InputEncoding->currentText().trimmed();
    made.Input.Encoding = set_text.toStdString();
    for (const TCharacterSetEntry& entry : sets) {
        if (set_text == QString::fromUtf8(entry.Shown))
            made.Input.Encoding = entry.Name;
    }
    made.Input.Unit =
        ui->InputUnits->currentIndex() == 1 ? tessarin::Units::Chars : tessarin::Units::Bytes;
    tessarin::Framing& records = made.Input.Records;
    // An index of -1, with no item current, is taken as the first value.
    records.Format =
        static_cast<tessarin::RecordFormat>(std::max(0, ui->InputRecords->currentIndex()));
    if (records.Format == tessarin::RecordFormat::Fixed)
        records.RecordLength = static_cast<uint64_t>(ui->RecordLength->value());
    records.SkipFirst = static_cast<uint64_t>(ui->SkipFirst->value());
    records.SkipLast = static_cast<uint64_t>(ui->SkipLast->value());
    // Only lines end at a Ctrl-Z: every byte of another record is data.
    records.CtrlZIsData = records.Lines() && ui->CtrlZ->currentIndex() == 1;
    EnableRecordControls();
    made.Errors = ui->EncodingErrors->currentIndex() == 1 ? tessarin::EncodingErrors::Replace
                                                          : tessarin::EncodingErrors::Strict;
    made.Format = &tessarin::OutputFormats()[static_cast<size_t>(
        std::max(0, ui->OutputFormat->currentIndex()))];
    made.Quote = static_cast<tessarin::QuoteRule>(std::max(0, ui->OutputQuote->currentIndex()));
    const QString delimiter_text = ui->OutputDelimiter->currentText();
    // Index 0 means no delimiter, 1 to 3 are fixed bytes, and -1 means typed text for
    // DelimiterByte to read. Empty typed text leaves the delimiter unset, and refused text is kept
    // so the problem can name it.
    const int delimiter_index = ui->OutputDelimiter->findText(delimiter_text);
    if (delimiter_index == 0) {
        made.Delimiter.reset();
    } else if (delimiter_index > 0) {
        made.Delimiter = delimiter_index == 1 ? ';' : delimiter_index == 2 ? '|' : ' ';
    } else {
        const QByteArray typed = delimiter_text.toLatin1();
        try {
            if (!typed.isEmpty())
                made.Delimiter =
                    tessarin::DelimiterByte(std::string_view(typed.data(), typed.size()));
        } catch (const tessarin::ChoiceRefused&) {
            // Said beside the choice, in the command line's words.
            made.RefusedDelimiter = typed.toStdString();
        }
    }
    made.Eol = ui->OutputEol->currentIndex() == 1 ? tessarin::LineEnd::Lf : tessarin::LineEnd::CrLf;
    made.Trim = ui->OutputTrim->isChecked();
    made.Header = ui->OutputHeader->isChecked();
    made.Bom = ui->OutputBom->isChecked();
    // Nothing changed: no reread and no signal. This happens, for example, when activated and
    // editingFinished both fire for the same edit.
    if (made == choices_)
        return;
    // Compared before the assignment, as in SetChoices.
    const bool input_changed = !(made.Input == choices_.Input);
    choices_ = made;
    const std::optional<std::string> problem = ChoicesProblem(choices_);
    ui->ChoicesProblem->setText(problem ? Latin1(*problem) : QString());
    ui->ChoicesProblem->setVisible(problem.has_value());
    if (input_changed)
        ReadSample();
    else
        ShowPieces();
    // Emitted only after the window shows the new choices.
    emit choicesChanged();
}

void TPreviewForm::EnableRecordControls() {
    const int format = ui->InputRecords->currentIndex();
    // Reads the combo's current index, so it also holds after ShowChoiceControls has just set it.
    ui->RecordLength->setEnabled(format == static_cast<int>(tessarin::RecordFormat::Fixed));
    ui->CtrlZ->setEnabled(format == static_cast<int>(tessarin::RecordFormat::Lines));
}

void TPreviewForm::LoadLayout() {
    emit layoutRequested();
}

void TPreviewForm::SplitAt(int column) {
    emit splitRequested(column);
}

void TPreviewForm::ShowStatus(const QString& text, bool problem) {
    QPalette palette = ui->PreviewStatus->palette();
    // Problems in red, other status in black.
    palette.setColor(QPalette::WindowText, problem ? QColor(255, 0, 0) : QColor(0, 0, 0));
    ui->PreviewStatus->setPalette(palette);
    ui->PreviewStatus->setText(text);
}

void TPreviewForm::SelectionChanged() {
    ui->AddField->setEnabled(ui->Columns->SelectedColumns().has_value());
}

void TPreviewForm::AddField() {
    // The selected range of ruler columns, from 1. A single column gives a line such as "12", and
    // a range gives one such as "12-15".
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
    // With no suggestion, the status shows either the nothing-to-suggest message or, when the
    // input could not be read, only that problem.
    if (suggestion.Lines.empty()) {
        ShowStatus(Latin1(input_problem_.isEmpty() ? tessarin::kNothingToSuggestMessage
                                                   : std::string_view()) +
                       input_problem_,
                   true);
        return;
    }
    QStringList lines;
    for (const std::string& line : suggestion.Lines) lines << Latin1(line);
    // Emitted first; the receiver applies the lines and shows the field list's message, which the
    // note below is then added to, for example "… (first; second)".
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
