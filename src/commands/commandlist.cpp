// The command list itself: item operations, the command file and the lookup by shortcut. The
// filter lives in commandfilter.cpp.

#include "commandlist.h"
#include "commandfilterindex.h"

#include <korvel/kvenvironment.h>
#include <korvel/kvexception.h>
#include <korvel/kvstrings.h>
#include <korvel/xmldocument.h>

#include <QByteArray>

namespace ziven {

using korvel::TKVXmlDocument;

namespace {

const QString RootName = QStringLiteral("commands");
const QString ItemName = QStringLiteral("command");

// The writer does not escape attribute values: double quotes are stored as apostrophes.
QString QuotesToApostrophes(QString text)
{
    return text.replace(u'"', u'\'');
}

// Flags are an unsigned 32-bit set; anything that is not a number reads as 0.
std::uint32_t ReadFlags(const QString &text)
{
    bool ok = false;
    const uint value = text.trimmed().toUInt(&ok);
    if (ok)
        return value;
    const int signedValue = text.trimmed().toInt(&ok);
    return ok ? std::uint32_t(signedValue) : 0;
}

// Properties and notes share one Base64 text, split at the first "|". Text that is not Base64
// gives neither.
void ReadPropertiesAndNotes(const QString &content, TCommandItem &item)
{
    if (content.isEmpty())
        return;
    QByteArray ascii = content.toLatin1();
    ascii.removeIf([](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; });
    if (!QByteArray::fromBase64Encoding(ascii, QByteArray::AbortOnBase64DecodingErrors))
        return;
    const QString text = korvel::TKVStrings::DecodeBase64(QString::fromLatin1(ascii));
    const qsizetype bar = text.indexOf(u'|');
    item.Properties = bar < 0 ? text : text.left(bar);
    item.Notes = bar < 0 ? QString() : text.mid(bar + 1);
}

void ReadDocument(const TKVXmlDocument &document, QList<TCommandItem> &items)
{
    // Every `command` with a shortcut attribute, in document order; duplicates and empty
    // shortcuts are kept as they come.
    const korvel::TKVXmlSearchResults hits = document.Search(QStringLiteral("/commands/command/@shortcut"));
    items.reserve(hits.size());
    for (const korvel::TKVXmlSearchResult &hit : hits) {
        const korvel::TKVXmlAttributes &attributes = hit.Element->Attributes();
        TCommandItem item;
        item.ShortCut = hit.AsString();
        item.Description = attributes.ReadString(u"description");
        item.Execute = attributes.ReadString(u"execute").replace(u'\'', u'"');
        item.Aliases = attributes.ReadString(u"aliases");
        item.Flags = ReadFlags(attributes.ReadString(u"flags"));
        item.WSize = attributes.ReadString(u"wsize");
        ReadPropertiesAndNotes(hit.Element->Content(), item);
        items.append(std::move(item));
    }
}

} // namespace

TCommandList::TCommandList() = default;

TCommandList::TCommandList(const TCommandList &other)
    : FItems(other.FItems)
    , FIndex(other.FIndex ? std::make_unique<TFilterIndex>(*other.FIndex) : nullptr)
{
}

TCommandList &TCommandList::operator=(const TCommandList &other)
{
    if (this != &other) {
        FItems = other.FItems;
        FIndex = other.FIndex ? std::make_unique<TFilterIndex>(*other.FIndex) : nullptr;
    }
    return *this;
}

TCommandList::TCommandList(TCommandList &&other) noexcept = default;
TCommandList &TCommandList::operator=(TCommandList &&other) noexcept = default;
TCommandList::~TCommandList() = default;

void TCommandList::Changed()
{
    FIndex.reset();
}

void TCommandList::Add(const TCommandItem &item)
{
    FItems.append(item);
    Changed();
}

void TCommandList::Insert(int index, const TCommandItem &item)
{
    FItems.insert(index, item);
    Changed();
}

void TCommandList::SetItem(int index, const TCommandItem &item)
{
    FItems[index] = item;
    Changed();
}

void TCommandList::Delete(int index)
{
    FItems.removeAt(index);
    Changed();
}

void TCommandList::Clear()
{
    FItems.clear();
    Changed();
}

int TCommandList::IndexOf(const TCommandItem &item) const
{
    return int(FItems.indexOf(item));
}

int TCommandList::FindByShortCut(const QString &shortCut) const
{
    for (qsizetype i = 0; i < FItems.size(); ++i) {
        if (FItems[i].ShortCut.compare(shortCut, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

bool TCommandList::Load(const QString &fileName)
{
    Clear();
    TKVXmlDocument document;
    try {
        if (!document.LoadFromFile(fileName))
            return false;
    } catch (const korvel::EKVException &) {
        return false; // unreadable: an empty list, as for a missing file
    }
    if (document.Elements().Count() == 0)
        return false;
    ReadDocument(document, FItems);
    return true;
}

bool TCommandList::LoadFromBytes(const QByteArray &bytes)
{
    Clear();
    TKVXmlDocument document;
    if (!document.LoadFromBytes(bytes) || document.Elements().Count() == 0)
        return false;
    ReadDocument(document, FItems);
    return true;
}

namespace {

void BuildDocument(const QList<TCommandItem> &items, TKVXmlDocument &document)
{
    // One new element per command, never looked up by a path built from its shortcut: shortcuts
    // differing only in case, or holding "]" or a quote, would otherwise merge or cut elements.
    korvel::TKVXmlElement *root = document.Elements().Add(RootName);
    for (const TCommandItem &item : items) {
        korvel::TKVXmlElement *element = root->Elements().Add(ItemName);
        korvel::TKVXmlAttributes &attributes = element->Attributes();
        attributes.Add(QStringLiteral("shortcut"), item.ShortCut);
        attributes.Add(QStringLiteral("description"), QuotesToApostrophes(item.Description));
        attributes.Add(QStringLiteral("execute"), QuotesToApostrophes(item.Execute));
        if (!item.Aliases.isEmpty())
            attributes.Add(QStringLiteral("aliases"), QuotesToApostrophes(item.Aliases));
        if (item.Flags != 0)
            attributes.Add(QStringLiteral("flags"), QString::number(item.Flags));
        if (!item.WSize.isEmpty())
            attributes.Add(QStringLiteral("wsize"), item.WSize);
        if (!(item.Properties + item.Notes).isEmpty())
            element->SetContent(korvel::TKVStrings::EncodeBase64(item.Properties + u'|' + item.Notes));
    }
}

} // namespace

QByteArray TCommandList::SaveToBytes() const
{
    TKVXmlDocument document;
    BuildDocument(FItems, document);
    return document.SaveToBytes();
}

bool TCommandList::Save(const QString &fileName) const
{
    FSaveError.clear();
    TKVXmlDocument document;
    BuildDocument(FItems, document);
    // A failed backup does not stop the save: the write below replaces the file in one step, so
    // the old file stays whole whatever happens to the new one.
    korvel::TKVEnvironment::FileBackup(fileName, false);
    if (document.SaveToFile(fileName))
        return true;
    FSaveError = document.SaveError();
    if (FSaveError.isEmpty())
        FSaveError = QStringLiteral("cannot write %1").arg(fileName);
    return false;
}

} // namespace ziven
