/*
 * Builds the QScintilla lexer for each highlighter kind and gives every lexer the same colour
 * scheme. Most kinds use QScintilla's own lexer classes. Visual Basic, x86 assembly and Inno Setup
 * use TBuiltinLexer, which names a lexer built into Scintilla and supplies its style names and
 * keyword lists. Delphi forms use TDelphiFormLexer, which styles text itself. ApplyColours then
 * looks up each style by its description, so the style names given here decide the colours.
 */
#include "texteditorlexers.h"

#include <Qsci/qscilexerbatch.h>
#include <Qsci/qscilexercpp.h>
#include <Qsci/qscilexercss.h>
#include <Qsci/qscilexercustom.h>
#include <Qsci/qscilexerhtml.h>
#include <Qsci/qscilexerjava.h>
#include <Qsci/qscilexerjavascript.h>
#include <Qsci/qscilexerjson.h>
#include <Qsci/qscilexerpascal.h>
#include <Qsci/qscilexerperl.h>
#include <Qsci/qscilexerpython.h>
#include <Qsci/qscilexerruby.h>
#include <Qsci/qscilexersql.h>
#include <Qsci/qscilexertcl.h>
#include <Qsci/qscilexerxml.h>
#include <Qsci/qsciscintilla.h>

#include <QFontDatabase>

#include <cctype>
#include <cstring>

#include <vector>

namespace ziven {

namespace {

// Pairs a Scintilla style number with its description; ApplyColours finds a style's colour by
// matching words in that description.
struct TStyleName
{
    int Style;
    const char *Name;
};

// A lexer that Scintilla has built in but QScintilla wraps in no class: the name selects it
// (SCI_SETLEXERLANGUAGE), the keyword lists are ours.
class TBuiltinLexer : public QsciLexer
{
public:
    // The language is the display name; lexerName selects Scintilla's lexer. Styles without an
    // entry have no description, so ApplyColours skips them.
    TBuiltinLexer(const char *language, const char *lexerName, std::vector<TStyleName> styles,
                  std::vector<const char *> keywords, QObject *parent)
        : QsciLexer(parent), FLanguage(language), FLexerName(lexerName), FStyles(std::move(styles)),
          FKeywords(std::move(keywords))
    {
    }

