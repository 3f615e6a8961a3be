/*
 * Implements the shared XML and JSON documents and registers the two script classes that face
 * them. Script members either act on the shared document directly on the GUI thread or go through
 * TSharedDocuments. Its loads build a fresh document on the worker via RunInBackground and swap it
 * in only when the worker finished and succeeded. Its saves write a copy taken beforehand. Every
 * object a macro creates gets the same TSharedDocumentsPtr, so they all see one XML and one JSON
 * document.
 */
#include "zvdocuments.h"

#include "globalfunctions_p.h"
#include "zvtext.h"

#include <script/engine/hostapi.h>

namespace ziven {

using zvengine::TCallContext;

TZVStrings *TXmlWrapper::Extract(const QString &xpath, TZVStrings *container) const
{
    // A nil container returns nil without running the search.
    if (!container)
        return nullptr;
    QStringList values;
    for (const korvel::TKVXmlSearchResult &hit : FDocument->Search(xpath))
        values << hit.AsString();
    // SetLines replaces the container's lines, so an xpath with no hits leaves the container
    // empty.
    container->SetLines(values);
    return container;
}

void TXmlWrapper::Replace(std::unique_ptr<korvel::TKVXmlDocument> document)
{
    // After the swap the old document sits in the parameter and is destroyed when it goes out of
    // scope at the end of this call.
    FDocument.swap(document);
}

void TJSONWrapper::Replace(std::unique_ptr<korvel::TKVJSONDocument> document)
{
    FDocument.swap(document);
}

namespace {

// The worker's share of a load or save: it touches nothing else, so a worker that finishes after
// its caller gave up harms nobody.
template <class TDoc>
struct TDocumentTask
{
    std::unique_ptr<TDoc> Document = std::make_unique<TDoc>();
    bool Ok = false;
};

template <class TDoc, class TWrapper>
bool LoadInto(TWrapper &wrapper, const TSystemServices &system, const std::function<bool(TDoc &)> &load)
{
    // Both the caller and the worker lambda hold the task by shared_ptr. A worker still running
    // after RunInBackground returned false therefore keeps its document alive and writes only into
    // it.
    auto task = std::make_shared<TDocumentTask<TDoc>>();
    const bool finished = RunInBackground(system, [task, load] {
        try {
            task->Ok = load(*task->Document);
        } catch (const std::exception &) {
            task->Ok = false; // unreadable or oversized file
        }
    });
    // Only a finished, successful load replaces the shared document; an unfinished run or a failed
    // parse leaves the old one in place.
    if (!finished || !task->Ok)
        return false;
    wrapper.Replace(std::move(task->Document));
    return true;
}

template <class TDoc>
bool SaveCopy(const TDoc &document, const TSystemServices &system, const std::function<bool(const TDoc &)> &save)
{
    auto task = std::make_shared<TDocumentTask<TDoc>>();
    // The copy is made here on the GUI thread before the worker starts. Edits made while saving
    // therefore do not reach the file, and the worker never reads the shared document.
    task->Document->Assign(document);
    const bool finished = RunInBackground(system, [task, save] { task->Ok = save(*task->Document); });
    return finished && task->Ok;
}

} // namespace

bool TSharedDocuments::LoadXml(const std::function<bool(korvel::TKVXmlDocument &)> &load)
{
    // System is dereferenced, so a TSharedDocuments needs non-null services before any load or
    // save.
    return LoadInto(Xml, *System, load);
}

bool TSharedDocuments::LoadJSON(const std::function<bool(korvel::TKVJSONDocument &)> &load)
{
    return LoadInto(JSON, *System, load);
}

bool TSharedDocuments::SaveXml(const QString &fileName)
{
    return SaveCopy<korvel::TKVXmlDocument>(Xml.Document(), *System, [fileName](const korvel::TKVXmlDocument &d) {
        return d.SaveToFile(fileName);
    });
}

bool TSharedDocuments::SaveJSON(const QString &fileName)
{
    return SaveCopy<korvel::TKVJSONDocument>(JSON.Document(), *System, [fileName](const korvel::TKVJSONDocument &d) {
        return d.SaveToFile(fileName);
    });
}

namespace {

template <class T>
zvengine::TClassDef *DocumentClass(zvengine::THost &host, const TSharedDocumentsPtr &documents)
{
    zvengine::TClassDef *cls = ScriptClassOf<T>(host);
    // Macro-made objects receive the same documents pointer, so every instance works on the one
    // shared document.
    AddScriptConstructor<T>(host, cls, [documents] { return new T(documents); });
    return cls;
}

void RegisterXml(zvengine::THost &host, const TSharedDocumentsPtr &documents)
{
    using T = TZVXmlDocument;
    zvengine::TClassDef *cls = DocumentClass<T>(host, documents);
    zvengine::TClassDef *strings = ScriptClassOf<TZVStrings>(host);
    const auto add = [&](const char *decl, auto fn) { AddScriptMethod<T>(host, cls, QLatin1String(decl), fn); };
    const auto doc = [](T &self) -> korvel::TKVXmlDocument & { return self.Documents().Xml.Document(); };

    add("function FromText(AText: string): Boolean", [](T &self, TCallContext &c) {
        const QString text = c.Str(0);
        // The worker gets its own copy of the text and touches no script state.
        c.Return(self.Documents().LoadXml([text](korvel::TKVXmlDocument &d) { return d.LoadFromString(text); }));
    });
    add("function FromFile(FileName: string): Boolean", [](T &self, TCallContext &c) {
        // The path is resolved here on the GUI thread; only the resolved name is handed to the
        // worker.
        const QString fileName = detail::ScriptFilePath(c.Str(0));
        c.Return(self.Documents().LoadXml([fileName](korvel::TKVXmlDocument &d) { return d.LoadFromFile(fileName); }));
    });
    add("function ToFile(FileName: string): Boolean",
        [](T &self, TCallContext &c) { c.Return(self.Documents().SaveXml(detail::ScriptFilePath(c.Str(0)))); });
    add("function Clear: TZVXmlDocument", [doc](T &self, TCallContext &c) {
        doc(self).Clear();
        c.ReturnSelf();
    });
    add("function Encoding(Encoding: string): TZVXmlDocument", [doc](T &self, TCallContext &c) {
        doc(self).SetEncoding(c.Str(0));
        c.ReturnSelf();
    });
    add("function Content: string", [doc](T &self, TCallContext &c) { c.Return(doc(self).Content(true)); });
    add("function Extract(XPath: string; Container: TZVStrings): TZVStrings", [strings](T &self, TCallContext &c) {
        TZVStrings *container = ScriptArg<TZVStrings>(c, 1);
        TZVStrings *result = self.Documents().Xml.Extract(c.Str(0), container);
        // A result keeps the class of the container the macro passed, so a TZVStrings subclass
        // comes back as itself. nil is returned typed as TZVStrings.
        ReturnOwned(c, result, result ? c.ObjectClass(1) : strings);
    });
    add("function ReadString(XPath, Default: string): string",
        [doc](T &self, TCallContext &c) { c.Return(doc(self).Read(c.Str(0), c.Str(1))); });
    add("function ReadInteger(XPath: string; Default: Integer): Integer", [doc](T &self, TCallContext &c) {
        // The script Integer is narrowed to int for the document call, and the result is widened
        // back to 64 bits.
        c.Return(std::int64_t(doc(self).ReadInteger(c.Str(0), int(c.Int(1)))));
    });
    add("function ReadBoolean(XPath: string; Default: Boolean): Boolean",
        [doc](T &self, TCallContext &c) { c.Return(doc(self).ReadBoolean(c.Str(0), c.Bool(1))); });
    add("function WriteString(XPath, Content: string): TZVXmlDocument", [doc](T &self, TCallContext &c) {
        doc(self).WriteString(c.Str(0), c.Str(1));
        c.ReturnSelf();
    });
    add("function WriteInteger(XPath: string; Content: Integer): TZVXmlDocument", [doc](T &self, TCallContext &c) {
        doc(self).WriteInteger(c.Str(0), int(c.Int(1)));
        c.ReturnSelf();
    });
    add("function WriteBoolean(XPath: string; Content: Boolean): TZVXmlDocument", [doc](T &self, TCallContext &c) {
        doc(self).WriteBoolean(c.Str(0), c.Bool(1));
        c.ReturnSelf();
    });
}

void RegisterJSON(zvengine::THost &host, const TSharedDocumentsPtr &documents)
{
    using T = TZVJSONDocument;
    zvengine::TClassDef *cls = DocumentClass<T>(host, documents);
    const auto add = [&](const char *decl, auto fn) { AddScriptMethod<T>(host, cls, QLatin1String(decl), fn); };
    const auto doc = [](T &self) -> korvel::TKVJSONDocument & { return self.Documents().JSON.Document(); };

    add("function FromText(AText: string): Boolean", [](T &self, TCallContext &c) {
        const QString text = c.Str(0);
        c.Return(self.Documents().LoadJSON([text](korvel::TKVJSONDocument &d) { return d.LoadFromString(text); }));
    });
    add("function FromFile(FileName: string): Boolean", [](T &self, TCallContext &c) {
        const QString fileName = detail::ScriptFilePath(c.Str(0));
        c.Return(self.Documents().LoadJSON([fileName](korvel::TKVJSONDocument &d) { return d.LoadFromFile(fileName); }));
    });
    add("function ToFile(FileName: string): Boolean",
        [](T &self, TCallContext &c) { c.Return(self.Documents().SaveJSON(detail::ScriptFilePath(c.Str(0)))); });
    add("function Clear: TZVJSONDocument", [doc](T &self, TCallContext &c) {
        doc(self).Clear();
        c.ReturnSelf();
    });
    add("function Encoding(Encoding: string): TZVJSONDocument", [doc](T &self, TCallContext &c) {
        doc(self).SetEncoding(c.Str(0));
        c.ReturnSelf();
    });
    // Content passes false and Minified passes true to the same Content call, so the two differ
    // only in that flag.
    add("function Content: string", [doc](T &self, TCallContext &c) { c.Return(doc(self).Content(false)); });
    add("function Minified: string", [doc](T &self, TCallContext &c) { c.Return(doc(self).Content(true)); });
}

} // namespace

void RegisterDocumentClasses(zvengine::THost &host, const TSharedDocumentsPtr &documents)
{
    // XML is registered first, then JSON; both work on one documents object.
    RegisterXml(host, documents);
    RegisterJSON(host, documents);
}

} // namespace ziven
