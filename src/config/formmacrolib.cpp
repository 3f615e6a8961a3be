/*
 * Lets the user pick a macro from the online library and turns the pick into a command item. The
 * constructor builds the table and starts a TMacroIndexDownload. Its Finished signal runs Fill,
 * which copies the entries, rates each one against the given command list, fills the rows and
 * selects the first. Selecting a row shows its details in the info panel. TakeOver checks the
 * entry and asks before accepting. Execute then downloads the chosen entry after the form is gone.
 */
#include "formmacrolib.h"

#include <app/scaling.h>
#include <commands/commandlist.h>
#include <korvel/kvenvironment.h>
#include <ui/commandline/infoline.h>
#include <ui/widgets/questionbox.h>

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace ziven {

namespace {

// Unscaled column widths; ScaleSize converts them. They also give the dialog's width: 160 + 220 +
// 2·70 + 16 + 40 = 576 before scaling.
constexpr int NameWidth = 160;
constexpr int DescriptionWidth = 220;
constexpr int FixedWidth = 70;

// The running program's version, which CheckTakeOver compares against an entry to refuse
// incompatible macros.
QString ProgramVersion()
{
    return korvel::TKVEnvironment::GetVersionInfo(QString(), 0);
}

/// Message texts break lines at CR; the message box breaks only at LF.
QString BoxText(const QString &text)
{
    // Works on a copy because text is const, so "a\rb" becomes "a\nb" for the box.
    return QString(text).replace(u'\r', u'\n');
}

} // namespace

// True with item filled only when the user took over an entry and its download succeeded. In every
// other case it returns false and leaves item as it was.
bool TFormMacroLib::Execute(const TCommandList &commands, const QString &server, TMacroLibItem &item,
                            QWidget *parent)
{
    // The entry is copied out of the block so the form is closed and destroyed before the download
    // starts.
    TMacroLibEntry entry;
    {
        TFormMacroLib form(commands, server, parent);
        // Cancel, the close button, or an accept with no selected row all end here with false.
        if (form.exec() != QDialog::Accepted || form.SelectedRow() < 0)
            return false;
        entry = form.FEntries.at(form.SelectedRow());
    }
    // Set and restore are paired around the blocking download call, so the cursor is restored
    // whether or not the download succeeds.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool written = TMacroLibrary::Download(server, entry);
    QApplication::restoreOverrideCursor();
    // The form no longer exists, so the warning is parented to the caller's widget.
    if (!written) {
        QMessageBox box(QMessageBox::Warning, TMacroLibrary::DownloadTitle, TMacroLibrary::NotDownloadableText,
                        QMessageBox::Ok, parent);
        box.exec();
        return false;
    }
    item = TMacroLibrary::ItemFor(entry);
    return true;
}

TFormMacroLib::TFormMacroLib(const TCommandList &commands, const QString &server, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      FCommands(commands)
{
    setWindowTitle(QStringLiteral("Makro-Bibiliothek"));
    setModal(true);

    auto *label = new QLabel(QStringLiteral("&Einträge:"), this);
    // Four columns, addressed by the col* constants; rows come only from Fill.
    lvMacros = new QTableWidget(0, 4, this);
    label->setBuddy(lvMacros);
    lvMacros->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Beschreibung"),
                                         QStringLiteral("Kürzel"), QStringLiteral("Version")});
    lvMacros->setShowGrid(true);
    lvMacros->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvMacros->setSelectionMode(QAbstractItemView::SingleSelection);
    lvMacros->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvMacros->setSortingEnabled(false);
    lvMacros->setWordWrap(false);
    lvMacros->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lvMacros->verticalHeader()->hide();
    // Rows are the font height plus 6 scaled pixels, so glyph and text fit without clipping.
    lvMacros->verticalHeader()->setDefaultSectionSize(lvMacros->fontMetrics().height() + ScaleSize(6));
    QHeaderView *header = lvMacros->horizontalHeader();
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Half the fixed width (35 unscaled) is also the floor LayoutColumns gives the description
    // column.
    header->setMinimumSectionSize(ScaleSize(FixedWidth) / 2);
    // Only the name column can be dragged. The description column takes whatever width remains.
    header->setSectionResizeMode(colName, QHeaderView::Interactive);
    header->setSectionResizeMode(colDescription, QHeaderView::Fixed);
    header->setSectionResizeMode(colShortCut, QHeaderView::Fixed);
    header->setSectionResizeMode(colVersion, QHeaderView::Fixed);
    header->resizeSection(colName, ScaleSize(NameWidth));
    header->resizeSection(colDescription, ScaleSize(DescriptionWidth));
    header->resizeSection(colShortCut, ScaleSize(FixedWidth));
    header->resizeSection(colVersion, ScaleSize(FixedWidth));
    if (QTableWidgetItem *version = lvMacros->horizontalHeaderItem(colVersion))
        version->setTextAlignment(Qt::AlignCenter);
    // The name column cannot shrink below its default. A drag to 120 snaps back to 160 (scaled).
    // That resize emits the signal again with 160, which is not smaller, so LayoutColumns runs.
    connect(header, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (section == colName && size < ScaleSize(NameWidth))
            lvMacros->horizontalHeader()->resizeSection(colName, ScaleSize(NameWidth));
        else if (section == colName)
            LayoutColumns();
    });
    // The viewport narrows when the scroll bar comes with the rows.
    lvMacros->viewport()->installEventFilter(this);
    connect(lvMacros, &QTableWidget::itemSelectionChanged, this, &TFormMacroLib::SelectionChanged);
    // Double-clicking goes through TakeOver, so it gets the same checks and confirmation as the
    // button.
    connect(lvMacros, &QTableWidget::cellDoubleClicked, this, [this] { TakeOver(); });

    auto *legend = new QHBoxLayout;
    const QString legendTexts[] = {QStringLiteral("Installiert & Aktuell"), QStringLiteral("Update verfügbar"),
                                   QStringLiteral("Nicht installiert")};
    const int glyph = ScaleSize(16);
    // The loop uses each state's value to index legendTexts, so the texts follow the enum's order.
    for (int state = mlsCurrent; state <= mlsNotInstalled; ++state) {
        auto *icon = new QLabel(this);
        icon->setPixmap(StateGlyph(TMacroLibState(state)).pixmap(glyph, glyph));
        auto *text = new QLabel(legendTexts[state], this);
        text->setTextFormat(Qt::PlainText);
        legend->addWidget(icon);
        legend->addWidget(text);
        legend->addSpacing(ScaleSize(12));
    }
    legend->addStretch(1);

    cntInfo = new TInfoLine(this);
    cntInfo->SetColor(QColor(0xFA, 0xFC, 0xE4));       // 15006970
    cntInfo->SetPanelBorder(QColor(0xD9, 0xD9, 0xD9)); // 14277081
    cntInfo->SetLinkColor(palette().color(QPalette::Link));
    cntInfo->SetAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The waiting text stays until a selection after Fill replaces it with entry details.
    cntInfo->SetText(TMacroLibrary::WaitingText);
    cntInfo->setFixedHeight(ScaleSize(150));
    connect(cntInfo, &TInfoLine::LinkClicked, this, &TFormMacroLib::LinkClicked);

    btnTakeOver = new QPushButton(QStringLiteral("Über&nehmen"), this);
    btnCancel = new QPushButton(QStringLiteral("&Abbrechen"), this);
    // Enter triggers take-over rather than cancel.
    btnTakeOver->setDefault(true);
    btnCancel->setAutoDefault(false);
    connect(btnTakeOver, &QPushButton::clicked, this, &TFormMacroLib::TakeOver);
    connect(btnCancel, &QPushButton::clicked, this, &TFormMacroLib::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnTakeOver);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(lvMacros, 1);
    layout->addLayout(legend);
    layout->addWidget(cntInfo);
    layout->addLayout(buttons);
    // The extra 16 matches the margin LayoutColumns reserves; the extra 40 covers frame and layout
    // spacing.
    setFixedSize(ScaleSize(NameWidth + DescriptionWidth + 2 * FixedWidth + 16 + 40), ScaleSize(520));
    UpdateActions();

    // The download is owned by the dialog. Its Finished signal is the only trigger for Fill.
    FDownload = new TMacroIndexDownload(server, this);
    connect(FDownload, &TMacroIndexDownload::Finished, this, &TFormMacroLib::Fill);
}