    const char *language() const override { return FLanguage; }
    const char *lexer() const override { return FLexerName; }
    QString description(int style) const override
    {
        for (const TStyleName &s : FStyles)
            if (s.Style == style)
                return QString::fromLatin1(s.Name);
        return {};
    }
    // Set 1 is FKeywords[0]. A set past the end of the list gives nullptr, which means no keywords
    // for that set.
    const char *keywords(int set) const override
    {
        // QScintilla numbers the keyword sets from 1.
        return set >= 1 && size_t(set) <= FKeywords.size() ? FKeywords[size_t(set - 1)] : nullptr;
    }
    // Keywords match in any case, which is why the lists are all lower case.
    bool caseSensitive() const override { return false; }

private:
    const char *FLanguage;
    const char *FLexerName;
    std::vector<TStyleName> FStyles;
    std::vector<const char *> FKeywords;
};

// Style 14 has no entry, so it has no description and keeps its default look.
QsciLexer *VisualBasicLexer(QObject *parent)
{
    return new TBuiltinLexer(
        "Visual Basic", "vb",
        {{0, "Default"}, {1, "Comment"}, {2, "Number"}, {3, "Keyword"}, {4, "String"}, {5, "Preprocessor"},
         {6, "Operator"}, {7, "Identifier"}, {8, "Date"}, {9, "Unclosed string"}, {10, "Keyword 2"},
         {11, "Keyword 3"}, {12, "Keyword 4"}, {13, "Constant"}, {15, "Label"}, {16, "Error"}},
        {"addhandler addressof alias and andalso as boolean byref byte byval call case catch cbool cbyte cchar "
         "cdate cdbl cdec char cint class clng cobj const continue csbyte cshort csng cstr ctype cuint culng "
         "cushort date decimal declare default delegate dim directcast do double each else elseif end endif enum "
         "erase error event exit false finally for friend function get gettype global gosub goto handles if "
         "implements imports in inherits integer interface is isnot let lib like long loop me mod module "
         "mustinherit mustoverride mybase myclass namespace narrowing new next not nothing notinheritable "
         "notoverridable object of on operator option optional or orelse overloads overridable overrides "
         "paramarray partial private property protected public raiseevent readonly redim rem removehandler "
         "resume return sbyte select set shadows shared short single static step stop string structure sub "
         "synclock then throw to true try trycast typeof uinteger ulong ushort using variant wend when while "
         "widening with withevents writeonly xor"},
        parent);
}

QsciLexer *AssemblyLexer(QObject *parent)
{
    // Six keyword sets are given; the last two are empty strings, so sets 5 and 6 exist but match
    // nothing.
    return new TBuiltinLexer(
        "x86 Assembly", "asm",
        {{0, "Default"}, {1, "Comment"}, {2, "Number"}, {3, "String"}, {4, "Operator"}, {5, "Identifier"},
         {6, "CPU instruction keyword"}, {7, "FPU instruction keyword"}, {8, "Register"}, {9, "Directive keyword"},
         {10, "Directive operand"}, {11, "Comment block"}, {12, "Character string"}, {13, "Unclosed string"},
         {14, "Extended instruction keyword"}, {15, "Comment directive"}},
        {"aaa aad aam aas adc add and call cbw cdq clc cld cli cmc cmp cmpsb cmpsd cmpsw cwd cwde daa das dec div "
         "enter hlt idiv imul in inc int into iret ja jae jb jbe jc jcxz je jecxz jg jge jl jle jmp jna jnae jnb "
         "jnbe jnc jne jng jnge jnl jnle jno jnp jns jnz jo jp jpe jpo js jz lahf lds lea leave les lodsb lodsd "
         "lodsw loop loope loopne loopnz loopz mov movsb movsd movsw movsx movzx mul neg nop not or out pop popa "
         "popad popf popfd push pusha pushad pushf pushfd rcl rcr rep repe repne repnz repz ret retf retn rol ror "
         "sahf sal sar sbb scasb scasd scasw shl shr stc std sti stosb stosd stosw sub test xchg xlat xor",
         "f2xm1 fabs fadd faddp fchs fcom fcomp fcompp fcos fdiv fdivp fdivr fdivrp fild fist fistp fld fld1 fldz "
         "fmul fmulp fsin fsqrt fst fstp fsub fsubp fsubr fsubrp ftst fxch",
         "ah al ax bh bl bp bx ch cl cs cx dh di dl ds dx eax ebp ebx ecx edi edx es esi esp fs gs si sp ss st",
         ".code .data .model .stack align assume byte db dd dq dt dw dword end endp ends equ extrn far include "
         "label local macro near offset org proc ptr public qword segment struc word",
         "", ""},
        parent);
}

QsciLexer *InnoSetupLexer(QObject *parent)
{
    // The keyword sets, in order: sections, setup directives, parameter names, preprocessor words,
    // Pascal words, and one empty set.
    return new TBuiltinLexer(
        "Inno Setup Script", "inno",
        {{0, "Default"}, {1, "Comment"}, {2, "Keyword"}, {3, "Parameter"}, {4, "Section"}, {5, "Preprocessor"},
         {6, "Inline expansion"}, {7, "Pascal comment"}, {8, "Pascal keyword"}, {9, "User keyword"},
         {10, "Double-quoted string"}, {11, "Single-quoted string"}, {12, "Identifier"}},
        {"code components custommessages dirs files icons ini installdelete langoptions languages messages "
         "registry run setup tasks types uninstalldelete uninstallrun",
         "allowcancelduringinstall allownoicons allowrootdirectory appcopyright appid appname apppublisher "
         "appversion compression defaultdirname defaultgroupname disableprogramgroupage licensefile outputbasefilename "
         "outputdir privilegesrequired setupiconfile solidcompression uninstalldisplayicon wizardstyle",
         "afterinstall attribs beforeinstall check components description destdir destname excludes filename "
         "flags iconfilename languages name parameters permissions root source statusmsg subkey tasks type "
         "valuedata valuename valuetype workingdir",
         "#define #elif #else #endif #error #if #ifdef #ifndef #include #insert #pragma #sub #endsub",
         "and begin case const div do downto else end except finally for function if in mod not of or procedure "
         "repeat result then to try type until uses var while with xor",
         ""},
        parent);
}

// Delphi forms: "object Name: TClass" blocks with "Property = value" lines.
class TDelphiFormLexer : public QsciLexerCustom
{
public:
    // Style numbers that styleText passes to setStyling; description gives each one the name
    // ApplyColours looks for.
    enum { stDefault, stKeyword, stString, stNumber, stIdentifier, stOperator };

