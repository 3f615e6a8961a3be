#pragma once

#include <korvel/desktopentry.h>

#include <QDialog>
#include <QList>

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace ziven {

class TCommandList;

/// "Anwendungen übernehmen": the desktop's applications that no command starts yet, read in the
/// background, with a filter and check boxes. GUI thread only.
class TFormApplications : public QDialog
{
    Q_OBJECT

public:
    enum TColumn : int { colName, colDescription, colTarget };

    /// Shows the applications of the desktop's folders missing from commands; on OK chosen
    /// receives the checked ones and the result is true (also when none was checked).
    static bool Execute(const TCommandList &commands, QList<korvel::desktopentry::TApplication> &chosen,
                        QWidget *parent = nullptr);

    /// Reads the applications of folders (empty: the desktop's own) in the background.
    TFormApplications(const TCommandList &commands, const QStringList &folders = {}, QWidget *parent = nullptr);

    /// True once the list is filled.
    bool Loaded() const { return FLoaded; }
    QList<korvel::desktopentry::TApplication> Checked() const;

    QLineEdit *edtFilter = nullptr;
    QTreeWidget *lvApplications = nullptr;
    QLabel *lblState = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

signals:
    void Filled();

private:
    void Fill(const QList<korvel::desktopentry::TApplication> &apps);
    void ApplyFilter();

    QList<korvel::desktopentry::TApplication> FApplications; // one per row, in the rows' order
    bool FLoaded = false;
};

} // namespace ziven
