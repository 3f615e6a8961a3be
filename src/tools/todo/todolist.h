#pragma once

#include <korvel/formatsettings.h>

#include <QList>
#include <QString>

namespace ziven {

/// Stored as 0, 1, 2; shown as C, B, A.
enum TZVToDoPriority : int { LowPriority = 0, NormalPriority = 1, HighPriority = 2 };
/// Script-level flag; neither stored nor used by the window.
enum TZVToDoStatus : int { Transient = 0, Persistent = 1 };

/// One entry of the to-do list. The time stamp is the creation time (renewed by a priority
/// change in the window) and doubles as the entry's id in the file.
struct TZVToDoItem
{
    korvel::TDateTime TimeStamp = 0;
    TZVToDoPriority Priority = NormalPriority;
    QString Text;
    bool Done = false;
    TZVToDoStatus Status = Transient;
    /// Identifies the entry to the macros' item references while it is in memory (0: none
    /// asked yet); neither stored nor shown.
    quint64 Serial = 0;

    /// The text before the first "#" (all of it without one).
    QString Title() const;
    /// The trimmed text after the first "#" (empty without one).
    QString Project() const;
};

/// The command line's title part for the open entries: "%d Aufgabe%s unerledigt" ("n" unless
/// the number is 1), empty when nothing is open.
QString ToDoOpenCountText(int openCount);

/// The title and project parts of an entry text.
QString ToDoTitle(const QString &text);
QString ToDoProject(const QString &text);

/// The application's to-do list: loaded once at start, written whole after every change. The
/// same object serves the window and the macros. GUI thread only.
class TZVToDoList
{
public:
    /// fileName empty: DefaultFileName().
    explicit TZVToDoList(const QString &fileName = QString());

    /// The user's documents folder + "/Ziven/" + the program's base name + ".tdl"; it stays
    /// there also when another data folder is chosen at start.
    static QString DefaultFileName();

    const QString &FileName() const { return FFileName; }
    void SetFileName(const QString &fileName) { FFileName = fileName; }

    /// Replaces the list with the file's entries; true when the document had an element. A
    /// missing or unreadable file leaves the list unchanged and gives false.
    bool Load();
    /// Writes the whole list (one element per entry, in list order) through a temporary file
    /// renamed over the old one; false when writing failed (the list stays as it is).
    bool Save();

    int Count() const { return int(FItems.size()); }
    TZVToDoItem &Item(int index) { return FItems[index]; }
    const TZVToDoItem &Item(int index) const { return FItems.at(index); }
    QList<TZVToDoItem> &Items() { return FItems; }
    const QList<TZVToDoItem> &Items() const { return FItems; }

    int DoneCount() const;
    int OpenCount() const;
    /// Appends an open entry stamped now and saves; the save's result.
    bool AddItem(const QString &text, TZVToDoPriority priority);
    /// Removes every entry and saves.
    bool Clear();
    /// Open before done, then A, B, C, then the later time stamp (to the second) first.
    /// Returns, for each new position, the entry's position before sorting.
    QList<int> Sort();

    /// The id attribute text of a time stamp: up to 15 significant digits with the
    /// process-wide decimal separator.
    static QString FormatId(korvel::TDateTime timeStamp);

private:
    QString FFileName;
    QList<TZVToDoItem> FItems;
};

} // namespace ziven
