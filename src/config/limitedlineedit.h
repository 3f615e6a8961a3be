#pragma once

#include <ui/commandline/formnotes.h>

#include <QLineEdit>

namespace ziven {

/// A one-line edit whose limit binds what the user types and pastes, while text the program puts
/// in stays whole (QLineEdit's maxLength would cut it). A paste that does not fit is cut to the
/// room left; pasted line breaks become blanks.
class TLimitedLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    /// maxLength 0: no limit (only the line breaks are replaced).
    explicit TLimitedLineEdit(int maxLength, QWidget *parent = nullptr);
    int MaxLength() const { return FMaxLength; }
    /// Pastes the clipboard's text, cut to the room left.
    void PasteLimited();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    /// How many characters the user may still add in place of the selection.
    int Room() const;

    int FMaxLength;
};

/// The command-line field: a multi-line box for long targets that holds one line only: Enter is
/// left to the window and pasted line breaks become blanks.
class TCommandLineMemo : public TLimitedTextEdit
{
    Q_OBJECT

public:
    explicit TCommandLineMemo(int maxLength, QWidget *parent = nullptr);

protected:
    void insertFromMimeData(const QMimeData *source) override;
};

/// Line breaks (CR LF, CR, LF) as single blanks.
QString LineBreaksToBlanks(const QString &text);

} // namespace ziven
