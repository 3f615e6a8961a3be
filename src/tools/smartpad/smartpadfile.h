#pragma once

#include <QDateTime>
#include <QString>

namespace ziven {

/// What the SmartPad window offers the content-file services: while the window is open, text
/// put into the file is put into the editor too, or the window's next save would drop it.
class ISmartPadEditor
{
public:
    /// Puts text and lineBreak in front of the editor's text (prepend) or lineBreak and text
    /// behind it (append), as one undoable edit that marks the text modified.
    virtual void MirrorInsert(const QString &text, const QString &lineBreak, bool prepend) = 0;

protected:
    ~ISmartPadEditor() = default;
};

/// The SmartPad's content file: data folder + "/" + program base name + ".txt", plain text
/// (UTF-8 without byte-order mark, no trailing line break). GUI thread only.
class TSmartPadFile
{
public:
    TSmartPadFile() = delete;

    static constexpr QStringView SeparatorStart = u"<----------";
    static constexpr QStringView SeparatorEnd = u"---------->";

    static QString GetContentFile();
    /// "<----------dd.mm.yyyy hh:nn:ss---------->".
    static QString DateSeparatorLine(const QDateTime &when = QDateTime::currentDateTime());
    /// The text starts with "<----------" (ignoring case).
    static bool StartsWithSeparator(const QString &text);

    /// The file's text (any encoding with a byte-order mark; else UTF-8, else Windows-1252).
    /// A missing file gives an empty text; an unreadable one raises korvel::EKVException.
    static QString LoadContentFile();
    /// Writes text without one trailing line break; with the setting "InsertDateTime" on and a
    /// non-empty text that does not start with a separator line, a separator line goes in
    /// front. True when it did. A failed write raises korvel::EKVException (old file kept).
    static bool SaveContentFile(const QString &text);

    /// The line end the text uses first ("\n" when it has none).
    static QString LineBreakOf(const QString &text);

    /// Put the trimmed text in front of (Insert) or behind (Append) the file's text, with a line
    /// break between, and save; an open SmartPad gets the same edit. Empty text does nothing.
    /// Raises korvel::EKVException when the file cannot be read or written.
    static void Insert(const QString &text);
    static void Append(const QString &text);

    /// The open window, or null. The window registers itself while it is open.
    static void SetEditor(ISmartPadEditor *editor);
    static ISmartPadEditor *Editor();

private:
    static void AddText(const QString &text, bool prepend);
};

} // namespace ziven