    explicit TDelphiFormLexer(QObject *parent) : QsciLexerCustom(parent) {}

    const char *language() const override { return "Delphi Formulare"; }
    QString description(int style) const override
    {
        switch (style) {
        case stDefault:
            return QStringLiteral("Default");
        case stKeyword:
            return QStringLiteral("Keyword");
        case stString:
            return QStringLiteral("String");
        case stNumber:
            return QStringLiteral("Number");
        case stIdentifier:
            return QStringLiteral("Identifier");
        case stOperator:
            return QStringLiteral("Operator");
        default:
            return {};
        }
    }
    QFont defaultFont(int) const override { return QFontDatabase::systemFont(QFontDatabase::FixedFont); }

    // start and end are byte positions in the document. The text is scanned once from the left:
    // each branch reads one token and styles it, and every branch moves at least one byte forward,
    // so the loop ends.
    void styleText(int start, int end) override
    {
        if (!editor() || end <= start)
            return;
        // SCI_GETTEXTRANGE wants one more byte for its terminating NUL.
        QByteArray buffer(end - start + 1, '\0');
        // The layout matches Scintilla's text range structure: first and last position, then the
        // buffer that receives the text.
        struct
        {
            long cpMin;
            long cpMax;
            char *lpstrText;
        } range{start, end, buffer.data()};
        editor()->SendScintilla(QsciScintillaBase::SCI_GETTEXTRANGE, 0UL, &range);
        // Drops the terminating NUL so that only the requested bytes are scanned.
        const QByteArray text = buffer.left(end - start);
        // setStyling lengths follow on from this position in order, so the runs must add up to end
        // - start.
        startStyling(start);
        int i = 0;
        const int n = int(text.size());
        const auto run = [this](int length, int style) { setStyling(length, style); };
        while (i < n) {
            const char c = text[i];
            int j = i + 1;
            if (c == '\'') {
                while (j < n && text[j] != '\'' && text[j] != '\n' && text[j] != '\r')
                    ++j;
                // A quote closes the string only on the same line; an unclosed string stops before
                // the line break. "'Hi'" gives one run of 4.
                if (j < n && text[j] == '\'')
                    ++j;
                run(j - i, stString);
            } else if ((c >= '0' && c <= '9') || (c == '-' && j < n && text[j] >= '0' && text[j] <= '9')) {
                // A minus counts only when a digit follows, as in "-5". Letters and dots continue
                // the number, so "1.5e3" and "$0F" stay one run.
                while (j < n && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '.'))
                    ++j;
                run(j - i, stNumber);
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                // Dots are part of the word, so "Font.Name" is a single identifier. The keyword
                // check ignores case, so "Object" is styled as a keyword.
                while (j < n && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_' || text[j] == '.'))
                    ++j;
                const QByteArray word = text.mid(i, j - i).toLower();
                static const QByteArrayList keywords{"object", "inherited", "inline", "end", "item", "true", "false"};
                run(j - i, keywords.contains(word) ? stKeyword : stIdentifier);
            } else if (std::strchr("=:<>()[]{}+,", c) && c != '\0') {
                // std::strchr also finds the string's terminating NUL, so a NUL byte would match
                // without the extra test.
                run(1, stOperator);
            } else {
                // Everything else runs up to the next character that could start another token.
                // For "Caption = 1" this gives Caption (identifier), " " (default), "="
                // (operator), " " (default), "1" (number).
                while (j < n && !std::strchr("'=:<>()[]{}+,_-", text[j]) && !std::isalnum(static_cast<unsigned char>(text[j])))
                    ++j;
                run(j - i, stDefault);
            }
            i = j;
        }
    }
};

// The editor's colours on the styles of a lexer, found by what they are (their descriptions).
void ApplyColours(QsciLexer *lexer)
{
    // Keeps each coloured style on the lexer's default background, so only the text colour
    // changes.
    const QColor paper = lexer->defaultPaper();
    // Style numbers 0 to 127 are tried; those without a description are left as they are.
    for (int style = 0; style < 128; ++style) {
        const QString name = lexer->description(style).toLower();
        if (name.isEmpty())
            continue;
        QFont font = lexer->font(style);
        QColor color;
        // The order of the tests matters: "Comment directive" turns green because comment is
        // tested before keyword, "Directive keyword" turns blue and bold, and "Unclosed string"
        // turns red.
        if (name.contains(QLatin1String("comment"))) {
            color = QColor(0, 128, 0);
        } else if (name.contains(QLatin1String("keyword"))) {
            color = Qt::blue;
            font.setBold(true);
        } else if (name.contains(QLatin1String("string"))) {
            color = Qt::red;
        } else if (name.contains(QLatin1String("identifier"))) {
            color = Qt::black;
        } else if (name.contains(QLatin1String("operator"))) {
            // Operators only become bold. Without a colour, their colour and background stay as
            // the lexer set them.
            font.setBold(true);
        }
        if (color.isValid()) {
            lexer->setColor(color, style);
            lexer->setPaper(paper, style);
        }
        // Every described style gets its font written back, changed or not.
        lexer->setFont(font, style);
    }
}

} // namespace

QsciLexer *CreateHighlighterLexer(TTextHighlighter kind, QObject *parent)
{
    QsciLexer *lexer = nullptr;
    switch (kind) {
    // Returns before ApplyColours, which needs a lexer.
    case TTextHighlighter::Text:
        return nullptr;
    case TTextHighlighter::JavaScript:
        lexer = new QsciLexerJavaScript(parent);
        break;
    // PHP shares the HTML lexer.
    case TTextHighlighter::Html:
    case TTextHighlighter::Php:
        lexer = new QsciLexerHTML(parent);
        break;
    case TTextHighlighter::Css:
        lexer = new QsciLexerCSS(parent);
        break;
    case TTextHighlighter::Json:
        lexer = new QsciLexerJSON(parent);
        break;
    case TTextHighlighter::Xml:
        lexer = new QsciLexerXML(parent);
        break;
    case TTextHighlighter::Sql:
        lexer = new QsciLexerSQL(parent);
        break;
    case TTextHighlighter::Java:
        lexer = new QsciLexerJava(parent);
        break;
    case TTextHighlighter::Cpp:
        lexer = new QsciLexerCPP(parent);
        break;
    case TTextHighlighter::ObjectPascal:
        lexer = new QsciLexerPascal(parent);
        break;
    case TTextHighlighter::VisualBasic:
        lexer = VisualBasicLexer(parent);
        break;
    case TTextHighlighter::TclTk:
        lexer = new QsciLexerTCL(parent);
        break;
    case TTextHighlighter::Python:
        lexer = new QsciLexerPython(parent);
        break;
    case TTextHighlighter::Perl:
        lexer = new QsciLexerPerl(parent);
        break;
    case TTextHighlighter::Ruby:
        lexer = new QsciLexerRuby(parent);
        break;
    case TTextHighlighter::Batch:
        lexer = new QsciLexerBatch(parent);
        break;
    case TTextHighlighter::Assembly:
        lexer = AssemblyLexer(parent);
        break;
    case TTextHighlighter::DelphiForm:
        lexer = new TDelphiFormLexer(parent);
        break;
    case TTextHighlighter::InnoSetup:
        lexer = InnoSetupLexer(parent);
        break;
    }
    ApplyColours(lexer);
    return lexer;
}

} // namespace ziven