TFormMacroLib::~TFormMacroLib() = default;

// Draws the state glyph at 16 and 32 pixels. Coordinates are laid out on a 16-unit grid and
// multiplied by unit, which is 2 at the larger size. Current is a green disc with a check. Update
// is an orange disc with an up arrow. Not installed is a grey ring.
QIcon TFormMacroLib::StateGlyph(TMacroLibState state)
{
    QIcon icon;
    for (const int size : {16, 32}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal unit = size / 16.0;
        const QRectF disc(1 * unit, 1 * unit, 14 * unit, 14 * unit);
        QPen mark(Qt::white, 2 * unit, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        switch (state) {
        case mlsCurrent: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0x2E, 0x9E, 0x44));
            painter.drawEllipse(disc);
            painter.setPen(mark);
            painter.drawPolyline(QPolygonF({QPointF(4.5, 8.2) * unit, QPointF(7, 10.8) * unit, QPointF(11.5, 5.2) * unit}));
            break;
        }
        case mlsUpdate: {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xE8, 0x8A, 0x12));
            painter.drawEllipse(disc);
            painter.setPen(mark);
            painter.drawLine(QPointF(8, 12) * unit, QPointF(8, 4.5) * unit);
            painter.drawPolyline(QPolygonF({QPointF(5, 7.5) * unit, QPointF(8, 4.5) * unit, QPointF(11, 7.5) * unit}));
            break;
        }
        case mlsNotInstalled:
            painter.setPen(QPen(QColor(0x9A, 0x9A, 0x9A), 1.5 * unit));
            painter.setBrush(QColor(0xF0, 0xF0, 0xF0));
            // The ring is inset by one unit so its 1.5-unit pen stays inside the pixmap.
            painter.drawEllipse(disc.adjusted(unit, unit, -unit, -unit));
            break;
        }
        // The painter must finish before the pixmap is handed to the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

