#pragma once

// The XML and JSON documents of the macros: one of each for the whole run, which every
// TZVXmlDocument and TZVJSONDocument works on, so a document loaded by one macro is still there
// for the next.
//
// Loading parses into a private document on the worker and swaps it in on the GUI thread
// afterwards; saving writes a private copy. The worker never touches the shared documents, so
// another macro reading them meanwhile sees the whole old or the whole new document.

#include <script/api/zvobject.h>
#include <script/api/zvsystem.h>

#include <korvel/jsondocument.h>
#include <korvel/xmldocument.h>

#include <memory>

namespace zvengine {
class THost;
}

namespace ziven {

class TZVStrings;

/// The one XML document of the macros. GUI thread only.
class TXmlWrapper
{
public:
    korvel::TKVXmlDocument &Document() { return *FDocument; }
    const korvel::TKVXmlDocument &Document() const { return *FDocument; }
    /// Empties `container` and adds the value of each hit of `xpath` (an attribute's value or an
    /// element's content, trimmed); returns `container`, null for null. A path the path language
    /// refuses throws.
    TZVStrings *Extract(const QString &xpath, TZVStrings *container) const;
    /// Makes `document` the shared one; the old one goes.
    void Replace(std::unique_ptr<korvel::TKVXmlDocument> document);

private:
    std::unique_ptr<korvel::TKVXmlDocument> FDocument = std::make_unique<korvel::TKVXmlDocument>();
};

/// The one JSON document of the macros. GUI thread only.
class TJSONWrapper
{
public:
    korvel::TKVJSONDocument &Document() { return *FDocument; }
    const korvel::TKVJSONDocument &Document() const { return *FDocument; }
    void Replace(std::unique_ptr<korvel::TKVJSONDocument> document);

private:
    std::unique_ptr<korvel::TKVJSONDocument> FDocument = std::make_unique<korvel::TKVJSONDocument>();
};

/// What every document object works on: the two documents and the worker that loads and saves.
struct TSharedDocuments
{
    explicit TSharedDocuments(TSystemServicesPtr system) : System(std::move(system)) {}
    TXmlWrapper Xml;
    TJSONWrapper JSON;
    TSystemServicesPtr System;

    /// Parses on the worker with `load` (e.g. LoadFromFile) into a new document and swaps it in
    /// when that succeeded; false, the shared document unchanged, on any failure.
    bool LoadXml(const std::function<bool(korvel::TKVXmlDocument &)> &load);
    bool LoadJSON(const std::function<bool(korvel::TKVJSONDocument &)> &load);
    /// Writes a copy of the shared document on the worker; false when that failed.
    bool SaveXml(const QString &fileName);
    bool SaveJSON(const QString &fileName);
};

using TSharedDocumentsPtr = std::shared_ptr<TSharedDocuments>;

/// A facade of the shared XML document.
class TZVXmlDocument : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVXmlDocument)
    explicit TZVXmlDocument(TSharedDocumentsPtr documents) : FDocuments(std::move(documents)) {}
    TSharedDocuments &Documents() const { return *FDocuments; }

private:
    TSharedDocumentsPtr FDocuments;
};

/// A facade of the shared JSON document.
class TZVJSONDocument : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVJSONDocument)
    explicit TZVJSONDocument(TSharedDocumentsPtr documents) : FDocuments(std::move(documents)) {}
    TSharedDocuments &Documents() const { return *FDocuments; }

private:
    TSharedDocumentsPtr FDocuments;
};

/// Registers both classes with their constructors and members; macro-made objects work on
/// `documents` too.
void RegisterDocumentClasses(zvengine::THost &host, const TSharedDocumentsPtr &documents);

} // namespace ziven
