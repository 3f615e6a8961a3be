/*
 * Lists the desktop's applications that can become commands, reading them on a worker thread so
 * the window opens at once. The constructor builds the controls and starts ReadApplications with
 * copies of the search folders and the current desktops. When the watcher's finished signal
 * arrives, the result and the command list go through NewApplications into Fill. Until then OK
 * stays disabled and the status label says the list is being read. Fill keeps FApplications in row
 * order and the rows are never sorted, so Checked can map a checked row straight to its
 * application.
 */
#include "formapplications.h"

#include <app/scaling.h>
#include <commands/applicationcommands.h>
#include <commands/commandlist.h>

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace ziven {

using korvel::desktopentry::TApplication;

namespace {

// Empty names get the generic executable icon, a name starting with '/' is loaded as a file, and
// any other name is looked up in the icon theme with the generic icon as fallback.
QIcon ApplicationIcon(const QString &icon)
{
    if (icon.isEmpty())
        return QIcon::fromTheme(QStringLiteral("application-x-executable"));
    if (icon.startsWith(u'/'))
        return QIcon(icon);
    return QIcon::fromTheme(icon, QIcon::fromTheme(QStringLiteral("application-x-executable")));
}

} // namespace

// On OK the checked applications replace chosen, even when that is an empty list, and the result
// is true; Cancel or closing leaves chosen untouched.
bool TFormApplications::Execute(const TCommandList &commands, QList<TApplication> &chosen, QWidget *parent)
{
    TFormApplications form(commands, {}, parent);
    if (form.exec() != QDialog::Accepted)
        return false;
    chosen = form.Checked();
    return true;
}

TFormApplications::TFormApplications(const TCommandList &commands, const QStringList &folders, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(QStringLiteral("Anwendungen übernehmen"));
    auto *filterLabel = new QLabel(QStringLiteral("&Filter:"), this);
    edtFilter = new QLineEdit(this);
    edtFilter->setClearButtonEnabled(true);
    filterLabel->setBuddy(edtFilter);
    connect(edtFilter, &QLineEdit::textChanged, this, &TFormApplications::ApplyFilter);

    lvApplications = new QTreeWidget(this);
    lvApplications->setRootIsDecorated(false);
    lvApplications->setUniformRowHeights(true);
    lvApplications->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Beschreibung"), QStringLiteral("Ziel")});
    lvApplications->header()->resizeSection(colName, ScaleSize(200));
    lvApplications->header()->resizeSection(colDescription, ScaleSize(260));
    lvApplications->setIconSize(QSize(ScaleSize(16), ScaleSize(16)));

    lblState = new QLabel(QStringLiteral("Die Anwendungen werden gelesen..."), this);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("&Abbrechen"), this);
    btnOK->setDefault(true);
    btnOK->setEnabled(false);
    connect(btnOK, &QPushButton::clicked, this, &TFormApplications::accept);
    connect(btnCancel, &QPushButton::clicked, this, &TFormApplications::reject);

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(filterLabel);
    filterRow->addWidget(edtFilter, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(lblState, 1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(filterRow);
    layout->addWidget(lvApplications, 1);
    layout->addLayout(buttons);
    resize(ScaleSize(760), ScaleSize(480));

    // The worker gets copies; the list of commands is read on this thread once it is back.
    const QStringList search = folders.isEmpty() ? korvel::desktopentry::ApplicationSearchFolders() : folders;
    // The watcher is a child of the window and goes with it; its finished signal is delivered on
    // the GUI thread, where Fill may touch the controls.
    auto *watcher = new QFutureWatcher<QList<TApplication>>(this);
    connect(watcher, &QFutureWatcher<QList<TApplication>>::finished, this,
            [this, watcher, &commands] { Fill(NewApplications(watcher->result(), commands)); });
    watcher->setFuture(QtConcurrent::run([search, desktops = korvel::desktopentry::CurrentDesktops()] {
        return korvel::desktopentry::ReadApplications(search, desktops);
    }));
}

// Replaces any earlier rows, and every row starts unchecked. OK is enabled only here, so Checked
// is not reached before FApplications matches the rows. ApplyFilter runs at the end so that text
// typed while the list was being read already hides rows.
void TFormApplications::Fill(const QList<TApplication> &apps)
{
    FApplications = apps;
    lvApplications->clear();
    QList<QTreeWidgetItem *> rows;
    for (const TApplication &app : apps) {
        auto *row = new QTreeWidgetItem({app.Name, app.Comment, ApplicationTarget(app)});
        row->setIcon(colName, ApplicationIcon(app.Icon));
        row->setCheckState(colName, Qt::Unchecked);
        row->setToolTip(colTarget, app.FileName);
        rows << row;
    }
    lvApplications->addTopLevelItems(rows);
    lblState->setText(apps.isEmpty() ? QStringLiteral("Alle Anwendungen sind bereits übernommen.")
                                     : QStringLiteral("%1 Anwendungen").arg(apps.size()));
    FLoaded = true;
    btnOK->setEnabled(true);
    ApplyFilter();
    emit Filled();
}

// A row is shown when the trimmed filter is empty or is found, case-insensitively, in any of its
// three columns; for example "term" keeps a row named "Terminal". Hidden rows keep their check
// state.
void TFormApplications::ApplyFilter()
{
    const QString filter = edtFilter->text().trimmed();
    for (int i = 0; i < lvApplications->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = lvApplications->topLevelItem(i);
        bool shown = filter.isEmpty();
        for (int c = colName; !shown && c <= colTarget; ++c)
            shown = row->text(c).contains(filter, Qt::CaseInsensitive);
        row->setHidden(!shown);
    }
}

// Goes over every row, hidden ones too, so a row checked before the filter hid it is still
// returned; row i maps to FApplications[i].
QList<TApplication> TFormApplications::Checked() const
{
    QList<TApplication> checked;
    for (int i = 0; i < lvApplications->topLevelItemCount(); ++i)
        if (lvApplications->topLevelItem(i)->checkState(colName) == Qt::Checked)
            checked << FApplications.at(i);
    return checked;
}

} // namespace ziven
