#pragma once

#include <QString>
#include <QStringList>

namespace ziven {

/// The text editor's highlighters in the order that decides which one a file gets.
enum class TTextHighlighter : int {
    Text,
    JavaScript,
    Html,
    Css,
    Json,
    Xml,
    Sql,
    Php,
    Java,
    Cpp,
    ObjectPascal,
    VisualBasic,
    TclTk,
    Python,
    Perl,
    Ruby,
    Batch,
    Assembly,
    DelphiForm,
    InnoSetup,
};

struct THighlighterInfo
{
    TTextHighlighter Kind;
    const char *Caption;    ///< menu caption and status text
    const char *Filter;     ///< "description|masks" of the file dialogs
    const char *ExportName; ///< "HTML", "XML", "JSON" decide preview and re-formatting
};

/// The highlighters, in table order.
class TTextHighlighters
{
public:
    static constexpr int Count = 20;
    static const THighlighterInfo &Info(TTextHighlighter kind);
    static const THighlighterInfo &Info(int index);

    /// The masks of a filter ("*.txt;*.ini").
    static QString Masks(TTextHighlighter kind);
    /// The highlighter of a loaded file: the first whose masks contain the extension (with its
    /// dot) as a substring, in exact case; "Text" when none does or the name has no extension.
    static TTextHighlighter ForLoadedFile(const QString &fileName);
    /// The highlighter of a file saved under a new name: the first whose masks contain "*"
    /// followed by the extension; "Text" when none does.
    static TTextHighlighter ForSavedFile(const QString &fileName);

    /// Every extension of every filter (".txt", ".ini", ...), in table order.
    static QStringList SupportedExtensions();
    /// True when the file's extension is one of SupportedExtensions(), ignoring case.
    static bool IsSupportedFile(const QString &fileName);

    /// The dialogs' filter text: all supported files, each highlighter's filter, all files.
    static QString DialogFilter();
};

/// ".ext" of a file name (the part after the last dot of the name without its folder), or
/// empty.
QString FileExtension(const QString &fileName);

} // namespace ziven
