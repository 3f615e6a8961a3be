/*
 * Edits the command list in one modal window, with a filtered, sortable list on the left and the
 * fields of one command on the right. All edits go to a working copy, FTempCommands.
 * FFilterCommands holds the rows shown; UpdateCommandList rebuilds it from the working copy, the
 * filter text and the sort column, and the model reads it. FEditMode moves from browse to insert
 * or apply, and Proceed writes the fields back as a command. Only an accepted done runs Apply,
 * which saves to the command file, copies the working copy into the shared list and trashes the
 * macros of deleted commands.
 */
#include "formcommands.h"

#include "commandsmodel.h"
#include "formapplications.h"
#include "formregexeditor.h"
#include "limitedlineedit.h"
#include "titledownload.h"

#include <ui/widgets/questionbox.h>
#include <app/scaling.h>
#include <commands/applicationcommands.h>
#include <korvel/kvenvironment.h>
#include <script/host/datamodscript.h>
#include <ui/commandline/formnotes.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace ziven {

using korvel::TKVEnvironment;

namespace {

// QPointer clears itself when the window is destroyed, so Current and Execute see null rather than
// a deleted window.
QPointer<TFormCommands> GCurrent;

const QString NewHint = QStringLiteral("Neuen Befehl anlegen...<br><b>(STRG+N)</b>");

// The target of a command line as the window prepares it (placeholders dropped).
QString PreparedTarget(const QString &commandLine)
{
    QString params;
    QString target;
    TCommandList::PrepareExecute(TCommandList::PrepareCommand(commandLine), QString(), true, params, target);
    return target;
}

bool IsWebTarget(const QString &text)
{
    return text.startsWith(QLatin1String("http"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("www."), Qt::CaseInsensitive);
}

// The file a target names: "~" expanded, a bare program name looked up on PATH.
QString LocalPath(const QString &target)
{
    // For example "~/bin/tool" becomes the home folder plus "/bin/tool", and "tool" becomes its
    // PATH location when one is found; anything else is returned as given.
    if (target.startsWith(QLatin1String("~/")))
        return QDir::homePath() + target.mid(1);
    if (!target.contains(u'/')) {
        const QString found = QStandardPaths::findExecutable(target);
        if (!found.isEmpty())
            return found;
    }
    return target;
}

// The macro file of a command: its full path, empty when the target is no macro.
QString MacroFile(const TCommandItem &item, bool &userPath)
{
    userPath = true;
    const QString target = PreparedTarget(item.Execute);
    if (!TCommandList::IsMacro(target))
        return QString();
    // LocateFullPath sets userPath; Delete queues a macro for the trash only when it comes back
    // false.
    return TDataModScript::LocateFullPath(target, userPath);
}

// A command line split into target and parameters for "Datei lokalisieren": a quoted target, or
// the longest part before a blank that names an existing file.
struct TTargetSplit
{
    QString Target;
    QString Params;
    bool Quoted = false;
    bool Exists = false;
};

TTargetSplit SplitTarget(const QString &commandLine)
{
    TTargetSplit split;
    const QString text = commandLine.trimmed();
    // A leading quote wins: the text up to the next quote is the target, whether or not it exists,
    // and the rest is the parameters. An unclosed quote falls through to the blank search below.
    if (text.startsWith(u'"')) {
        const qsizetype close = text.indexOf(u'"', 1);
        if (close > 0) {
            split.Quoted = true;
            split.Target = text.mid(1, close - 1).trimmed();
            split.Params = text.mid(close + 1).trimmed();
            split.Exists = !split.Target.isEmpty() && QFileInfo::exists(LocalPath(split.Target));
            return split;
        }
    }
    // Tries the whole line first, then cuts at each blank from the right. For "/opt/my app/run
    // -x", if "/opt/my app/run" exists it becomes the target and "-x" the parameters; if nothing
    // exists, the whole line is the target with Exists false.
    for (qsizetype end = text.size(); end > 0; end = text.lastIndexOf(u' ', end - 1)) {
        const QString candidate = text.left(end).trimmed();
        if (!candidate.isEmpty() && QFileInfo::exists(LocalPath(candidate))) {
            split.Target = candidate;
            split.Params = text.mid(end).trimmed();
            split.Exists = true;
            return split;
        }
        if (end <= 0)
            break;
    }
    split.Target = text;
    return split;
}

} // namespace

// One set of hooks serves every window; an empty MacroEditor or MacroLibrary hides its button in
// UpdateActions, and the 250 ms timer picks up a hook that is set while the window is open.
TCommandsHooks &TFormCommands::Hooks()
{
    static TCommandsHooks hooks;
    return hooks;
}

TFormCommands *TFormCommands::Current()
{
    return GCurrent.data();
}

// Opens the window modally for shortCut. True means OK was pressed and Apply succeeded, since done
// closes with Accepted only after Apply returns true.
bool TFormCommands::Execute(const QString &shortCut, TCommandList &shared, const QString &commandFile,
                            QWidget *parent)
{
    // Two private copies would overwrite each other's changes.
    if (GCurrent) {
        GCurrent->raise();
        GCurrent->activateWindow();
        return false;
    }
    // Held by a QPointer so that the delete below does nothing if the window was destroyed during
    // exec.
    QPointer<TFormCommands> form = new TFormCommands(shared, commandFile, parent);
    form->Prepare(shortCut);
    const int result = form->exec();
    delete form.data();
    return result == QDialog::Accepted;
}

// Registers itself as the open window and fills FTempCommands from the shared list with an empty
// filter; the shared list itself changes only in Apply.
TFormCommands::TFormCommands(TCommandList &shared, const QString &commandFile, QWidget *parent)
    : QDialog(parent), FShared(shared), FCommandFile(commandFile)
{
    GCurrent = this;
    setWindowTitle(QStringLiteral("Befehle verwalten..."));
    setModal(true);
    FShared.CreateFilter(QString(), FTempCommands);
    CreateControls();
    CreateActions();
    // Delete and Duplicate depend on whether the list has focus, so every focus change re-runs the
    // rules.
    FFocusConnection = connect(qApp, &QApplication::focusChanged, this, [this] { UpdateActions(); });
    // The rules also follow state no signal reports (a file that appears, a hook set later).
    auto *idle = new QTimer(this);
    idle->setInterval(250);
    connect(idle, &QTimer::timeout, this, &TFormCommands::UpdateActions);
    idle->start();
}

TFormCommands::~TFormCommands()
{
    // The controls go after this body, and each reports its focus leaving.
    disconnect(FFocusConnection);
}

void TFormCommands::CreateControls()
{
    edtFilter = new TLimitedLineEdit(MaxFilter, this);
    edtFilter->setPlaceholderText(QStringLiteral("Filter (CTRL+F)..."));
    auto *lblCommands = new QLabel(QStringLiteral("&Einträge:"), this);
    lvCommands = new TCommandsView(this);
    lblCommands->setBuddy(lvCommands);
    FModel = new TCommandsModel(FFilterCommands, this);
    lvCommands->setModel(FModel);
    QHeaderView *header = lvCommands->horizontalHeader();
    header->setMinimumSectionSize(ScaleSize(20));
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setStretchLastSection(false);
    connect(header, &QHeaderView::sectionClicked, this, &TFormCommands::SortByColumn);
    connect(lvCommands->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TFormCommands::SelectionChanged);
    // textEdited fires only for typing, not for clear() or setText, so Delete and Escape rebuild
    // the list themselves.
    connect(edtFilter, &QLineEdit::textEdited, this, [this] {
        // A filter typed by the user selects what it finds, not the last applied command.
        FShortCut.clear();
        UpdateCommandList(false);
    });

    auto label = [this](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, this);
        l->setBuddy(buddy);
        return l;
    };
    edtShortCut = new TLimitedLineEdit(MaxShortCut, this);
    edtShortCut->setToolTip(QStringLiteral("Befehl zum Aufrufen dieses Kommandos"));
    edtAliases = new TLimitedLineEdit(MaxAliases, this);
    edtAliases->setToolTip(QStringLiteral("Zusätzliche Befehle (optional)"));
    edtDescription = new TLimitedLineEdit(0, this);
    edtExecute = new TCommandLineMemo(MaxExecute, this);
    edtExecute->setFixedHeight(edtExecute->fontMetrics().lineSpacing() * 3 + 10);
    chkFlag01 = new QCheckBox(QStringLiteral("Ersten Parameter aus der Zwischenablage einsetzen"), this);
    chkFlag02 = new QCheckBox(QStringLiteral("Integrierten WebBrowser benutzen"), this);
    chkFlag03 = new QCheckBox(QStringLiteral("Konsolen-Ausgabe abfangen (Experimentell)"), this);
    lblFileNotExists = new QLabel(QStringLiteral("Die Datei wurde nicht gefunden!"), this);
    QFont bold = lblFileNotExists->font();
    bold.setBold(true);
    lblFileNotExists->setFont(bold);
    lblFileNotExists->setStyleSheet(QStringLiteral("color: #FD7553;")); // 5469693, blue-green-red
    lblFileNotExists->hide();

