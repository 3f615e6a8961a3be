/*
 * Holds the tables of script class names with their bases and of type declarations, and declares
 * them on a host in one pass. DeclareScriptTypes adds the formula-storage constant, then each
 * type, then each class, all in table order. The classes are declared without members: each area's
 * registration later looks them up through ScriptClass, which throws when a name was never
 * declared.
 */
#include "script/host/scripttypes.h"

#include "script/engine/hostapi.h"
#include "script/engine/types.h"

#include <stdexcept>

namespace ziven {

namespace {

struct TClassFrame
{
    // Script name of the class.
    const char *Name;
    // The script class it is declared under; it must already be known to the host when its row is
    // reached.
    const char *Base;
};

// Bases come before the classes that derive from them; TZVTrayIcon is the one program class
// whose base is another program class.
constexpr TClassFrame ClassFrames[] = {
    {"TZVDialog", "TPersistent"},       {"TZVString", "TCollectionItem"},
    {"TZVStrings", "TCollection"},      {"TZVXmlDocument", "TPersistent"},
    {"TZVJSONDocument", "TPersistent"}, {"TZVMath", "TPersistent"},
    {"TZVFolders", "TPersistent"},      {"TZVFTP", "TPersistent"},
    {"TZVTCP", "TPersistent"},          {"TZVHTTP", "TPersistent"},
    {"TZVREST", "TPersistent"},         {"TZVNetwork", "TPersistent"},
    {"TZVPath", "TPersistent"},         {"TZVFiles", "TPersistent"},
    {"TZVSystem", "TPersistent"},       {"TZVToDoItem", "TCollectionItem"},
    {"TZVToDoItems", "TCollection"},    {"TZVParamSet", "TStringList"},
    {"TZVStorage", "TCollectionItem"},  {"TZVStorages", "TCollection"},
    {"TZVICOFormat", "TCollectionItem"}, {"TZVICOFormats", "TCollection"},
    {"TZVImage", "TPersistent"},        {"TZVBrowser", "TPersistent"},
    {"TZVColorPicker", "TPersistent"},  {"TZVSmartPad", "TPersistent"},
    {"TZVTextEditor", "TPersistent"},   {"TZVImageEditor", "TPersistent"},
    {"TZVToDoList", "TPersistent"},     {"TZVParams", "TPersistent"},
    {"TZVCommandLine", "TPersistent"},  {"TZVTrayIcon", "TZVCommandLine"},
    {"TZVSettings", "TPersistent"},     {"TZVApp", "TPersistent"},
    {"TZVSynEditHelper", "TComponent"},
    // The image frame a TZVImage works on, as its Instance property hands it out.
    {"TScriptImage", "TObject"},
};

struct TTypeFrame
{
    const char *Name;
    // Declaration text: a type name for an alias, such as "Double", or a parenthesised list for an
    // enumeration, whose ordinals follow list position (Default is 0 and SelectParams is 3).
    const char *Text;
};

constexpr TTypeFrame TypeFrames[] = {
    {"TDateTime", "Double"},
    {"TColor", "Integer"},
    {"TZVCommandLineAction", "(Default, StayOnTop, SelectAll, SelectParams)"},
    {"TZVToDoPriority", "(LowPriority, NormalPriority, HighPriority)"},
    {"TZVToDoStatus", "(Transient, Persistent)"},
    {"TZVContentType", "(ctPlain, ctJSON, ctXML, ctURLEncoded)"},
    {"TZVResampleFilter",
     "(rfNone, rfDefault, rfLanczos3, rfNearest, rfLinear, rfFastLinear, rfBilinear, rfBicubic)"},
    {"TZVCropAnchor", "(caCenter, caTop, caBottom, caLeft, caRight)"},
    {"TZVImageFormat",
     "(ifDefault, ifJPG, ifJPG2000, ifPNG, ifICO, ifBMP, ifPS, ifPSD, ifGIF, ifTIFF, ifTGA, ifPDF, "
     "ifPCX)"},
    {"TZVWindowEnumTyp", "(wetTitle, wetClass)"},
};

} // namespace

void DeclareScriptTypes(zvengine::THost &host)
{
    host.AddConstant(QStringLiteral("ZVC_STORAGE_FORMULAS"), QString::fromLatin1(ZVC_STORAGE_FORMULAS));
    // Types go in before the classes, in table order.
    for (const TTypeFrame &t : TypeFrames)
        host.AddType(QString::fromLatin1(t.Name), QString::fromLatin1(t.Text));
    // Walks ClassFrames strictly in array order, so the base-first order the table keeps reaches
    // AddClass unchanged.
    for (const TClassFrame &c : ClassFrames)
        host.AddClass(QString::fromLatin1(c.Name), QString::fromLatin1(c.Base));
}

zvengine::TClassDef *ScriptClass(const zvengine::THost &host, const QString &name)
{
    if (zvengine::TClassDef *c = host.Class(name))
        return c;
    // The message names the missing class, for example "script class not declared: TZVFoo".
    throw std::logic_error("script class not declared: " + name.toStdString());
}

} // namespace ziven
