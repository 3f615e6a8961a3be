// Loading and saving a command file of 10,000 commands the way the command list does it:
// one path write "commands/command[@shortcut=%s]" per command, then the attributes; loading
// runs "/commands/command/@shortcut" and reads each hit's attributes.
#include <korvel/xmldocument.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace korvel;

namespace {

constexpr int kCommands = 10000;

// Every command gets a description and an execute string. Multiples of 3 also get aliases,
// multiples of 5 get flags 3, multiples of 7 get a wsize, and multiples of 4 get text content. So
// command 0 gets all of them, command 1 only the first two, and command 60 all but wsize.
void FillCommand(TKVXmlElement *e, int i)
{
    {
        TKVXmlAttributes &a = e->Attributes();
        a.WriteString(QStringLiteral("description"), QStringLiteral("Beschreibung von Befehl %1 mit Umlauten äöü").arg(i));
        a.WriteString(QStringLiteral("execute"), QStringLiteral("'/usr/bin/program' --option {1} --file '/home/user/Dokumente/%1.txt'").arg(i));
        if (i % 3 == 0)
            a.WriteString(QStringLiteral("aliases"), QStringLiteral("a%1,b%1").arg(i));
        if (i % 5 == 0)
            a.WriteInteger(QStringLiteral("flags"), 3);
        if (i % 7 == 0)
            a.WriteString(QStringLiteral("wsize"), QStringLiteral("800|600"));
        if (i % 4 == 0)
            e->SetContent(QStringLiteral("KD8+LiopfE5vdGl6ZW4genUgZGllc2VtIEJlZmVobA=="));
    }
}

// The documented save: one path write per command (quadratic in the number of commands).
void FillByPath(TKVXmlDocument &doc)
{
    for (int i = 0; i < kCommands; ++i)
        FillCommand(doc.Write(QStringLiteral("commands/command[@shortcut=%s]"),
                              {QStringLiteral("c%1").arg(i)}),
                    i);
}

// One element appended per command under a single root.
void FillDirect(TKVXmlDocument &doc)
{
    // Unlike FillByPath, the root is added once and each command is appended to it with its
    // shortcut attribute set directly, so no path is resolved per command.
    TKVXmlElement *root = doc.Elements().Add(QStringLiteral("commands"));
    for (int i = 0; i < kCommands; ++i) {
        TKVXmlElement *e = root->Elements().Add(QStringLiteral("command"));
        e->Attributes().Add(QStringLiteral("shortcut"), QStringLiteral("c%1").arg(i));
        FillCommand(e, i);
    }
}

void BM_BuildByPath(benchmark::State &state)
{
    for (auto _ : state) {
        // A fresh document per iteration means each run builds all 10,000 commands from empty.
        TKVXmlDocument doc;
        FillByPath(doc);
        benchmark::DoNotOptimize(doc.Elements().Count());
    }
}
BENCHMARK(BM_BuildByPath)->Unit(benchmark::kMillisecond);

void BM_BuildDirect(benchmark::State &state)
{
    for (auto _ : state) {
        TKVXmlDocument doc;
        FillDirect(doc);
        benchmark::DoNotOptimize(doc.Elements().Count());
    }
}
BENCHMARK(BM_BuildDirect)->Unit(benchmark::kMillisecond);

void BM_SaveToFile(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ziven.xml"));
    TKVXmlDocument doc;
    FillDirect(doc);
    qint64 bytes = 0;
    for (auto _ : state) {
        if (!doc.SaveToFile(file))
            state.SkipWithError("save failed");
        // The size of the written file is kept from the last iteration and reported as file_bytes.
        bytes = QFileInfo(file).size();
    }
    state.counters["file_bytes"] = double(bytes);
}
BENCHMARK(BM_SaveToFile)->Unit(benchmark::kMillisecond);

void BM_LoadAndQuery(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ziven.xml"));
    {
        TKVXmlDocument doc;
        FillDirect(doc);
        doc.SaveToFile(file);
    }
    for (auto _ : state) {
        TKVXmlDocument doc;
        doc.LoadFromFile(file);
        int n = 0;
        for (const TKVXmlSearchResult &hit : doc.Search(QStringLiteral("/commands/command/@shortcut"))) {
            const TKVXmlAttributes &a = hit.Element->Attributes();
            // Summing the lengths and the flags keeps the reads from being optimised away. The
            // second argument 0 is passed for commands that carry no flags attribute, which is
            // four in five of them.
            n += a.ReadString(u"description").size() + a.ReadString(u"execute").size()
                 + a.ReadInteger(u"flags", 0) + hit.Element->Content().size();
        }
        benchmark::DoNotOptimize(n);
    }
}
BENCHMARK(BM_LoadAndQuery)->Unit(benchmark::kMillisecond);

} // namespace