    auto toolButton = [this](const QString &text, const QString &hint) {
        auto *b = new QToolButton(this);
        b->setText(text);
        b->setToolTip(hint);
        b->setFocusPolicy(Qt::TabFocus);
        return b;
    };
    btnLocateExecutable = toolButton(QStringLiteral("..."), QStringLiteral("Datei lokalisieren...<br><b>(STRG+O)</b>"));
    btnMacroEditor = toolButton(QStringLiteral("Makro"), QStringLiteral("Makro-Editor<br><b>(STRG + EINGABETASTE)</b>"));
    btnExtractTitle = toolButton(QStringLiteral("Titel"),
                                 QStringLiteral("Titel aus angegebener Webseite extrahieren...<br><b>(STRG+U)</b>"));
    btnRegExEditor = toolButton(QStringLiteral("RegEx"), QStringLiteral("Regulären Ausdruck bearbeiten<br><b>(STRG+R)</b>"));
    btnNotes = new QToolButton(this);
    btnNotes->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnMacroLib = new QToolButton(this);
    btnMacroLib->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnApplications = new QToolButton(this);
    btnApplications->setToolButtonStyle(Qt::ToolButtonTextOnly);
    btnProceed = new QPushButton(QStringLiteral("&Neu"), this);
    btnProceed->setToolTip(NewHint);
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnCancel = new QPushButton(QStringLiteral("&Abbrechen"), this);
    // No button takes Return by default; HandleKey decides where Return goes.
    for (QPushButton *b : {btnProceed, btnOK, btnCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    connect(btnProceed, &QPushButton::clicked, this, &TFormCommands::Proceed);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnLocateExecutable, &QToolButton::clicked, this, &TFormCommands::LocateExecutable);
    connect(btnMacroEditor, &QToolButton::clicked, this, &TFormCommands::OpenMacroEditor);
    connect(btnExtractTitle, &QToolButton::clicked, this, &TFormCommands::ExtractTitle);
    connect(btnRegExEditor, &QToolButton::clicked, this, &TFormCommands::EditRegEx);
    // Every field change, typed or set by code, goes through FieldChanged, and FUpdating tells the
    // two apart.
    for (QLineEdit *edit : {static_cast<QLineEdit *>(edtShortCut), static_cast<QLineEdit *>(edtAliases),
                            static_cast<QLineEdit *>(edtDescription)})
        connect(edit, &QLineEdit::textChanged, this, &TFormCommands::FieldChanged);
    connect(edtExecute, &QPlainTextEdit::textChanged, this, &TFormCommands::FieldChanged);
    // clicked rather than toggled, so unchecking done by UpdateActions or ShowItem does not count
    // as an edit.
    connect(chkFlag01, &QCheckBox::clicked, this, &TFormCommands::FieldChanged);
    connect(chkFlag02, &QCheckBox::clicked, this, &TFormCommands::FieldChanged);
    // The console box checks the target in ConsoleBoxClicked before it counts as an edit.
    connect(chkFlag03, &QCheckBox::clicked, this, &TFormCommands::ConsoleBoxClicked);

    // Layout: the list on the left, the fields on the right, OK and Cancel below.
    auto *left = new QVBoxLayout;
    left->addWidget(edtFilter);
    left->addWidget(lblCommands);
    left->addWidget(lvCommands, 1);

    auto *right = new QVBoxLayout;
    right->addWidget(label(QStringLiteral("Befehl:"), edtShortCut));
    right->addWidget(edtShortCut);
    right->addWidget(label(QStringLiteral("Aliase (Komma-Separiert):"), edtAliases));
    right->addWidget(edtAliases);
    right->addWidget(label(QStringLiteral("Beschreibung:"), edtDescription));
    auto *descriptionRow = new QHBoxLayout;
    descriptionRow->addWidget(edtDescription, 1);
    descriptionRow->addWidget(btnExtractTitle);
    right->addLayout(descriptionRow);
    right->addWidget(label(QStringLiteral("Befehlszeile (Datei, Webseite, Makro):"), edtExecute));
    auto *executeRow = new QHBoxLayout;
    executeRow->addWidget(edtExecute, 1);
    auto *executeButtons = new QVBoxLayout;
    executeButtons->addWidget(btnLocateExecutable);
    executeButtons->addWidget(btnMacroEditor);
    executeButtons->addWidget(btnRegExEditor);
    executeButtons->addStretch(1);
    executeRow->addLayout(executeButtons);
    right->addLayout(executeRow);
    right->addWidget(lblFileNotExists);
    right->addWidget(chkFlag01);
    right->addWidget(chkFlag02);
    right->addWidget(chkFlag03);
    auto *extraRow = new QHBoxLayout;
    extraRow->addWidget(btnNotes);
    extraRow->addWidget(btnMacroLib);
    extraRow->addWidget(btnApplications);
    extraRow->addStretch(1);
    right->addLayout(extraRow);
    right->addStretch(1);
    right->addWidget(btnProceed, 0, Qt::AlignRight);

    auto *separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);

