/*
 * Keeps the to-do entries in memory and mirrors them to an XML file. Load rebuilds the list from
 * the file's item elements, and Save, which AddItem and Clear call after each change, writes the
 * whole list back. Each entry's text is stored Base64-encoded as element content, with the time
 * stamp, done mark and priority as attributes. Sort reorders the entries in place and returns
 * their old positions, so callers that hold entries by position can remap them.
 */
#include "todolist.h"

#include <korvel/kvstrings.h>
#include <korvel/xmldocument.h>
#include <tools/toolservices.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <numeric>

namespace ziven {

using korvel::TKVStrings;

// Only the first "#" splits the text: "Call Bob #work #x" gives the title "Call Bob ", trailing
// blank kept, and the trimmed project "work #x".
QString ToDoTitle(const QString &text)
{
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    return hash < 0 ? text : text.left(hash);
}

QString ToDoProject(const QString &text)
{
    const qsizetype hash = text.indexOf(QLatin1Char('#'));
    return hash < 0 ? QString() : text.mid(hash + 1).trimmed();
}

QString TZVToDoItem::Title() const
{
    return ToDoTitle(Text);
}

QString TZVToDoItem::Project() const
{
    return ToDoProject(Text);
}

TZVToDoList::TZVToDoList(const QString &fileName)
    : FFileName(fileName.isEmpty() ? DefaultFileName() : fileName)
{
}

QString TZVToDoList::DefaultFileName()
{
    // An empty documents location falls back to the home folder. With ProgramName "ziven", the
    // result ends in "/Ziven/ziven.tdl".
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty())
        documents = QDir::homePath();
    return QDir::cleanPath(documents + QStringLiteral("/Ziven")) + QLatin1Char('/')
           + ProgramFileName(QStringLiteral(".tdl"));
}

QString TZVToDoList::FormatId(korvel::TDateTime timeStamp)
{
    return korvel::FloatToStr(timeStamp);
}

bool TZVToDoList::Load()
{
    korvel::TKVXmlDocument document;
    try {
        if (!document.LoadFromFile(FFileName))
            return false;
    } catch (const std::exception &) {
        return false;
    }
    // The list is cleared only after the file has loaded, so a failed read keeps the old entries.
    // An empty document, however, leaves the list empty and still returns false.
    FItems.clear();
    if (document.Elements().Count() == 0)
        return false;
    const korvel::TKVXmlSearchResults ids = document.Search(QStringLiteral("/items/item/@id"));
    for (const korvel::TKVXmlSearchResult &hit : ids) {
        const korvel::TKVXmlAttributes &attributes = hit.Element->Attributes();
        TZVToDoItem item;
        // The id attribute is read back as the time stamp, with 0 passed as the fallback for text
        // that does not parse.
        item.TimeStamp = TKVStrings::AsFloat(hit.Attribute->Value().trimmed(), 0);
        item.Done = attributes.ReadBoolean(u"Done", false);
        const int priority = attributes.ReadInteger(u"Priority", 0);
        // A priority outside 0..2 falls back to LowPriority, so a stored 7 loads as C.
        item.Priority = priority >= LowPriority && priority <= HighPriority ? TZVToDoPriority(priority)
                                                                          : LowPriority;
        item.Text = TKVStrings::DecodeBase64(hit.Element->Content()).trimmed();
        FItems.append(item);
    }
    return true;
}

bool TZVToDoList::Save()
{
    // Every entry gets an element of its own: looking an element up by its id would merge
    // entries stamped within the same clock tick.
    korvel::TKVXmlDocument document;
    korvel::TKVXmlElement *root = document.Elements().Add(QStringLiteral("items"));
    for (const TZVToDoItem &item : std::as_const(FItems)) {
        korvel::TKVXmlElement *element = root->Elements().Add(QStringLiteral("item"));
        element->Attributes().Add(QStringLiteral("id"), FormatId(item.TimeStamp));
        element->Attributes().Add(QStringLiteral("Done"), item.Done ? QStringLiteral("True")
                                                                    : QStringLiteral("False"));
        element->Attributes().Add(QStringLiteral("Priority"), QString::number(int(item.Priority)));
        element->SetContent(TKVStrings::EncodeBase64(item.Text.trimmed()));
    }
    const QString folder = QFileInfo(FFileName).absolutePath();
    // The folder chain is created first; if that fails, nothing is written and false comes back.
    if (!QDir().mkpath(folder))
        return false;
    return document.SaveToFile(FFileName);
}

int TZVToDoList::DoneCount() const
{
    return int(std::count_if(FItems.cbegin(), FItems.cend(), [](const TZVToDoItem &i) { return i.Done; }));
}

int TZVToDoList::OpenCount() const
{
    return Count() - DoneCount();
}

bool TZVToDoList::AddItem(const QString &text, TZVToDoPriority priority)
{
    TZVToDoItem item;
    // A new entry starts open, since Done defaults to false. If the save fails, the entry stays in
    // the list and only the result reports the failure.
    item.TimeStamp = korvel::DateTimeFromQDateTime(QDateTime::currentDateTime());
    item.Priority = priority;
    item.Text = text;
    FItems.append(item);
    return Save();
}

bool TZVToDoList::Clear()
{
    // As with AddItem, the in-memory change stands even when saving fails.
    FItems.clear();
    return Save();
}

QString ToDoOpenCountText(int openCount)
{
    if (openCount <= 0)
        return QString();
    // 1 gives "1 Aufgabe unerledigt"; 3 gives "3 Aufgaben unerledigt".
    return QStringLiteral("%1 Aufgabe%2 unerledigt").arg(openCount).arg(openCount == 1 ? QString() : QStringLiteral("n"));
}

QList<int> TZVToDoList::Sort()
{
    // Time stamps compare to the second, the later first; equal keys may end in any order.
    const auto seconds = [](korvel::TDateTime t) {
        // Time stamps count in days, so t * 86400 gives seconds. The 1e-6 keeps a product that
        // lands a hair below a whole second, such as 43199.9999999 for noon, from flooring to the
        // second before. Non-finite stamps count as 0.
        return std::isfinite(t) ? std::llround(std::floor(t * 86400.0 + 1e-6)) : 0LL;
    };
    QList<int> order(FItems.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int ia, int ib) {
        const TZVToDoItem &a = FItems.at(ia);
        const TZVToDoItem &b = FItems.at(ib);
        if (a.Done != b.Done)
            return !a.Done;
        if (a.Priority != b.Priority)
            return a.Priority > b.Priority;
        return seconds(a.TimeStamp) > seconds(b.TimeStamp);
    });
    QList<TZVToDoItem> sorted;
    sorted.reserve(FItems.size());
    for (int i : std::as_const(order))
        sorted.append(FItems.at(i));
    FItems = std::move(sorted);
    // order[new] = old: sorting [done A, open C, open A] gives {2, 1, 0}.
    return order;
}

} // namespace ziven
