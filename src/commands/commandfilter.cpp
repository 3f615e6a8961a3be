// The filter behind the command line's suggestions, and the sort order it leaves the list in.

#include "commandlist.h"
#include "commandfilterindex.h"

#include <korvel/naturalcompare.h>

#include <QStringView>

#include <algorithm>
#include <utility>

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
    // Each item's place in the order is worked out once, not in every comparison.
    std::vector<korvel::TNaturalSortKey> keys;
    keys.reserve(size_t(count));
    size_t shortCutChars = 0, descriptionChars = 0, executeChars = 0;
    for (const TCommandItem &item : std::as_const(FItems)) {
        keys.push_back(korvel::NaturalSortKey(SortKey(item)));
        shortCutChars += size_t(item.ShortCut.size());
        descriptionChars += size_t(item.Description.size());
        executeChars += size_t(item.Execute.size());
    }
    // The keys' first 16 bytes sit in the array being sorted and decide most comparisons
    // without reaching for the keys themselves.
    struct TEntry
    {
        quint64 High;
        quint64 Low;
        int Index;
    };
    const auto prefix = [](const std::string &bytes, size_t from) {
        quint64 value = 0;
        for (size_t k = from; k < from + 8; ++k)
            value = (value << 8) | (k < bytes.size() ? quint8(bytes[k]) : 0);
        return value;
    };
    std::vector<TEntry> entries;
    entries.reserve(size_t(count));
    for (int i = 0; i < count; ++i)
        entries.push_back({prefix(keys[size_t(i)].Bytes, 0), prefix(keys[size_t(i)].Bytes, 8), i});
    std::stable_sort(entries.begin(), entries.end(), [&keys](const TEntry &a, const TEntry &b) {
        if (a.High != b.High)
            return a.High < b.High;
        if (a.Low != b.Low)
            return a.Low < b.Low;
        return keys[size_t(a.Index)].Compare(keys[size_t(b.Index)]) < 0;
    });
    std::vector<int> order;
    order.reserve(size_t(count));
    for (const TEntry &entry : entries)
        order.push_back(entry.Index);
    if (!std::is_sorted(order.begin(), order.end())) {
        if (FItems.isDetached()) {
            // In place, cycle by cycle: no second array of items.
            std::vector<char> placed(size_t(count), 0);
            for (int start = 0; start < count; ++start) {
                if (placed[size_t(start)])
                    continue;
                TCommandItem first = std::move(FItems[start]);
                int to = start;
                for (int from = order[size_t(to)]; from != start; from = order[size_t(to)]) {
                    FItems[to] = std::move(FItems[from]);
                    placed[size_t(to)] = 1;
                    to = from;
                }
                FItems[to] = std::move(first);
                placed[size_t(to)] = 1;
            }
        } else {
            // Shared with a copy (a snapshot): one copy in the new order.
            QList<TCommandItem> sorted;
            sorted.reserve(count);
            for (const int i : order)
                sorted.append(std::as_const(FItems)[i]);
            FItems = std::move(sorted);
        }
    }

    auto index = std::make_unique<TFilterIndex>();
    index->ShortCuts.Reserve(size_t(count), shortCutChars);
    index->Descriptions.Reserve(size_t(count), descriptionChars);
    index->Executes.Reserve(size_t(count), executeChars);
    index->AliasBegin.reserve(size_t(count) + 1);
    index->FirstEqual.resize(size_t(count));
    // Equal items have equal keys, and equal keys sort next to each other: only items of one
    // run of equal keys are compared whole.
    int runBegin = 0;
    int aliasCount = 0;
    for (int i = 0; i < count; ++i) {
        const TCommandItem &item = FItems[i];
        index->ShortCuts.Append(item.ShortCut, TFilterTexts::cFold);
        index->AliasBegin.push_back(aliasCount);
        for (const QStringView part : QStringView(item.Aliases).tokenize(u',')) {
            index->Aliases.Append(part.trimmed(), TFilterTexts::cFold);
            ++aliasCount;
        }
        index->Descriptions.Append(item.Description, TFilterTexts::cUpper);
        index->Executes.Append(item.Execute, TFilterTexts::cUpper);
        if (i > 0 && keys[size_t(order[size_t(i - 1)])].Compare(keys[size_t(order[size_t(i)])]) != 0)
            runBegin = i;
        int first = i;
        for (int j = runBegin; j < i; ++j) {
            if (FItems[j] == item) {
                first = index->FirstEqual[size_t(j)];
                break;
            }
        }
        index->FirstEqual[size_t(i)] = first;
    }
    index->AliasBegin.push_back(aliasCount);
    index->ShortCuts.Close();
    index->Aliases.Close();
    index->Descriptions.Close();
    index->Executes.Close();
    FIndex = std::move(index);
    return *FIndex;
}

bool TCommandList::AdoptPrepared(const TCommandList &snapshot, TCommandList &&prepared)
{
    // Every change detaches the items from the snapshot's, so shared items are unchanged ones.
    if (IsPrepared() || !prepared.IsPrepared() || !FItems.isSharedWith(snapshot.FItems))
        return false;
    *this = std::move(prepared);
    return true;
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
