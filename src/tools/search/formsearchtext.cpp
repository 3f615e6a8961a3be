/*
 * Builds the search dialog and, as a subclass, the replace dialog, which adds one row to the same
 * grid. Each text box is an editable combo whose items are the history. Settings pass that history
 * in as one joined string through SplitHistory and take it back through JoinHistory, and accept()
 * moves the typed text to the top of its list before the dialog closes. The options are checkboxes
 * and two radio buttons behind plain getters and setters, which the caller fills before exec() and
 * reads after it.
 */
#include "formsearchtext.h"

#include "searchhistory.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ziven {

namespace {

QStringList ComboItems(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items.append(box->itemText(i));
    return items;
}

void SetComboItems(QComboBox *box, const QStringList &items)
{
    // clear() also empties the edit text, so the text is saved here and put back afterwards.
    const QString text = box->currentText();
    box->clear();
    box->addItems(items);
    box->setCurrentText(text);
}

// The typed text goes to the top of its list, so the history stays most recent first.
void MoveTextToTop(QComboBox *box)
{
    const QString text = box->currentText();
    if (text.isEmpty())
        return;
    // The list is rebuilt: MoveToFront drops every entry equal to the text ignoring case, so "Foo"
    // typed over a stored "foo" replaces it instead of adding a second entry.
    QStringList items = ComboItems(box);
    MoveToFront(items, text);
    SetComboItems(box, items);
    box->setCurrentText(text);
}

QComboBox *NewHistoryBox(QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setEditable(true);
    // With NoInsert, Enter does not add the text to the list; the history changes only through
    // MoveTextToTop on accept.
    box->setInsertPolicy(QComboBox::NoInsert);
    // The popup can show the whole history at once, which JoinHistory caps at HistoryLimit.
    box->setMaxVisibleItems(HistoryLimit);
    box->setMinimumWidth(260);
    box->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return box;
}

} // namespace

TFormSearchText::TFormSearchText(QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Text suchen"));
    auto *layout = new QVBoxLayout(this);

    // Kept as a member so the replace dialog can add its row below the search row.
    FTextGrid = new QGridLayout;
    cbxSearchText = NewHistoryBox(this);
    auto *searchLabel = new QLabel(QStringLiteral("&Suche nach:"), this);
    searchLabel->setBuddy(cbxSearchText);
    FTextGrid->addWidget(searchLabel, 0, 0);
    FTextGrid->addWidget(cbxSearchText, 0, 1);
    layout->addLayout(FTextGrid);

    auto *row = new QHBoxLayout;
    auto *options = new QGroupBox(QStringLiteral("Optionen: "), this);
    auto *optionsLayout = new QVBoxLayout(options);
    chkCaseSensitive = new QCheckBox(QStringLiteral("&Groß-Kleinschreibung"), options);
    chkWholeWords = new QCheckBox(QStringLiteral("Nur ganze &Wörter"), options);
    chkFromCursor = new QCheckBox(QStringLiteral("Suche nur ab &Cursor"), options);
    chkSelectionOnly = new QCheckBox(QStringLiteral("Nur &markierten Text"), options);
    chkRegularExpression = new QCheckBox(QStringLiteral("Reguläre &Ausdrücke"), options);
    for (QCheckBox *box : {chkCaseSensitive, chkWholeWords, chkFromCursor, chkSelectionOnly, chkRegularExpression})
        optionsLayout->addWidget(box);
    row->addWidget(options);

    auto *direction = new QGroupBox(QStringLiteral("Suchrichtung: "), this);
    auto *directionLayout = new QVBoxLayout(direction);
    rbtForward = new QRadioButton(QStringLiteral("&Vorwärts"), direction);
    rbtBackward = new QRadioButton(QStringLiteral("&Rückwärts"), direction);
    // The two radios share the group box as parent, so Qt's auto-exclusivity keeps only one
    // checked.
    rbtForward->setChecked(true);
    directionLayout->addWidget(rbtForward);
    directionLayout->addWidget(rbtBackward);
    directionLayout->addStretch();
    row->addWidget(direction, 0, Qt::AlignTop);
    layout->addLayout(row);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &TFormSearchText::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &TFormSearchText::reject);
    layout->addWidget(buttons);
}

