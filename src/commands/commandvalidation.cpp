/*
 * Marks commands whose program file is missing, without the worker thread touching the list.
 * Snapshot copies the shortcut and target of each command, and FindMissing tests them on a
 * QThread. When the thread finishes, Apply runs on the context's thread, marks each match Invalid
 * and moves it to the end. Both threads share one TValidationState through a shared_ptr held by
 * the thread function and the handlers, so the state outlives whichever of them ends last.
 */
#include "commandvalidation.h"

#include <QFileInfo>
#include <QObject>
#include <QThread>

#include <memory>

namespace ziven {

namespace {

std::atomic<TCommandValidation::TItemHook> ItemHook{nullptr};

struct TValidationState
{
    QList<TCommandValidation::TTarget> Targets;
    QList<TCommandValidation::TTarget> Missing;
    std::atomic<bool> Cancel{false};
};

} // namespace

void TCommandValidation::SetItemHook(TItemHook hook)
{
    ItemHook.store(hook);
}

QList<TCommandValidation::TTarget> TCommandValidation::Snapshot(const TCommandList &list)
{
    QList<TTarget> targets;
    targets.reserve(list.Count());
    for (const TCommandItem &item : list)
        targets.append({item.ShortCut, item.Execute});
    return targets;
}

bool TCommandValidation::IsMissingProgram(const QString &execute)
{
    TCommandItem item;
    item.Execute = execute;
    QString params;
    QString target;
    // With ignoreParams set, every {1}..{9} placeholder is removed and no typed text is added, so
    // target is the quoted target or the whole command text.
    TCommandList::PrepareExecute(item, QString(), true, params, target);
    // An unquoted target keeps its fixed parameters: the program is its first word.
    if (!QFileInfo::exists(target) && target.contains(u' '))
        target = target.section(u' ', 0, 0);
    const QFileInfo info(target);
    // An empty target, a bare name such as "tool" (its file name is the whole text) or an existing
    // path never counts; "/opt/x/tool" goes on to the tests below.
    if (target.isEmpty() || info.fileName() == target || info.exists())
        return false;
    if (TCommandList::IsExecuteable(target))
        return true;
    // Programs here mostly carry no extension; a web or other address is not a file.
    return info.suffix().isEmpty() && !target.startsWith(QLatin1String("http"), Qt::CaseInsensitive)
           && !target.contains(QLatin1String("://"));
}

QList<TCommandValidation::TTarget> TCommandValidation::FindMissing(const QList<TTarget> &targets,
                                                                   const std::atomic<bool> *cancel)
{
    QList<TTarget> missing;
    for (qsizetype i = targets.size() - 1; i >= 0; --i) {
        if (cancel && cancel->load())
            break;
        if (const TItemHook hook = ItemHook.load())
            hook(targets[i]);
        if (IsMissingProgram(targets[i].Execute))
            missing.append(targets[i]);
    }
    return missing;
}

int TCommandValidation::Apply(TCommandList &list, const QList<TTarget> &missing)
{
    int marked = 0;
    for (const TTarget &target : missing) {
        for (int i = 0; i < list.Count(); ++i) {
            const TCommandItem &item = list[i];
            if (item.Invalid || item.ShortCut != target.ShortCut || item.Execute != target.Execute)
                continue;
            // Copied before Delete because item refers into the list. The Invalid test then skips
            // the moved copy, so each entry of missing marks at most one command.
            TCommandItem moved = item;
            moved.Invalid = true;
            list.Delete(i);
            list.Add(moved);
            ++marked;
            break;
        }
    }
    return marked;
}

void TCommandValidation::ValidateCommandList(TCommandList &list, QObject *context,
                                             std::function<void(int)> done)
{
    auto state = std::make_shared<TValidationState>();
    state->Targets = Snapshot(list);
    QThread *worker = QThread::create([state] {
        state->Missing = FindMissing(state->Targets, &state->Cancel);
    });
    QObject::connect(worker, &QThread::finished, context, [state, &list, done = std::move(done)] {
        const int marked = Apply(list, state->Missing);
        if (done)
            done(marked);
    });
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Qt drops the finished handler aimed at a destroyed context, so Apply does not run then; this
    // flag only ends the worker's loop early.
    QObject::connect(context, &QObject::destroyed, worker, [state] { state->Cancel = true; });
    worker->start();
}

} // namespace ziven
