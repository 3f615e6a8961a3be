#pragma once

#include <QObject>
#include <QPointer>

class QKeyEvent;
class QTreeWidget;
class QsciScintilla;

namespace ziven {

/// The completion list for the global script objects: names in bold beside their description,
/// filtered by the word before the caret (it ends at any of "()[]. "). A small window that
/// never takes the focus; the editor's owner passes it the keys while it is open.
class TMacroCompletion : public QObject
{
    Q_OBJECT

public:
    explicit TMacroCompletion(QsciScintilla *editor);
    ~TMacroCompletion() override;

    /// Opens the list below the caret; nothing when no entry matches the word.
    void Open();
    void Close();
    bool IsOpen() const;
    /// Filters again after the text or the caret changed; closes when nothing matches.
    void Refresh();
    /// Up, Down, Tab, Enter and Esc while the list is open: true when the key was taken.
    bool HandleKey(QKeyEvent *event);
    /// Replaces the word before the caret by the chosen entry and a dot.
    void Complete();

    QTreeWidget *List() const { return FList; }
    /// The word before the caret.
    QString Token(long *start = nullptr) const;

private:
    bool Filter();

    QsciScintilla *FEditor;
    QTreeWidget *FList;
};

} // namespace ziven
