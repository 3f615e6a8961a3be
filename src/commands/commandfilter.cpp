// The filter behind the command line's suggestions, and the sort order it leaves the list in.

#include "commandlist.h"
#include "commandfilterindex.h"

#include <korvel/naturalcompare.h>

#include <QHash>
#include <QMultiHash>
#include <QStringView>

#include <algorithm>
#include <numeric>

namespace ziven {

namespace {

// The sort key: length and shortcut run together, so a shortcut's leading digits join the
// length into one number. The order users know, and the order the file is saved in.
QString SortKey(const TCommandItem &item)
{
    return QString::number(item.ShortCut.size()) + item.ShortCut + item.Description;
}

} // namespace

const TCommandList::TFilterIndex &TCommandList::PrepareFilter()
{
    if (FIndex)
        return *FIndex;

    const int count = Count();
    std::vector<QString> keys;
    keys.reserve(size_t(count));
    for (const TCommandItem &item : FItems)
        keys.push_back(SortKey(item));
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&keys](int a, int b) {
        return korvel::NaturalCompare(keys[size_t(a)], keys[size_t(b)]) < 0;
    });
    if (!std::is_sorted(order.begin(), order.end())) {
        QList<TCommandItem> sorted;
        sorted.reserve(count);
        for (const int i : order)
            sorted.append(std::move(FItems[i]));
        FItems = std::move(sorted);
        std::vector<QString> sortedKeys;
        sortedKeys.reserve(size_t(count));
        for (const int i : order)
            sortedKeys.push_back(std::move(keys[size_t(i)]));
        keys = std::move(sortedKeys);
    }

    auto index = std::make_unique<TFilterIndex>();
    index->ShortCuts.Reserve(size_t(count));
    index->Descriptions.Reserve(size_t(count));
    index->Executes.Reserve(size_t(count));
    index->AliasBegin.reserve(size_t(count) + 1);
    index->FirstEqual.resize(size_t(count));
    // Equal items have equal keys: only items sharing a key are compared whole.
    QMultiHash<QString, int> byKey;
    byKey.reserve(count);
    int aliasCount = 0;
    for (int i = 0; i < count; ++i) {
        const TCommandItem &item = FItems[i];
        index->ShortCuts.Append(item.ShortCut.toCaseFolded());
        index->AliasBegin.push_back(aliasCount);
        for (const QStringView part : QStringView(item.Aliases).tokenize(u',')) {
            index->Aliases.Append(part.trimmed().toString().toCaseFolded());
            ++aliasCount;
        }
        index->Descriptions.Append(item.Description.toUpper());
        index->Executes.Append(item.Execute.toUpper());
        int first = i;
        for (auto it = byKey.constFind(keys[size_t(i)]); it != byKey.cend() && it.key() == keys[size_t(i)]; ++it) {
            if (FItems[it.value()] == item)
                first = std::min(first, int(index->FirstEqual[size_t(it.value())]));
        }
        index->FirstEqual[size_t(i)] = first;
        byKey.insert(keys[size_t(i)], i);
    }
    index->AliasBegin.push_back(aliasCount);
    index->ShortCuts.Close();
    index->Aliases.Close();
    index->Descriptions.Close();
    index->Executes.Close();
    FIndex = std::move(index);
    return *FIndex;
}

int TCommandList::Filter(const QString &filter, const std::function<void(int)> &append)
{
    const TFilterIndex &index = PrepareFilter();
    const int count = Count();
    const QString text = filter.trimmed();
    const std::string folded = text.toCaseFolded().toUtf8().toStdString();
    const std::string upper = text.toUpper().toUtf8().toStdString();

    // Which items are in the result, by their first equal item: an item counts as present when an
    // equal one was added.
    std::vector<char> present(size_t(count), 0);
    int added = 0;
    int result = 0;
    const auto add = [&](int i, int stage) {
        present[size_t(index.FirstEqual[size_t(i)])] = 1;
        append(i);
        ++added;
        result = stage;
    };
    const auto isPresent = [&](int i) { return present[size_t(index.FirstEqual[size_t(i)])] != 0; };

    // Stage 1: shortcut prefix; every item for an empty filter.
    for (int i = 0; i < count; ++i) {
        if (index.ShortCuts.StartsWith(i, folded))
            add(i, 1);
    }

    // Stage 2: alias prefix, only when no shortcut matched.
    if (added == 0) {
        for (int i = 0; i < count; ++i) {
            for (int a = index.AliasBegin[size_t(i)]; a < index.AliasBegin[size_t(i) + 1]; ++a) {
                if (index.Aliases.StartsWith(a, folded) && !isPresent(i))
                    add(i, 2);
            }
        }
    }

    // Stage 3: description, while fewer than ten were found.
    if (added < 10) {
        index.Descriptions.ForEachContaining(upper, [&](int i) {
            if (!isPresent(i))
                add(i, 3);
        });
    }

    // Stage 4: target text, only when nothing matched at all.
    if (added == 0) {
        index.Executes.ForEachContaining(upper, [&](int i) { add(i, 4); });
    }
    return added == 0 ? 0 : result;
}

int TCommandList::CreateFilter(const QString &filter, std::unique_ptr<TCommandList> &list)
{
    if (list)
        list->Clear();
    return Filter(filter, [this, &list](int i) {
        if (!list)
            list = std::make_unique<TCommandList>();
        list->FItems.append(FItems[i]);
    });
}

int TCommandList::CreateFilter(const QString &filter, TCommandList &list)
{
    list.Clear();
    return Filter(filter, [this, &list](int i) { list.FItems.append(FItems[i]); });
}

} // namespace ziven