int TFormMacroLib::SelectedRow() const
{
    const QList<QTableWidgetSelectionRange> ranges = lvMacros->selectedRanges();
    // With single selection of whole rows, the first range's top row is the one selected row; -1
    // means none.
    return ranges.isEmpty() ? -1 : ranges.first().topRow();
}

void TFormMacroLib::Fill()
{
    // FUpdating keeps SelectionChanged and the take-over button quiet while the rows are rebuilt.
    FUpdating = true;
    lvMacros->clearSelection();
    // Dropping to zero rows discards the previous items before the new count is set.
    lvMacros->setRowCount(0);
    FEntries = FDownload ? FDownload->Entries() : QList<TMacroLibEntry>();
    lvMacros->setRowCount(int(FEntries.size()));
    for (int row = 0; row < FEntries.size(); ++row) {
        TMacroLibEntry &entry = FEntries[row];
        // The state is computed against the command list passed in. It is stored with the entry
        // and in UserRole on the name item.
        entry.State = TMacroLibrary::StateOf(entry, FCommands);
        auto *name = new QTableWidgetItem(StateGlyph(entry.State), entry.Caption);
        name->setData(Qt::UserRole, int(entry.State));
        lvMacros->setItem(row, colName, name);
        lvMacros->setItem(row, colDescription, new QTableWidgetItem(entry.Title));
        lvMacros->setItem(row, colShortCut, new QTableWidgetItem(entry.ShortCut));
        auto *version = new QTableWidgetItem(entry.Version);
        version->setTextAlignment(Qt::AlignCenter);
        lvMacros->setItem(row, colVersion, version);
    }
    FUpdating = false;
    // Row 0 is selected after FUpdating is cleared, so SelectionChanged runs and shows its
    // details. An empty index leaves no selection, the waiting text, and take-over disabled.
    if (!FEntries.isEmpty())
        lvMacros->selectRow(0);
    UpdateActions();
    LayoutColumns();
    emit Filled();
}

