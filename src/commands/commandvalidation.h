#pragma once

#include "commandlist.h"

#include <QList>
#include <QString>

#include <atomic>
#include <functional>

class QObject;

namespace ziven {

/// The background validation of the command list: commands whose program file is missing are
/// marked Invalid and moved to the end of the list.
///
/// The worker never touches the list. The GUI thread takes a snapshot (shortcut and target of
/// each command), a worker thread tests the files, and the GUI thread applies the result by
/// shortcut and target, so the list may be filtered, re-sorted or replaced meanwhile; commands
/// no longer present are skipped.
class TCommandValidation
{
public:
    /// What the worker tests of one command.
    struct TTarget
    {
        QString ShortCut;
        QString Execute;
        bool operator==(const TTarget &) const = default;
    };

    /// GUI thread: the shortcut and target of every command, in list order.
    static QList<TTarget> Snapshot(const TCommandList &list);

    /// Whether the command's target is a program file with a folder part that does not exist.
    /// Bare program names (found through the search path) and documents never count; a missing
    /// target with a folder part and no extension does.
    static bool IsMissingProgram(const QString &execute);

    /// Any thread: the targets whose program is missing, walking from the last to the first.
    /// Stops early (with what it found so far) when `cancel` becomes true.
    static QList<TTarget> FindMissing(const QList<TTarget> &targets,
                                      const std::atomic<bool> *cancel = nullptr);

    /// GUI thread: for each missing target, in the given order, the first command with that
    /// shortcut and target not yet marked is marked Invalid, deleted at its place and appended.
    /// Returns how many commands were marked.
    static int Apply(TCommandList &list, const QList<TTarget> &missing);

    /// Snapshot now, test in a worker thread, apply on `context`'s thread, then `done(marked)`
    /// there. `list` must live as long as `context`; destroying `context` stops the worker and
    /// drops the result. Returns at once.
    static void ValidateCommandList(TCommandList &list, QObject *context,
                                    std::function<void(int)> done = {});

    /// Called in the worker before each target is tested (tests slow the worker down with it).
    using TItemHook = void (*)(const TTarget &target);
    static void SetItemHook(TItemHook hook);
};

} // namespace ziven
