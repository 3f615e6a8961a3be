#pragma once

#include "commanditem.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace ziven {

/// The ordered list of commands, and the class-level preparation operations.
///
/// The list owns copies of its items. Every change goes through the operations below, so the
/// list knows when its sort order and the search texts of the filter must be built again; an
/// unchanged list is filtered without any sorting work. A list is used by one thread at a time
/// (the background validation works on a snapshot, see commandvalidation.h). The class-level
/// operations do not use the list's contents and may be called from any thread.
class TCommandList
{
public:
    TCommandList();
    TCommandList(const TCommandList &other);
    TCommandList &operator=(const TCommandList &other);
    TCommandList(TCommandList &&other) noexcept;
    TCommandList &operator=(TCommandList &&other) noexcept;
    ~TCommandList();

    int Count() const { return int(FItems.size()); }
    bool IsEmpty() const { return FItems.isEmpty(); }
    const TCommandItem &Item(int index) const { return FItems.at(index); }
    const TCommandItem &operator[](int index) const { return FItems.at(index); }
    const QList<TCommandItem> &Items() const { return FItems; }
    auto begin() const { return FItems.cbegin(); }
    auto end() const { return FItems.cend(); }

    void Add(const TCommandItem &item);
    void Insert(int index, const TCommandItem &item);
    void SetItem(int index, const TCommandItem &item);
    void Delete(int index);
    void Clear();
    /// Index of the first item equal to `item` (every field), else -1.
    int IndexOf(const TCommandItem &item) const;

    /// Clears the list and fills it from the command file. A missing, unreadable or empty file
    /// leaves the list empty; returns whether a document with a top-level element was read.
    bool Load(const QString &fileName);
    /// Load from the bytes of a command file.
    bool LoadFromBytes(const QByteArray &bytes);

    /// Writes the list to the command file in list order, after copying the old file to the same
    /// name with the extension ".bak". The file is replaced in one step, so a failed or killed
    /// save leaves the old file whole. Returns false when the file could not be written;
    /// SaveError() then says why.
    bool Save(const QString &fileName) const;
    QString SaveError() const { return FSaveError; }
    /// The bytes Save writes to the command file.
    QByteArray SaveToBytes() const;

    /// Index of the first item whose shortcut equals `shortCut` ignoring letter case, else -1.
    int FindByShortCut(const QString &shortCut) const;

    /// Sorts this list in place and collects the commands matching `filter` into `list`, in four
    /// stages: shortcut prefix (1), alias prefix (2), description (3), target text (4). `list` is
    /// cleared when present and created with the first match, so it stays null when nothing
    /// matches. Returns 0 when nothing matches, else the last stage that added a command.
    int CreateFilter(const QString &filter, std::unique_ptr<TCommandList> &list);
    /// The same, into a list the caller holds (emptied first).
    int CreateFilter(const QString &filter, TCommandList &list);

    /// Sorts the list when it changed since the last sort and builds the filter's search texts, so
    /// the next CreateFilter costs only the filter itself (see TCommandListPreparer for doing this
    /// on a worker thread).
    void Prepare() { PrepareFilter(); }
    /// Whether the list is sorted and its search texts are built.
    bool IsPrepared() const { return FIndex != nullptr; }
    /// Takes over `prepared`, a copy of `snapshot` on which Prepare ran, when this list still has
    /// the very items of `snapshot` (nothing changed since the copy); returns whether it did.
    bool AdoptPrepared(const TCommandList &snapshot, TCommandList &&prepared);

    /// A command for a bare command line: `Execute` trimmed, every other field empty or 0.
    static TCommandItem PrepareCommand(const QString &execute);

    /// Splits `command.Execute` into the target (`execute`) and the parameter text (`params`) and
    /// fills the placeholders "{1}".."{9}" with the parameters typed after the shortcut in `line`.
    /// A target in double quotes is taken only when the quote is the text's first non-blank
    /// character. With `ignoreParams`, or when it is False and Shift is held (see
    /// SetShiftKeyTest), the placeholders are removed and the typed text is appended unchanged.
    /// Returns False when the command needs parameters that were not typed.
    static bool PrepareExecute(const TCommandItem &command, const QString &line, bool ignoreParams,
                               QString &params, QString &execute);

    /// The typed parameters split into tokens: a double quote toggles a quoted section and is
    /// dropped, a blank outside one ends a token; tokens are trimmed, empty ones skipped.
    static QStringList ParamTokens(const QString &typed);

    /// Whether `execute` names a program: not a web address ("http..."), and ending with ".exe",
    /// ".com", ".bat", ".sh" or ".AppImage", or an existing file with the execute bit that is an
    /// ELF binary or a "#!" script, or a bare name found on PATH.
    static bool IsExecuteable(const QString &execute);

    /// Whether `execute` is a macro run by the script host: not a web address, ending with ".zvm"
    /// and without a folder part. A macro given with a folder is started like a document.
    static bool IsMacro(const QString &execute);

    /// The key-state test PrepareExecute asks whether Shift is held. The desktop layer installs it
    /// at start-up; without one, Shift counts as released.
    using TKeyStateTest = bool (*)();
    static void SetShiftKeyTest(TKeyStateTest test);

private:
    struct TFilterIndex;

    void Changed();
    /// Sorts the list when it changed since the last sort and builds the search texts.
    const TFilterIndex &PrepareFilter();
    /// The four stages; `append` receives the index of each match in this list.
    int Filter(const QString &filter, const std::function<void(int)> &append);

    QList<TCommandItem> FItems;
    std::unique_ptr<TFilterIndex> FIndex; // null while the list is not sorted
    mutable QString FSaveError;
};

} // namespace ziven