void TFormMacroLib::SelectionChanged()
{
    // Calls made during Fill are ignored; Fill runs UpdateActions itself.
    if (FUpdating)
        return;
    UpdateActions();
    const int row = SelectedRow();
    if (row < 0)
        return;
    // Switches from the centered waiting text to top-left aligned entry details.
    cntInfo->SetAlignment(Qt::AlignLeft | Qt::AlignTop);
    cntInfo->SetText(TMacroLibrary::PanelText(FEntries.at(row)));
}

QString TFormMacroLib::SelectedLink() const
{
    const int row = SelectedRow();
    // Empty when no row is selected, so LinkClicked then opens nothing.
    return row < 0 ? QString() : TMacroLibrary::LinkUrl(FEntries.at(row).Text);
}

void TFormMacroLib::LinkClicked()
{
    const QString link = SelectedLink();
    if (!link.isEmpty())
        QDesktopServices::openUrl(QUrl(link));
}

void TFormMacroLib::UpdateActions()
{
    // Take-over needs a selected row and no rebuild in progress.
    btnTakeOver->setEnabled(!FUpdating && SelectedRow() >= 0);
}

void TFormMacroLib::TakeOver()
{
    // The guard keeps a double-click from accepting while the button is disabled.
    if (!btnTakeOver->isEnabled() || SelectedRow() < 0)
        return;
    switch (TMacroLibrary::CheckTakeOver(ProgramVersion(), FEntries.at(SelectedRow()))) {
    // Refused entries only warn; the dialog stays open for another choice.
    case TMacroLibrary::tcNotDownloadable: Warn(TMacroLibrary::NotDownloadableText); return;
    case TMacroLibrary::tcIncompatible: Warn(TMacroLibrary::IncompatibleText); return;
    case TMacroLibrary::tcAllowed: break;
    }
    // Accepting closes exec() with Accepted, and Execute then downloads the selected entry.
    if (AskYesNo(this, TMacroLibrary::ConfirmTitle, TMacroLibrary::ConfirmText))
        accept();
}

void TFormMacroLib::Warn(const QString &text)
{
    QMessageBox box(QMessageBox::Warning, TMacroLibrary::DownloadTitle, BoxText(text), QMessageBox::Ok, this);
    box.exec();
}

void TFormMacroLib::LayoutColumns()
{
    QHeaderView *header = lvMacros->horizontalHeader();
    // The description column gets the viewport width left after the other three columns and a
    // 16-pixel margin. With a 560-pixel viewport and unscaled widths: 560 − 160 − 70 − 70 − 16 =
    // 244.
    const int rest = lvMacros->viewport()->width() - header->sectionSize(colName) - header->sectionSize(colShortCut)
                     - header->sectionSize(colVersion) - ScaleSize(16);
    header->resizeSection(colDescription, qMax(header->minimumSectionSize(), rest));
}

void TFormMacroLib::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The viewport has its real width only once the dialog is shown.
    LayoutColumns();
}

bool TFormMacroLib::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport narrows when a vertical scroll bar appears, so the description column is
    // recomputed. The event is still passed on.
    if (watched == lvMacros->viewport() && event->type() == QEvent::Resize)
        LayoutColumns();
    return QDialog::eventFilter(watched, event);
}

} // namespace ziven
