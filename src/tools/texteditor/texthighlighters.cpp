/*
 * Maps file names to the text editor's highlighters through one constant table, kept in the order
 * of TTextHighlighter, and builds the file dialogs' filter text from the same rows. Each row's
 * filter string is split at its '|', and Masks() returns the part after it. The extension lookups,
 * SupportedExtensions() and DialogFilter() all read their masks through Masks(), so editing a
 * row's masks changes matching, the supported list and the dialog together.
 */
#include "texthighlighters.h"

#include <QFileInfo>

#include <array>

namespace ziven {

namespace {

using H = TTextHighlighter;

// The filter texts are the program's own, blanks and spelling included: stored dialogs and
// users know them so.
constexpr std::array<THighlighterInfo, TTextHighlighters::Count> Table{{
    {H::Text, "Text", "Textdateien  (*.txt;*.ini;*.cfg;*.csv)|*.txt;*.ini;*.cfg;*.csv", "Text"},
    {H::JavaScript, "JavaScript", "JavasSript Dateien (*.js)|*.js", "JavaScript"},
    {H::Html, "HTML", "HTML Dokumente (*.htm;*.html)|*.htm;*.html", "HTML"},
    {H::Css, "CSS", "Cascading Stylesheets (*.css)|*.css", "CSS"},
    {H::Json, "JSON", "JSON Dateien (*.json)|*.json", "JSON"},
    {H::Xml, "XML", "XML Dateien (*.xml;*.xsd;*.xsl;*.xslt;*.dtd)|*.xml;*.xsd;*.xsl;*.xslt;*.dtd", "XML"},
    {H::Sql, "SQL", "SQL Dateien (*.sql)|*.sql", "SQL"},
    {H::Php, "PHP", "PHP Dateien (*.php;*.php3;*.phtml;*.inc)|*.php;*.php3;*.phtml;*.inc", "PHP"},
    {H::Java, "Java", "Java Dateien (*.java)|*.java", "Java"},
    {H::Cpp, "C/C++",
     "C/C++ Dateien (*.c;*.cpp;*.cc;*.h;*.hpp;*.hh;*.cxx;*.hxx;*.cu)|*.c;*.cpp;*.cc;*.h;*.hpp;*.hh;*.cxx;*.hxx;*.cu",
     "CPP"},
    {H::ObjectPascal, "Object Pascal", "Pascal Dateien (*.pas;*.pp;*.dpr;*.dpk;*.inc)|*.pas;*.pp;*.dpr;*.dpk;*.inc",
     "Pascal"},
    {H::VisualBasic, "Visual Basic", "Visual Basic Dateien (*.bas)|*.bas", "VB"},
    {H::TclTk, "Tcl/Tk", "Tcl/Tk Dateien (*.tcl)|*.tcl", "Tcl"},
    {H::Python, "Python", "Python Dateien (*.py)|*.py", "Python"},
    {H::Perl, "Perl", "Perl Dateien (*.pl;*.pm;*.cgi)|*.pl;*.pm;*.cgi", "Perl"},
    {H::Ruby, "Ruby", "Ruby Dateien (*.rb;*.rbw)|*.rb;*.rbw", "Ruby"},
    {H::Batch, "MS-DOS Batch", "MS-DOS Batch Dateien (*.bat;*.cmd)|*.bat;*.cmd", "Batch"},
    {H::Assembly, "x86 Assembly", "x86 Assembly Dateien (*.asm)|*.asm", "ASM"},
    {H::DelphiForm, "Delphi Formulare", "Delphi Formulare (*.dfm;*.xfm)|*.dfm;*.xfm", "DFM"},
    {H::InnoSetup, "Inno Setup Script", "Inno Setup Skripte (*.iss;*.isd)|*.iss;*.isd", "Inno"},
}};

// Walks the table in order and returns the first row whose mask list holds part as a
// case-sensitive substring, so earlier rows win. For example, ".inc" occurs in both the PHP and
// the Object Pascal masks and yields Php.
TTextHighlighter FirstWhoseMasksContain(const QString &part)
{
    for (const THighlighterInfo &info : Table) {
        if (TTextHighlighters::Masks(info.Kind).contains(part, Qt::CaseSensitive))
            return info.Kind;
    }
    return H::Text;
}

} // namespace

QString FileExtension(const QString &fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    // lastIndexOf runs on the bare name, so "a.tar.gz" gives ".gz" and a dot in a folder name is
    // never taken. ".profile" gives the whole name, since its dot sits at index 0.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot);
}

const THighlighterInfo &TTextHighlighters::Info(TTextHighlighter kind)
{
    return Table.at(size_t(kind));
}

const THighlighterInfo &TTextHighlighters::Info(int index)
{
    // std::array::at throws std::out_of_range for an index below 0 or at or beyond Count instead
    // of reading outside the table; the same holds for the kind overload above.
    return Table.at(size_t(index));
}

QString TTextHighlighters::Masks(TTextHighlighter kind)
{
    const QString filter = QString::fromUtf8(Info(kind).Filter);
    // With no '|', indexOf gives -1 and mid(0) returns the whole filter. For the rows here the
    // part after the bar comes back, e.g. "*.js" for JavaScript.
    return filter.mid(filter.indexOf(QLatin1Char('|')) + 1);
}

TTextHighlighter TTextHighlighters::ForLoadedFile(const QString &fileName)
{
    const QString ext = FileExtension(fileName);
    // The extension is searched with its dot and in exact case, so "page.JS" falls back to Text.
    return ext.isEmpty() ? H::Text : FirstWhoseMasksContain(ext);
}

TTextHighlighter TTextHighlighters::ForSavedFile(const QString &fileName)
{
    const QString ext = FileExtension(fileName);
    // Prepending '*' ties the search to the start of a mask: "run.py" searches for "*.py" and
    // finds Python.
    return ext.isEmpty() ? H::Text : FirstWhoseMasksContain(QLatin1Char('*') + ext);
}

QStringList TTextHighlighters::SupportedExtensions()
{
    QStringList extensions;
    for (const THighlighterInfo &info : Table) {
        // Each mask loses its leading '*' to match FileExtension()'s ".ext" form. A ".*" mask
        // would be dropped, and an extension listed in two rows (".inc") appears twice.
        for (QString mask : Masks(info.Kind).split(QLatin1Char(';'))) {
            if (mask.startsWith(QLatin1Char('*')))
                mask.remove(0, 1);
            if (mask != QLatin1String(".*"))
                extensions << mask;
        }
    }
    return extensions;
}

bool TTextHighlighters::IsSupportedFile(const QString &fileName)
{
    const QString ext = FileExtension(fileName);
    // Unlike the highlighter lookups, this compares whole extensions and ignores case, so "A.JS"
    // counts as supported while ForLoadedFile gives it Text.
    return !ext.isEmpty() && SupportedExtensions().contains(ext, Qt::CaseInsensitive);
}

QString TTextHighlighters::DialogFilter()
{
    QStringList masks;
    QStringList filters;
    for (const THighlighterInfo &info : Table) {
        masks << Masks(info.Kind);
        filters << QString::fromUtf8(info.Filter);
    }
    // Produces pipe-separated description/mask pairs: one entry with every row's masks joined by
    // ';', then each row's own filter, then "*.*". For example: "Alle unterstützten
    // Dateien|*.txt;…;*.isd|Textdateien  (…)|…|Alle Dateien (*.*)|*.*".
    return QStringLiteral("Alle unterstützten Dateien|%1|%2").arg(masks.join(QLatin1Char(';')), filters.join(QLatin1Char('|')))
           + QStringLiteral("|Alle Dateien (*.*)|*.*");
}

} // namespace ziven