    auto *columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addWidget(separator);
    columns->addLayout(right, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    layout->addLayout(buttons);

    // The window sees the keys before its controls.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
    lvCommands->viewport()->installEventFilter(this);
}

void TFormCommands::CreateActions()
{
    // Each action belongs to the window with a window-wide shortcut context, so its keys work from
    // any control in it.
    auto action = [this](const QString &text, const QKeySequence &keys, auto slot) {
        auto *a = new QAction(text, this);
        a->setShortcut(keys);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    xctEditNotes = action(QStringLiteral("Notizen bearbeiten"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_I),
                          &TFormCommands::EditNotes);
    xctEditDuplicate = action(QStringLiteral("Befehl duplizieren"), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_D),
                              &TFormCommands::Duplicate);
    xctEditDel = action(QStringLiteral("Befehl löschen"), QKeySequence(Qt::Key_Delete), &TFormCommands::Delete);
    xctMacroLib = action(QStringLiteral("Makro-Bibiliothek"), QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::Key_N),
                         &TFormCommands::TakeFromMacroLibrary);
    xctMacroLib->setToolTip(QStringLiteral("Makro-Bibiliothek<br><b>"));
    btnNotes->setDefaultAction(xctEditNotes);
    btnMacroLib->setDefaultAction(xctMacroLib);
    xctApplications = action(QStringLiteral("Anwendungen übernehmen..."), QKeySequence(), &TFormCommands::TakeApplications);
    xctApplications->setToolTip(QStringLiteral("Die Programme des Desktops als Befehle übernehmen"));
    btnApplications->setDefaultAction(xctApplications);

    // The list's right-click menu shows exactly the actions added here: Duplicate, a separator,
    // then Delete.
    lvCommands->setContextMenuPolicy(Qt::ActionsContextMenu);
    lvCommands->addAction(xctEditDuplicate);
    auto *separator = new QAction(lvCommands);
    separator->setSeparator(true);
    lvCommands->addAction(separator);
    lvCommands->addAction(xctEditDel);
}

// Resets the window for a new run: browse mode, unmodified, and sorted by the first column
// ascending. The wanted shortcut loses '$' and '#', so "$web#" looks for "web".
void TFormCommands::Prepare(const QString &shortCut)
{
    FEditMode = emBrowse;
    FModified = false;
    FShortCut = shortCut.trimmed().remove(u'$').remove(u'#');
    FSortColumn = 0;
    FSortAscending = true;
    FModel->SetSortColumn(FSortColumn, FSortAscending);
    UpdateCommandList(false);
}

// --- the list ---------------------------------------------------------------------------------

