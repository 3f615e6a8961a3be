#pragma once

#include <QDialog>
#include <QPlainTextEdit>
#include <QString>

class QLabel;
class QPushButton;

namespace ziven {

/// A plain-text edit that takes at most MaxLength() characters from the user (typing and
/// pasting); text set by the program is shown whole.
class TLimitedTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit TLimitedTextEdit(int maxLength, QWidget *parent = nullptr);
    int MaxLength() const { return FMaxLength; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    /// How many characters the user may still add in place of the selection.
    int Room() const;

    int FMaxLength;
};

/// "Notizen bearbeiten" / "Notizen ansehen": the notes of a command, edited in the command
/// manager or shown read-only from the command line. The notes are stored Base64-coded, not
/// encrypted, and the window tells the user so.
class TFormNotes : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kMaxLength = 144;

    /// Shows the notes modally; on OK text receives the trimmed notes and the result is true.
    static bool Execute(QString &text, bool readOnly, QWidget *parent = nullptr);

    TFormNotes(bool readOnly, QWidget *parent = nullptr);
    /// The trimmed text into the memo, caret at its end.
    void SetNotes(const QString &text);
    QString Notes() const;

    QLabel *lblInfo = nullptr;
    QLabel *lblReadOnly = nullptr;
    TLimitedTextEdit *mmoNotes = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};

} // namespace ziven