void TFormSearchText::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Focus and a full selection on each show let a new search text be typed straight over the old
    // one.
    cbxSearchText->setFocus();
    cbxSearchText->lineEdit()->selectAll();
}

void TFormSearchText::accept()
{
    // The history changes only on OK; Cancel leaves it as it was.
    MoveTextToTop(cbxSearchText);
    QDialog::accept();
}

QString TFormSearchText::SearchText() const { return cbxSearchText->currentText(); }
void TFormSearchText::SetSearchText(const QString &value) { cbxSearchText->setCurrentText(value); }
QString TFormSearchText::SearchTextHistory() const { return JoinHistory(ComboItems(cbxSearchText)); }
void TFormSearchText::SetSearchTextHistory(const QString &value) { SetComboItems(cbxSearchText, SplitHistory(value)); }
bool TFormSearchText::SearchCaseSensitive() const { return chkCaseSensitive->isChecked(); }
void TFormSearchText::SetSearchCaseSensitive(bool value) { chkCaseSensitive->setChecked(value); }
bool TFormSearchText::SearchWholeWords() const { return chkWholeWords->isChecked(); }
void TFormSearchText::SetSearchWholeWords(bool value) { chkWholeWords->setChecked(value); }
bool TFormSearchText::SearchFromCursor() const { return chkFromCursor->isChecked(); }
void TFormSearchText::SetSearchFromCursor(bool value) { chkFromCursor->setChecked(value); }
bool TFormSearchText::SearchInSelectionOnly() const { return chkSelectionOnly->isChecked(); }
void TFormSearchText::SetSearchInSelectionOnly(bool value) { chkSelectionOnly->setChecked(value); }
bool TFormSearchText::SearchRegularExpression() const { return chkRegularExpression->isChecked(); }
void TFormSearchText::SetSearchRegularExpression(bool value) { chkRegularExpression->setChecked(value); }
bool TFormSearchText::SearchBackwards() const { return rbtBackward->isChecked(); }
// Checking one radio unchecks the other, so only the one that should be on is set.
void TFormSearchText::SetSearchBackwards(bool value) { (value ? rbtBackward : rbtForward)->setChecked(true); }

TFormReplaceText::TFormReplaceText(QWidget *parent)
    : TFormSearchText(parent)
{
    setWindowTitle(QStringLiteral("Text ersetzen"));
    cbxReplaceText = NewHistoryBox(this);
    auto *replaceLabel = new QLabel(QStringLiteral("&Ersetze mit:"), this);
    replaceLabel->setBuddy(cbxReplaceText);
    // Row 1, below the search text in row 0 of the grid built by the base constructor.
    FTextGrid->addWidget(replaceLabel, 1, 0);
    FTextGrid->addWidget(cbxReplaceText, 1, 1);
    // The replace box is created after the option widgets, so without this Tab would reach it only
    // after them.
    setTabOrder(cbxSearchText, cbxReplaceText);
}

void TFormReplaceText::accept()
{
    // The base accept then moves the search text and closes, so both histories are updated before
    // the dialog ends.
    MoveTextToTop(cbxReplaceText);
    TFormSearchText::accept();
}

QString TFormReplaceText::ReplaceText() const { return cbxReplaceText->currentText(); }
void TFormReplaceText::SetReplaceText(const QString &value) { cbxReplaceText->setCurrentText(value); }
QString TFormReplaceText::ReplaceTextHistory() const { return JoinHistory(ComboItems(cbxReplaceText)); }
void TFormReplaceText::SetReplaceTextHistory(const QString &value) { SetComboItems(cbxReplaceText, SplitHistory(value)); }

} // namespace ziven