int TFormCommands::SelectedRow() const
{
    // Returns -1 when nothing is selected; otherwise it returns the first selected row, which is
    // an index into FFilterCommands.
    const QModelIndexList rows = lvCommands->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void TFormCommands::SelectRow(int row)
{
    // An out-of-range row, such as -1 from UpdateCommandList, clears the selection.
    if (row < 0 || row >= FFilterCommands.Count()) {
        lvCommands->selectionModel()->clearSelection();
        return;
    }
    lvCommands->selectionModel()->setCurrentIndex(
        FModel->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TFormCommands::SortByColumn(int column)
{
    // Clicking the sorted column again flips its direction; clicking another column sorts it
    // ascending.
    if (column == FSortColumn) {
        FSortAscending = !FSortAscending;
    } else {
        FSortColumn = column;
        FSortAscending = true;
    }
    FModel->SetSortColumn(FSortColumn, FSortAscending);
    // The selected command stays selected in the new order.
    const int row = SelectedRow();
    if (row >= 0)
        FShortCut = FFilterCommands[row].ShortCut;
    // An entry being typed stays in the fields.
    UpdateCommandList(FEditMode != emBrowse);
}

void TFormCommands::UpdateCommandList(bool skipNewEntry)
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Filters the working copy into the shown rows and sorts them, then resets the model so the
    // view reads the new rows.
    FTempCommands.CreateFilter(edtFilter->text().trimmed(), FFilterCommands);
    SortCommands(FFilterCommands, FSortColumn, FSortAscending);
    FModel->Reset();
    int selected = -1;
    // The remembered shortcut is looked up case-insensitively, and the first match is selected.
    if (!FShortCut.isEmpty()) {
        for (int i = 0; i < FFilterCommands.Count(); ++i) {
            if (FFilterCommands[i].ShortCut.compare(FShortCut, Qt::CaseInsensitive) == 0) {
                selected = i;
                break;
            }
        }
    }
    SelectRow(selected);
    // When nothing matched, the first row is taken if there are rows and no wanted shortcut;
    // otherwise a new entry starts with the wanted shortcut in its field. For example,
    // Prepare("web") with no command named web opens an empty entry named web. skipNewEntry leaves
    // the fields as they are.
    if (!skipNewEntry && selected < 0) {
        if (!FFilterCommands.IsEmpty() && FShortCut.isEmpty()) {
            SelectRow(selected = 0);
        } else {
            StartNewEntry();
            if (!FShortCut.isEmpty()) {
                FUpdating = true;
                edtShortCut->setText(FShortCut);
                FUpdating = false;
            }
        }
    }
    if (selected >= 0)
        lvCommands->scrollTo(FModel->index(selected, 0), QAbstractItemView::PositionAtTop);
    QApplication::restoreOverrideCursor();
    UpdateActions();
}

// Fills every field under FUpdating, so no edit state follows. shortCut may differ from the item's
// own, as it does for a duplicate. Properties and notes have no field and are held in FProperties
// and FNotes.
void TFormCommands::ShowItem(const TCommandItem &item, const QString &shortCut)
{
    FUpdating = true;
    edtShortCut->setText(shortCut);
    edtAliases->setText(item.Aliases);
    edtDescription->setText(item.Description);
    SetCommandLineText(item.Execute);
    chkFlag01->setChecked(item.Flags & cfClipboardParam);
    chkFlag02->setChecked(item.Flags & cfInternalBrowser);
    chkFlag03->setChecked(item.Flags & cfCaptureOutput);
    FProperties = item.Properties;
    FNotes = item.Notes;
    FUpdating = false;
}

void TFormCommands::SelectionChanged()
{
    // Falls back to the current index when no row is selected.
    const int row = SelectedRow() >= 0 ? SelectedRow() : lvCommands->currentIndex().row();
    // Ignored while code is filling the list or the fields.
    if (FUpdating || row < 0 || row >= FFilterCommands.Count())
        return;
    FEditMode = emBrowse;
    // Shows the working copy's command with that shortcut when there is one, else the row's own
    // copy.
    const int index = FTempCommands.FindByShortCut(FFilterCommands[row].ShortCut);
    const TCommandItem &item = index >= 0 ? FTempCommands[index] : FFilterCommands[row];
    ShowItem(item, item.ShortCut);
    SetBrowseState();
    UpdateFileNotExists(item);
    UpdateActions();
}

void TFormCommands::UpdateFileNotExists(const TCommandItem &item)
{
    // Warns for an item marked Invalid, for a macro whose file is gone, and for a target starting
    // with '/' or "~/" that does not exist. Apart from Invalid items, web addresses and targets
    // without such a start that are no macro show no warning.
    bool missing = item.Invalid;
    const QString commandLine = item.Execute.trimmed();
    if (!missing && !commandLine.isEmpty() && !IsWebTarget(commandLine)) {
        bool userPath = false;
        const QString macro = MacroFile(item, userPath);
        if (!macro.isEmpty()) {
            missing = !QFileInfo::exists(macro);
        } else {
            const TTargetSplit split = SplitTarget(commandLine);
            // Only what names a local file: no other URL scheme, no program left to the PATH.
            const bool local = split.Target.startsWith(u'/') || split.Target.startsWith(QLatin1String("~/"));
            missing = local && !split.Exists;
        }
    }
    lblFileNotExists->setVisible(missing);
}

// --- editing ----------------------------------------------------------------------------------

QString TFormCommands::CommandLineText() const
{
    return edtExecute->toPlainText();
}

void TFormCommands::SetCommandLineText(const QString &text)
{
    // The cursor is moved to the end so that typing appends.
    edtExecute->setPlainText(text);
    QTextCursor cursor = edtExecute->textCursor();
    cursor.movePosition(QTextCursor::End);
    edtExecute->setTextCursor(cursor);
}

void TFormCommands::SetBrowseState()
{
    FEditMode = emBrowse;
    btnProceed->setText(QStringLiteral("&Neu"));
    btnProceed->setToolTip(NewHint);
    // FMacroLibState is false only while an applied edit or a library choice is waiting; Ctrl+N in
    // HandleKey checks it too.
    FMacroLibState = true;
}

void TFormCommands::SetInsertState()
{
    btnProceed->setText(QStringLiteral("&Erstellen"));
    btnProceed->setToolTip(QString());
    FEditMode = emInsert;
}

void TFormCommands::ClearFields()
{
    FUpdating = true;
    edtShortCut->clear();
    edtAliases->clear();
    edtDescription->clear();
    edtExecute->clear();
    chkFlag01->setChecked(false);
    chkFlag02->setChecked(false);
    chkFlag03->setChecked(false);
    FProperties.clear();
    FNotes.clear();
    FUpdating = false;
    lblFileNotExists->hide();
}

void TFormCommands::StartNewEntry()
{
    // The new entry starts with the filter text as its shortcut, so a name typed into the filter
    // without finding a match is proposed for the new command.
    ClearFields();
    FUpdating = true;
    edtShortCut->setText(edtFilter->text().trimmed());
    FUpdating = false;
    SetInsertState();
    edtShortCut->setFocus();
    UpdateActions();
}

void TFormCommands::FieldChanged()
{
    // Changes made by code, changes in a new entry and changes with nothing selected only refresh
    // the rules. An edit of a selected command switches to apply mode and relabels the button.
    if (FUpdating || FEditMode == emInsert || SelectedRow() < 0) {
        UpdateActions();
        return;
    }
    btnProceed->setText(QStringLiteral("Über&nehmen"));
    btnProceed->setToolTip(QString());
    FMacroLibState = false;
    FEditMode = emApply;
    UpdateActions();
}

void TFormCommands::ConsoleBoxClicked()
{
    if (FUpdating)
        return;
    // Only checking the box is tested. An empty target or a console program keeps the mark; any
    // other target unchecks it again and warns, and this does not count as an edit.
    if (chkFlag03->isChecked()) {
        const QString target = PreparedTarget(CommandLineText());
        if (!target.isEmpty() && !TKVEnvironment::IsConsoleApplication(LocalPath(target))) {
            chkFlag03->setChecked(false);
            Warn(QStringLiteral("Ausgabe abfangen"),
                 QStringLiteral("Bei dieser Applikation scheint es sich nicht um eine Konsolen-Anwendung zu handeln!"));
            return;
        }
    }
    FieldChanged();
}

TCommandItem TFormCommands::ItemFromFields() const
{
    TCommandItem item;
    const int row = SelectedRow();
    if (FEditMode == emApply && row >= 0) {
        // What the fields do not show stays: the browser window's size, unknown flag bits.
        const int index = FTempCommands.FindByShortCut(FFilterCommands[row].ShortCut);
        if (index >= 0) {
            item.WSize = FTempCommands[index].WSize;
            item.Flags = FTempCommands[index].Flags & ~std::uint32_t(cfClipboardParam | cfInternalBrowser | cfCaptureOutput);
        }
    }
    // All text is trimmed. In insert mode Flags and WSize start from the item's defaults, and only
    // the three boxes set bits.
    item.ShortCut = edtShortCut->text().trimmed();
    item.Aliases = edtAliases->text().trimmed();
    item.Description = edtDescription->text().trimmed();
    item.Execute = CommandLineText().trimmed();
    if (chkFlag01->isChecked())
        item.Flags |= cfClipboardParam;
    if (chkFlag02->isChecked())
        item.Flags |= cfInternalBrowser;
    if (chkFlag03->isChecked())
        item.Flags |= cfCaptureOutput;
    item.Properties = FProperties.trimmed();
    item.Notes = FNotes.trimmed();
    return item;
}

bool TFormCommands::Proceed()
{
    // In browse mode the button only starts a new entry.
    if (FEditMode == emBrowse) {
        StartNewEntry();
        return true;
    }
    const QString shortCut = edtShortCut->text().trimmed();
    if (shortCut.isEmpty())
        return false;
    // Duplicate check. i is the command already using the typed shortcut, and t is the one being
    // written. In insert mode t is i + 1, which never equals i, so any existing use is refused. In
    // apply mode t is the selected command, so keeping its own shortcut passes; editing web at
    // index 3 with the shortcut still web gives i = t = 3 and is accepted.
    const int i = FTempCommands.FindByShortCut(shortCut);
    int t = i + 1;
    if (FEditMode == emApply) {
        const int row = SelectedRow();
        t = row >= 0 ? FTempCommands.FindByShortCut(FFilterCommands[row].ShortCut) : -1;
    }
    if (i != -1 && i != t) {
        if (!FQuiet)
            Warn(QStringLiteral("Achtung"), QStringLiteral("Entschuldigung, aber dieser Befehl wird bereits verwendet!"));
        btnOK->setFocus();
        return false;
    }
    const TCommandItem item = ItemFromFields();
    const bool apply = FEditMode == emApply;
    // An applied edit removes the old command and adds the new one, so a renamed command leaves no
    // copy under its old shortcut.
    if (apply && t >= 0)
        FTempCommands.Delete(t);
    FTempCommands.Add(item);
    FShortCut = item.ShortCut;
    SetBrowseState();
    // After an applied edit the list is rebuilt without starting a new entry, even when the filter
    // now hides the renamed command.
    UpdateCommandList(apply);
    FModified = true;
    btnOK->setFocus();
    UpdateActions();
    return true;
}

void TFormCommands::Duplicate()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    const TCommandItem source = FFilterCommands[row];
    if (!Ask(QStringLiteral("Sicher, dass der Befehl \"%1\" dupliziert werden soll?").arg(source.ShortCut)))
        return;
    QString shortCut;
    // Takes the first free name of the form shortcut_n: web becomes web_1, or web_2 if web_1 is
    // taken.
    for (int n = 1;; ++n) {
        shortCut = QStringLiteral("%1_%2").arg(source.ShortCut).arg(n);
        if (FTempCommands.FindByShortCut(shortCut) < 0)
            break;
    }
    // The copy is created at once through Proceed in insert mode, so it takes only what the fields
    // hold.
    ShowItem(source, shortCut);
    SetInsertState();
    Proceed();
    edtShortCut->setFocus();
}

void TFormCommands::Delete()
{
    const int row = SelectedRow();
    if (row < 0)
        return;
    // Copied because FFilterCommands keeps the old rows until UpdateCommandList below rebuilds it.
    const TCommandItem item = FFilterCommands[row];
    if (!Ask(QStringLiteral("Sicher, dass der Befehl \"%1\" gelöscht werden soll?").arg(item.ShortCut)))
        return;
    // A macro named by its bare name goes with its command, but only once OK keeps the deletion.
    // (A macro with a folder part is no macro for the command list: it never gets here.)
    bool userPath = true;
    const QString macro = MacroFile(item, userPath);
    if (!macro.isEmpty() && !userPath && QFileInfo(macro).isFile()
        && !FPendingMacroDeletes.contains(macro, Qt::CaseInsensitive))
        FPendingMacroDeletes.append(macro);

    const int index = FTempCommands.FindByShortCut(item.ShortCut);
    if (index >= 0)
        FTempCommands.Delete(index);
    // Picks the next selection from the old rows: the row above, or for the first row the row
    // below; deleting the only row clears it. For example, deleting row 0 of three selects the old
    // row 1.
    if (row > 0)
        FShortCut = FFilterCommands[row - 1].ShortCut;
    else if (FFilterCommands.Count() > 1)
        FShortCut = FFilterCommands[1].ShortCut;
    else
        FShortCut.clear();
    // Clearing the filter shows the whole list; clear() fires no textEdited, so the list is
    // rebuilt explicitly below.
    edtFilter->clear();
    btnOK->setFocus();
    UpdateCommandList(false);
    FModified = true;
    UpdateActions();
}

void TFormCommands::OpenMacroEditor()
{
    const auto &editor = Hooks().MacroEditor;
    if (!editor)
        return;
    const QString target = PreparedTarget(CommandLineText());
    bool userPath = false;
    // An existing macro file is opened as it is; otherwise a name is asked for, with the current
    // target proposed.
    if (!target.isEmpty()) {
        const QString existing = TDataModScript::LocateFullPath(target, userPath);
        if (QFileInfo(existing).isFile()) {
            editor(existing);
            return;
        }
    }
    bool ok = false;
    QString name = QInputDialog::getText(this, QStringLiteral("Neues Makro erstellen..."), QStringLiteral("Name:"),
                                         QLineEdit::Normal, target, &ok)
                       .trimmed();
    if (!ok || name.isEmpty())
        return;
    // A folder part would make the command a document, not a macro.
    if (name.contains(u'/') || name.contains(u'\\') || name.count(u'.') == name.size()) {
        Warn(QStringLiteral("Achtung"), QStringLiteral("Bitte nur einen Dateinamen ohne Ordner angeben."));
        return;
    }
    // Blanks become underscores and ".zvm" is added when missing, so "my macro" becomes
    // "my_macro.zvm".
    name.replace(u' ', u'_');
    if (!name.endsWith(QLatin1String(".zvm"), Qt::CaseInsensitive))
        name += QStringLiteral(".zvm");
    // The folder is created before the editor opens. The command line gets the bare name, not the
    // full path.
    const QString fullPath = TDataModScript::LocateFullPath(name, userPath);
    const QString folder = QFileInfo(fullPath).absolutePath();
    if (!QDir().mkpath(folder)) {
        Warn(QStringLiteral("Achtung"), QStringLiteral("Der Ordner \"%1\" konnte nicht angelegt werden.").arg(folder));
        return;
    }
    SetCommandLineText(name);
    editor(fullPath);
}

void TFormCommands::LocateExecutable()
{
    // The old line decides where the dialog starts and which parameters survive.
    const TTargetSplit old = SplitTarget(CommandLineText());
    QFileDialog dialog(this, QStringLiteral("Datei lokalisieren..."));
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = {QStringLiteral("Alle Dateien (*)"),
                                 QStringLiteral("Ausführbare Dateien (*.exe *.com *.bat *.sh *.AppImage)"),
                                 QStringLiteral("Makro Dateien (*.zvm)")};
    dialog.setNameFilters(filters);
    if (old.Exists) {
        const QString path = LocalPath(old.Target);
        dialog.setDirectory(QFileInfo(path).absolutePath());
        dialog.selectFile(path);
        // The executable filter is preselected when the command list counts the old target as
        // executable; otherwise all files are shown.
        dialog.selectNameFilter(filters.at(TCommandList::IsExecuteable(path) ? 1 : 0));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    QString text = dialog.selectedFiles().constFirst();
    // Parameters are kept only when the old target existed, and a quoted target stays quoted: a
    // quoted old target with -x and /opt/b/run chosen gives "/opt/b/run" -x, quotes included.
    if (old.Exists && !old.Params.isEmpty()) {
        if (old.Quoted)
            text = u'"' + text + u'"';
        text += u' ' + old.Params;
    }
    SetCommandLineText(text);
}

void TFormCommands::ExtractTitle()
{
    // Only one download runs at a time; FTitleDownload is set while it runs.
    if (FTitleDownload)
        return;
    // The whole command line is taken as the address.
    const QString url = CommandLineText().trimmed();
    const QString caption = windowTitle();
    if (url.isEmpty()) {
        Warn(caption, QStringLiteral("Der Titel konnte leider nicht ermittelt werden!"));
        return;
    }
    setCursor(Qt::BusyCursor);
    FTitleDownload = new TTitleDownload(url, this);
    connect(FTitleDownload, &TTitleDownload::Finished, this, [this, caption](const QString &title) {
        // Let go at once: the next request may come before the deferred delete runs (the
        // warning below runs its own event loop).
        FTitleDownload->deleteLater();
        FTitleDownload = nullptr;
        unsetCursor();
        if (title.isEmpty())
            Warn(caption, QStringLiteral("Der Titel konnte leider nicht ermittelt werden!"));
        else
            edtDescription->setText(title);
    });
}

void TFormCommands::EditRegEx()
{
    // Also reached through Ctrl+R. UpdateActions enables the button only while the
    // internal-browser box is checked and enabled.
    if (!btnRegExEditor->isEnabled())
        return;
    // Edits a copy; FProperties changes only on OK, and the change then counts as a field edit.
    QString properties = FProperties;
    if (TFormRegExEditor::Execute(properties, this)) {
        FProperties = properties;
        FieldChanged();
        btnProceed->setFocus();
    }
}

void TFormCommands::EditNotes()
{
    QString notes = FNotes;
    if (TFormNotes::Execute(notes, false, this)) {
        FNotes = notes;
        FieldChanged();
        btnProceed->setFocus();
    }
}

void TFormCommands::TakeFromMacroLibrary()
{
    const auto &library = Hooks().MacroLibrary;
    TMacroLibChoice choice;
    // Nothing changes without a library hook or when the library returns false.
    if (!library || !library(FTempCommands, choice))
        return;
    // An installed choice replaces the command with the same shortcut, which is first removed from
    // the working copy.
    if (choice.Installed) {
        const int index = FTempCommands.FindByShortCut(choice.ShortCut);
        if (index >= 0) {
            FTempCommands.Delete(index);
            FModified = true;
        }
    }
    const QString params = choice.Params.trimmed();
    QString commandLine = choice.MacroName.trimmed();
    // The macro name is quoted unless the parameters start with '{'. calc.zvm with {1} gives
    // calc.zvm {1} and checks the clipboard box; with -x it gives "calc.zvm" -x.
    if (!params.isEmpty() && !params.startsWith(u'{'))
        commandLine = u'"' + commandLine + u'"';
    commandLine = (commandLine + u' ' + params).trimmed();
    FUpdating = true;
    edtShortCut->setText(choice.ShortCut);
    edtAliases->setText(choice.Aliases);
    edtDescription->setText(choice.Description);
    SetCommandLineText(commandLine);
    chkFlag01->setChecked(params.compare(QLatin1String("{1}"), Qt::CaseInsensitive) == 0);
    chkFlag02->setChecked(false);
    chkFlag03->setChecked(false);
    FProperties.clear();
    FNotes.clear();
    FUpdating = false;
    // The choice lands as a new entry that Proceed or OK still has to create; the library stays
    // off until then.
    SetInsertState();
    FMacroLibState = false;
    btnOK->setFocus();
    UpdateActions();
}

void TFormCommands::TakeApplications()
{
    QList<korvel::desktopentry::TApplication> chosen;
    // Refused while an entry is being written, because xctApplications is disabled then.
    if (!xctApplications->isEnabled() || !TFormApplications::Execute(FTempCommands, chosen, this))
        return;
    // AddApplicationCommands adds the commands to the working copy and returns the shortcuts it
    // gave them; the first one is selected once the list is rebuilt.
    const QStringList given = AddApplicationCommands(chosen, FTempCommands, MaxShortCut);
    if (given.isEmpty())
        return;
    FModified = true;
    UpdateCommandList(false);
    for (int i = 0; i < FFilterCommands.Count(); ++i) {
        if (FFilterCommands[i].ShortCut == given.first()) {
            SelectRow(i);
            break;
        }
    }
    lvCommands->setFocus();
    UpdateActions();
}

// --- rules, keys, closing ---------------------------------------------------------------------

void TFormCommands::UpdateActions()
{
    if (!lvCommands)
        return;
    const QString t = CommandLineText().trimmed();
    // The list's context menu takes the focus while it is open.
    const bool listRow = SelectedRow() >= 0 && (lvCommands->hasFocus() || QApplication::activePopupWidget());
    xctEditDel->setEnabled(listRow);
    xctEditDuplicate->setEnabled(listRow);
    btnProceed->setEnabled(!edtShortCut->text().trimmed().isEmpty());
    const bool macro = t.contains(QLatin1String(".zvm"));
    chkFlag01->setEnabled(t.contains(QLatin1String("{1}")));
    chkFlag02->setEnabled(!macro && IsWebTarget(t));
    chkFlag03->setEnabled(!macro && !chkFlag02->isEnabled());
    // A box that becomes disabled is unchecked; setChecked emits no clicked, so this is not an
    // edit.
    for (QCheckBox *box : {chkFlag01, chkFlag02, chkFlag03}) {
        if (!box->isEnabled() && box->isChecked())
            box->setChecked(false);
    }
    btnLocateExecutable->setEnabled(!macro);
    btnExtractTitle->setEnabled(chkFlag02->isEnabled());
    btnExtractTitle->setVisible(chkFlag02->isEnabled());
    const bool haveEditor = bool(Hooks().MacroEditor);
    btnMacroEditor->setVisible(haveEditor);
    // The macro editor is offered for an empty line or a macro.
    btnMacroEditor->setEnabled(haveEditor && (t.isEmpty() || macro));
    btnRegExEditor->setEnabled(chkFlag02->isChecked() && chkFlag02->isEnabled());
    const bool haveLibrary = bool(Hooks().MacroLibrary);
    xctMacroLib->setVisible(haveLibrary);
    btnMacroLib->setVisible(haveLibrary);
    xctMacroLib->setEnabled(haveLibrary && FMacroLibState);
    // Taking applications over re-selects the list: not while an entry is being written.
    xctApplications->setEnabled(FEditMode == emBrowse || edtShortCut->text().trimmed().isEmpty());
}

bool TFormCommands::eventFilter(QObject *watched, QEvent *event)
{
    // Only key presses are examined; when HandleKey does not consume the key, the event goes on as
    // usual.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (HandleKey(watched, key->key(), key->modifiers())) {
            key->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool TFormCommands::HandleKey(QObject *watched, int key, Qt::KeyboardModifiers modifiers)
{
    // The keypad bit is dropped, so Enter on the keypad counts as plain Enter.
    const Qt::KeyboardModifiers mods = modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    const bool inList = watched == lvCommands || watched == lvCommands->viewport();
    const bool editing = FEditMode == emApply || FEditMode == emInsert;
    const auto focusCommandLine = [this] {
        edtExecute->setFocus();
        edtExecute->moveCursor(QTextCursor::End);
    };
    bool handled = false;
    // Delete in the list is always consumed, even with nothing selected; Delete itself then
    // returns without acting.
    if (mods == Qt::NoModifier && key == Qt::Key_Delete && inList) {
        if (xctEditDel->isEnabled() || SelectedRow() >= 0)
            Delete();
        return true;
    }
    // Return moves the focus along the fields instead of closing the window. In the shortcut,
    // description and command-line fields, the focus stays put while the checked field is empty.
    if (mods == Qt::NoModifier && enter) {
        if (inList) {
            focusCommandLine();
            handled = true;
        } else if (watched == edtFilter) {
            lvCommands->setFocus();
            handled = true;
        } else if (watched == edtShortCut) {
            if (!edtShortCut->text().trimmed().isEmpty())
                edtDescription->setFocus();
            handled = true;
        } else if (watched == edtDescription) {
            if (!edtDescription->text().trimmed().isEmpty()) {
                if (editing)
                    focusCommandLine();
                else
                    btnOK->setFocus();
            }
            handled = true;
        } else if (watched == edtExecute || watched == edtAliases) {
            if (!CommandLineText().trimmed().isEmpty()) {
                if (edtDescription->text().trimmed().isEmpty())
                    edtDescription->setFocus();
                else if (editing && btnProceed->isEnabled())
                    btnProceed->setFocus();
                else
                    btnOK->setFocus();
            }
            handled = true;
        }
    } else if (mods == Qt::NoModifier && key == Qt::Key_Escape) {
        if (watched == edtFilter) {
            edtFilter->clear();
            FShortCut.clear();
            UpdateCommandList(false);
            lvCommands->setFocus();
        } else {
            reject();
        }
        return true;
    } else if (mods == Qt::ControlModifier) {
        handled = true;
        if (enter) {
            if (btnMacroEditor->isEnabled())
                OpenMacroEditor();
        } else if (key == Qt::Key_F) {
            edtFilter->setFocus();
            edtFilter->selectAll();
        } else if (key == Qt::Key_N) {
            // Ctrl+N is ignored while an applied edit or a library choice is waiting.
            if (FMacroLibState)
                Proceed();
        } else if (key == Qt::Key_O) {
            if (btnLocateExecutable->isEnabled())
                LocateExecutable();
        } else if (key == Qt::Key_R) {
            if (btnRegExEditor->isEnabled())
                EditRegEx();
        } else if (key == Qt::Key_U) {
            if (btnExtractTitle->isEnabled())
                ExtractTitle();
        } else {
            handled = false;
        }
    }
    if (handled)
        TKVEnvironment::FlushInput(1);
    return handled;
}

void TFormCommands::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    setMinimumSize(ScaleSize(750), ScaleSize(460));
    LayoutColumns();
    // Focus is set only on the first show, once the current event has finished. It goes to the
    // command line when a shortcut was asked for, else to the list, or to the shortcut field when
    // the list is empty.
    if (FActivated)
        return;
    FActivated = true;
    QTimer::singleShot(0, this, [this] {
        if (!FShortCut.isEmpty()) {
            edtExecute->setFocus();
            edtExecute->selectAll();
        } else if (!FFilterCommands.IsEmpty()) {
            lvCommands->setFocus();
        } else {
            edtShortCut->setFocus();
        }
        UpdateActions();
    });
}

void TFormCommands::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    LayoutColumns();
}

// Column 1 stretches, as set in CreateControls; columns 0 and 2 get a fixed scaled width again on
// every show and resize.
void TFormCommands::LayoutColumns()
{
    // The shortcut and alias columns keep their width, the description takes the rest.
    lvCommands->setColumnWidth(0, ScaleSize(65));
    lvCommands->setColumnWidth(2, ScaleSize(65));
}

// Without changes the window closes at once without asking. With changes it saves as OK does, but
// FQuiet keeps a taken shortcut from warning or stopping the close, and that entry is dropped.
void TFormCommands::CloseByHotKey()
{
    if (!FModified) {
        QDialog::done(QDialog::Rejected);
        return;
    }
    FQuiet = true;
    done(QDialog::Accepted);
    FQuiet = false;
}

void TFormCommands::done(int result)
{
    // OK closes only when Apply succeeds; Cancel closes without asking when nothing has changed.
    if (result == QDialog::Accepted) {
        if (!Apply(FQuiet))
            return;
    } else if (FModified && !Ask(QStringLiteral("Änderungen verwerfen?"))) {
        return;
    }
    QDialog::done(result);
}

bool TFormCommands::Apply(bool quiet)
{
    // A pending entry whose shortcut is taken: the message was shown and the window stays, so
    // that the typed entry is not lost; the hotkey's close drops it.
    if (FEditMode != emBrowse && !edtShortCut->text().trimmed().isEmpty() && !Proceed() && !quiet)
        return false;
    // Without a command file nothing is written, but the shared list still takes the changes. A
    // failed save keeps the window open and the shared list unchanged.
    if (!FCommandFile.isEmpty() && !FTempCommands.Save(FCommandFile)) {
        Warn(QStringLiteral("Achtung"),
             QStringLiteral("Die Befehle konnten nicht gespeichert werden: %1").arg(FTempCommands.SaveError()));
        return false;
    }
    FShared = FTempCommands;
    // Macros are trashed only after the list is saved and taken over, so Cancel keeps them.
    TrashPendingMacros();
    FPendingMacroDeletes.clear();
    return true;
}

void TFormCommands::TrashPendingMacros()
{
    for (const QString &macro : std::as_const(FPendingMacroDeletes)) {
        const QString name = QFileInfo(macro).fileName();
        bool named = false;
        // A macro whose file name, ignoring case, is still named by a remaining command is kept,
        // and one that no longer exists is skipped.
        for (const TCommandItem &item : FTempCommands) {
            bool userPath = true;
            const QString other = MacroFile(item, userPath);
            if (!other.isEmpty() && QFileInfo(other).fileName().compare(name, Qt::CaseInsensitive) == 0) {
                named = true;
                break;
            }
        }
        if (named || !QFileInfo::exists(macro))
            continue;
        if (!TKVEnvironment::FileDelete(macro, true))
            Warn(QStringLiteral("Achtung"),
                 QStringLiteral("Das Makro \"%1\" konnte nicht in den Papierkorb verschoben werden.").arg(macro));
    }
}

bool TFormCommands::Ask(const QString &text)
{
    return AskYesNo(this, QStringLiteral("Bestätigen"), text);
}

void TFormCommands::Warn(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, this);
    box.exec();
}

} // namespace ziven
