#pragma once

#include <config/macrolibrary.h>

#include <QDialog>
#include <QList>
#include <QPointer>

class QIcon;
class QPushButton;
class QTableWidget;

namespace ziven {

class TCommandList;
class TInfoLine;

/// "Makro-Bibiliothek": lists the macros the macro server offers with their state against the
/// command manager's working copy, and lets the user take one over. Modal, made per use; GUI
/// thread only.
class TFormMacroLib : public QDialog
{
    Q_OBJECT

public:
    enum TColumn : int { colName, colDescription, colShortCut, colVersion };

    /// Shows the library over commands (borrowed) with the macros of server (a base address as
    /// TMacroLibrary::ServerAddress gives it). When a row is taken over, item receives its data
    /// and its macro is downloaded into "Macros/"; true only when the file was written.
    static bool Execute(const TCommandList &commands, const QString &server, TMacroLibItem &item,
                        QWidget *parent = nullptr);

    TFormMacroLib(const TCommandList &commands, const QString &server, QWidget *parent = nullptr);
    ~TFormMacroLib() override;

    /// The state glyphs: 0 installed and current, 1 update available, 2 not installed.
    static QIcon StateGlyph(TMacroLibState state);

    const QList<TMacroLibEntry> &Entries() const { return FEntries; }
    /// True while the list is filled (and before the index has arrived).
    bool Updating() const { return FUpdating; }
    /// The selected row, -1 for none.
    int SelectedRow() const;
    /// The button or a double click: the checks, the question, and OK when answered Yes.
    void TakeOver();
    /// Where the panel's link leads for the selected row (empty without a row or a link).
    QString SelectedLink() const;

    QTableWidget *lvMacros = nullptr;
    TInfoLine *cntInfo = nullptr;
    QPushButton *btnTakeOver = nullptr;
    QPushButton *btnCancel = nullptr;

signals:
    /// The index has been shown (also when it gave no rows).
    void Filled();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Fill();
    void SelectionChanged();
    void LinkClicked();
    void LayoutColumns();
    void UpdateActions();
    void Warn(const QString &text);

    const TCommandList &FCommands;
    QList<TMacroLibEntry> FEntries;  // one per row, in the rows' order
    bool FUpdating = true;
    QPointer<TMacroIndexDownload> FDownload;
};

} // namespace ziven
