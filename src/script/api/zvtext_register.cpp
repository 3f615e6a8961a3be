// The script bindings of TZVString, TZVStrings and TZVParamSet. The transformations are listed
// once and bound twice: on a string object, and on a list for every item.
#include "zvtext.h"

#include "globalfunctions_p.h"

#include <app/backgroundprocess.h>
#include <korvel/kvexception.h>
#include <korvel/kvformat.h>
#include <korvel/kviohttp.h>
#include <korvel/kvstring.h>
#include <korvel/kvstrings.h>
#include <korvel/observer.h>
#include <korvel/textencoding.h>
#include <korvel/xmldocument.h>

#include <script/engine/hostapi.h>
#include <script/host/scripttypes.h>

#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <cstdint>

namespace ziven {

namespace {

using C = zvengine::TCallContext;
using zvengine::TClassDef;
using korvel::TKVStrings;
using TSvc = std::shared_ptr<const TTextServices>;

constexpr qint64 KMaxFileBytes = KMaxTextFileBytes;

// Returns the object a script call was made on, viewed as T; the string and parameter-set bindings
// use it to reach their own TZVString or TZVParamSet.
template <class T>
T &SelfOf(C &c)
{
    return ScriptSelf<T>(c);
}

// The list counterpart of SelfOf, used by every TZVStrings binding to reach the list the call was
// made on.
TZVStrings &ListOf(C &c)
{
    return ScriptSelf<TZVStrings>(c);
}

// An observer, when set, takes precedence over the plain DebugOutput callback and receives the
// text's address packed into an integer. In ToDebugWindowEx that text is a temporary, so an
// observer may use the pointer only during Notify. With neither service set, the text goes
// nowhere.
void DebugText(const TTextServices &svc, const QString &text)
{
    if (svc.ObServer)
        svc.ObServer->Notify(korvel::otScript, korvel::osDebugOutput, reinterpret_cast<std::intptr_t>(&text));
    else if (svc.DebugOutput)
        svc.DebugOutput(text);
}

// Slow work on a worker while events keep flowing; false when it failed or ran past the limit.
// The task writes only into state it shares, so a late result is simply dropped.
bool RunInWorker(const std::function<void()> &proc, int timeoutMs)
{
    // Prefers the runner already active on this thread, so nested work joins it.
    if (TBackgroundRunner *runner = TBackgroundRunner::Current())
        return runner->CreateBackgroundProcess(proc, timeoutMs);
    // Without an active runner, a runner is made just for this one call and goes away when it
    // returns.
    TBackgroundRunner local;
    return local.CreateBackgroundProcess(proc, timeoutMs);
}

// A failed or timed-out download returns an empty string, the same as an empty page, so scripts
// cannot tell the two apart.
QString DownloadText(const QString &url, int timeoutMs)
{
    // The result lives in a shared pointer that the worker lambda also holds, so the worker can
    // still write to it after this function has returned on a timeout.
    auto body = std::make_shared<QString>();
    const bool ok = RunInWorker([body, url] { *body = korvel::TKVIOUtils::HTTP::HttpGetText(url); }, timeoutMs);
    return ok ? *body : QString();
}

// Loads the document and collects every XPath hit as text, in the order Search yields them. A
// document that fails to load gives an empty list, and so does a worker failure.
QStringList XmlValues(const QString &document, const QString &xpath)
{
    auto values = std::make_shared<QStringList>();
    // Passes 0 as the time limit instead of the services' URL timeout used by DownloadText.
    const bool ok = RunInWorker(
        [values, document, xpath] {
            korvel::TKVXmlDocument doc;
            if (!doc.LoadFromString(document))
                return;
            for (const korvel::TKVXmlSearchResult &hit : doc.Search(xpath))
                *values << hit.AsString();
        },
        0);
    return ok ? *values : QStringList();
}

// The path goes through ScriptFilePath first. A file that cannot be opened and one larger than
// KMaxFileBytes both give an empty string, the same as an empty file; the bytes are decoded as
// ANSI.
QString ReadAnsiFile(const QString &fileName)
{
    QFile f(detail::ScriptFilePath(fileName));
    if (!f.open(QIODevice::ReadOnly) || f.size() > KMaxFileBytes)
        return {};
    return korvel::DecodeAnsi(f.readAll());
}

// The network library's URI encoder: path and query each with its own safe characters.
QString EncodeUri(const QString &s)
{
    // Splits at the first '?' only, and everything after it counts as query. Each part is UTF-8
    // percent-encoded, keeping the listed characters. The path keeps '*' but not '?', and the
    // query keeps '?' but not '*'. Example: "a b/c?q=*" becomes "a%20b/c?q=%2A"; with no '?', the
    // whole text follows the path rules.
    const qsizetype q = s.indexOf(u'?');
    QString out = QString::fromLatin1(QUrl::toPercentEncoding(q < 0 ? s : s.left(q), "/:@!$&'()*+,;=~"));
    if (q >= 0)
        out += u'?' + QString::fromLatin1(QUrl::toPercentEncoding(s.mid(q + 1), "/:@!$&'()+,;=?~"));
    return out;
}

// Form encoding with upper-case escapes, as macros compare them.
QString EncodeForm(const QString &s)
{
    // Upper-cases the two characters after each '%', whatever case EncodeHTTP gave them: "%2f"
    // becomes "%2F". The next search starts past the escape. A '%' in either of the last two
    // positions stops the loop, so it is left as it is.
    QString out = TKVStrings::EncodeHTTP(s);
    for (qsizetype i = out.indexOf(u'%'); i >= 0 && i + 2 < out.size(); i = out.indexOf(u'%', i + 3)) {
        out[i + 1] = out[i + 1].toUpper();
        out[i + 2] = out[i + 2].toUpper();
    }
    return out;
}

QString DecodeUtf8Text(const QString &s)
{
    // Undoes EncodeUtf8. Each character is mapped back to its Windows-1252 byte, and the bytes are
    // read as UTF-8, so "Ã©" (bytes C3 A9) becomes "é". Input with a character outside
    // Windows-1252 comes back unchanged, and so do bytes that are not valid UTF-8.
    const auto bytes = korvel::EncodeWindows1252(s);
    if (!bytes || !korvel::IsValidUtf8(*bytes))
        return s; // not a UTF-8 text carried in single bytes: nothing to undo
    return QString::fromUtf8(*bytes);
}

// Splits at the first '=' only, so " a = b=c " gives the name "a". A text without '=' is a name as
// a whole, after trimming.
QString NamePart(const QString &s)
{
    const qsizetype eq = s.indexOf(u'=');
    return (eq < 0 ? s : s.left(eq)).trimmed();
}

// The value is everything after the first '=', trimmed: " a = b=c " gives "b=c". A text without
// '=' has an empty value.
QString ValuePart(const QString &s)
{
    const qsizetype eq = s.indexOf(u'=');
    return eq < 0 ? QString() : s.mid(eq + 1).trimmed();
}

// A linear search that compares trimmed names without regard to case; the first matching item
// wins. An empty name returns empty at once. The value of a match may itself be empty, and HasName
// reads that as "not found".
QString NameValue(const TZVStrings &l, const QString &name)
{
    if (name.isEmpty())
        return {};
    for (int i = 0; i < l.Count(); ++i)
        if (NamePart(l.Item(i).Text).compare(name.trimmed(), Qt::CaseInsensitive) == 0)
            return ValuePart(l.Item(i).Text);
    return {};
}

// Matches trimmed values without regard to case and returns the name of the first match. An empty
// search value matches the first item that has no '=' or an empty value part.
QString ValueName(const TZVStrings &l, const QString &value)
{
    for (int i = 0; i < l.Count(); ++i)
        if (ValuePart(l.Item(i).Text).compare(value.trimmed(), Qt::CaseInsensitive) == 0)
            return NamePart(l.Item(i).Text);
    return {};
}

// A cipher is set up from the services on every call, and a setup failure becomes a script error
// with the library's message. The text that gets transformed is the argument passed in. Callers
// store the result over the object's text, so Encrypt and Decrypt ignore the object's current
// text.
QString Crypt(C &c, const TTextServices &svc, const QString &text, bool encrypt)
{
    TTextCipher cipher;
    QString error;
    if (!InitMacroCipher(svc, cipher, &error))
        c.Raise(error);
    return encrypt ? cipher.Encrypt(text) : cipher.Decrypt(text);
}

// Wraps the text in double quotes. Used by the Quote transform and by ToCommandLineParams.
QString Quoted(const QString &s)
{
    return TKVStrings::SurroundWith(QStringLiteral("\""), s);
}

// A transformation of one text object; those marked PerItem are also list methods.
struct TTransform
{
    // The script method name, the same on the string class and on the list class.
    const char *Name;
    // The parameter list that Decl places inside parentheses. The handler reads these arguments by
    // position through the call context.
    const char *Params; // "" for none
    // When true, the transform is also bound on TZVStrings and applied to each item in turn.
    bool PerItem;
    // Changes the given string in place, reading its arguments from the call context and, for some
    // transforms, the services.
    std::function<void(C &, const TTextServices &, TZVString &)> Apply;
};

using TSet = QString (*)(const QString &);

// Builds a fresh table on each call. RegisterString binds every entry, and RegisterStrings binds
// only the PerItem ones, so each row here defines both methods at once.
std::vector<TTransform> Transforms()
{
    // Adapts a plain text-to-text function, ignoring the call context and the services.
    const auto plain = [](const char *name, bool perItem, TSet f) {
        return TTransform{name, "", perItem, [f](C &, const TTextServices &, TZVString &s) { s.Text = f(s.Text); }};
    };
    // The first script argument is passed as f's first parameter and the object's text as its
    // second, so each helper given here must take its argument before the text.
    const auto withText = [](const char *name, const char *params, bool perItem,
                             QString (*f)(const QString &arg, const QString &s)) {
        return TTransform{name, params, perItem,
                          [f](C &c, const TTextServices &, TZVString &s) { s.Text = f(c.Str(0), s.Text); }};
    };
    return {
        withText("Append", "AText: string", true, [](const QString &a, const QString &s) { return s + a; }),
        withText("Prepend", "AText: string", true, [](const QString &a, const QString &s) { return a + s; }),
        withText("Default", "AText: string", false,
                 [](const QString &a, const QString &s) { return TKVStrings::Default(s, a); }),
        plain("Trim", true, TKVStrings::Trim),
        plain("UpperCase", true, TKVStrings::UpperCase),
        plain("UpperFirst", true, TKVStrings::UpperFirst),
        plain("LowerCase", true, TKVStrings::LowerCase),
        plain("LowerFirst", true, TKVStrings::LowerFirst),
        {"LowerCaseOp", "", true,
         [](C &, const TTextServices &svc, TZVString &s) {
             // Lower-cases only when the LowerCase service exists and returns true; otherwise the
             // text is left unchanged.
             if (svc.LowerCase && svc.LowerCase())
                 s.Text = TKVStrings::LowerCase(s.Text);
         }},
        plain("CamelCase", false, TKVStrings::CamelCase),
        plain("Quote", true, Quoted),
        plain("Unquote", true,
              [](const QString &s) {
                  // Removes at most one quote at the end and one at the start, each on its own.
                  // "\"abc" becomes "abc". A lone "\"" becomes empty, because the chop empties it
                  // before the start is checked.
                  QString t = s;
                  if (t.endsWith(u'"'))
                      t.chop(1);
                  if (t.startsWith(u'"'))
                      t.remove(0, 1);
                  return t;
              }),
        {"Extract", "Expression: string", false,
         [](C &c, const TTextServices &, TZVString &s) {
             // Matching ignores case, and an invalid pattern becomes a script error carrying Qt's
             // message. A match replaces the text with capture group 1, or with empty text when
             // group 1 captured nothing. No match leaves the text unchanged. Example: "id=(\d+)"
             // on "ID=42;" gives "42".
             const QRegularExpression re(c.Str(0), QRegularExpression::CaseInsensitiveOption);
             if (!re.isValid())
                 c.Raise(QStringLiteral("Invalid regular expression \"%1\": %2").arg(c.Str(0), re.errorString()));
             const QRegularExpressionMatch m = re.match(s.Text);
             if (m.hasMatch())
                 s.Text = m.lastCapturedIndex() >= 1 ? m.captured(1) : QString();
         }},
        withText("Before", "Separator: string", false, TKVStrings::Before),
        withText("After", "Separator: string", false, TKVStrings::After),
        {"Between", "Start, Stop: string", false,
         [](C &c, const TTextServices &, TZVString &s) { s.Text = ScriptBetween(s.Text, c.Str(0), c.Str(1), Qt::CaseInsensitive); }},
        withText("SurroundWith", "AText: string", true,
                 [](const QString &a, const QString &s) { return TKVStrings::SurroundWith(a, s); }),
        withText("RelieveOf", "AText: string", true,
                 [](const QString &a, const QString &s) { return TKVStrings::RelieveOf(a, s); }),
        plain("EncodeURL", false, EncodeUri),
        plain("DecodeURL", false, [](const QString &s) { return QUrl::fromPercentEncoding(s.toUtf8()); }),
        plain("EncodeHTTP", false, EncodeForm),
        {"DecodeHTTP", "", false,
         [](C &c, const TTextServices &, TZVString &s) {
             // Exceptions from the library decoder are turned into script errors instead of
             // escaping the binding.
             try {
                 s.Text = TKVStrings::DecodeHTTP(s.Text);
             } catch (const korvel::EKVException &e) {
                 c.Raise(e.Message());
             }
         }},
        plain("EncodeHTML", true, TKVStrings::EncodeHTML),
        plain("DecodeHTML", true, TKVStrings::DecodeHTML),
        plain("EncodeBase64", false, TKVStrings::EncodeBase64),
        plain("DecodeBase64", false, TKVStrings::DecodeBase64),
        plain("EncodeUtf8", true, [](const QString &s) { return korvel::DecodeWindows1252(s.toUtf8()); }),
        plain("DecodeUtf8", true, DecodeUtf8Text),
        {"Replace", "OldPattern, NewPattern: string", true,
         [](C &c, const TTextServices &, TZVString &s) { s.Text = TKVStrings::Replace(s.Text, c.Str(0), c.Str(1)); }},
        {"Replaces", "Patterns: array of string", true,
         [](C &c, const TTextServices &, TZVString &s) {
             // The script array is turned into a string list, and the list form of Replace applies
             // it to the text in one call.
             s.Text = TKVStrings::Replace(s.Text, detail::Strings(c.List(0)));
         }},
        withText("EnsurePrefix", "Prefix: string", true,
                 [](const QString &a, const QString &s) { return TKVStrings::EnsurePrefix(a, s); }),
        withText("EnsureSuffix", "Suffix: string", true,
                 [](const QString &a, const QString &s) { return TKVStrings::EnsureSuffix(a, s); }),
        withText("EnsureNoPrefix", "Prefix: string", true,
                 [](const QString &a, const QString &s) { return TKVStrings::EnsureNoPrefix(a, s); }),
        withText("EnsureNoSuffix", "Suffix: string", true,
                 [](const QString &a, const QString &s) { return TKVStrings::EnsureNoSuffix(a, s); }),
        {"Encrypt", "AText: string", true,
         [](C &c, const TTextServices &svc, TZVString &s) { s.Text = Crypt(c, svc, c.Str(0), true); }},
        {"Decrypt", "AText: string", true,
         [](C &c, const TTextServices &svc, TZVString &s) { s.Text = Crypt(c, svc, c.Str(0), false); }},
    };
}

// Builds a script declaration such as "function Append(AText: string): TZVString". An empty params
// string leaves out the parentheses, and an empty result leaves out the ": type" part, as in
// "function Trim: TZVString".
QString Decl(const char *kind, const char *name, const char *params, const char *result)
{
    QString d = QString::fromLatin1(kind) + QLatin1Char(' ') + QString::fromLatin1(name);
    if (*params)
        d += QLatin1Char('(') + QString::fromLatin1(params) + QLatin1Char(')');
    if (*result)
        d += QStringLiteral(": ") + QString::fromLatin1(result);
    return d;
}

// Binds the transforms first, then the loaders, exporters and queries, then the properties. The
// Collection property of this class is added later by RegisterStrings, once the list class is
// known.
void RegisterString(zvengine::THost &host, const TSvc &shared, TClassDef *cls)
{
    // The inherited constructor would make an object of another layout: this one makes a
    // free-standing string.
    AddScriptConstructor<TZVString>(host, cls);

    // Each transform returns the object itself, so calls chain, as in s.Trim.UpperCase. The
    // closure holds its own copy of the Apply function and of the shared services pointer, so both
    // stay valid as long as the host keeps the handler.
    for (const TTransform &t : Transforms())
        host.AddMethod(cls, Decl("function", t.Name, t.Params, "TZVString"), Guarded([shared, apply = t.Apply](C &c) {
            apply(c, *shared, SelfOf<TZVString>(c));
            c.ReturnSelf();
        }));

    // For methods that change the string and return it for chaining; query is for methods that
    // return their own value and only read the object.
    const auto method = [&host, cls, shared](const char *decl, std::function<void(C &, const TTextServices &, TZVString &)> fn) {
        host.AddMethod(cls, QString::fromLatin1(decl), Guarded([shared, fn = std::move(fn)](C &c) {
            fn(c, *shared, SelfOf<TZVString>(c));
            c.ReturnSelf();
        }));
    };
    const auto query = [&host, cls](const char *decl, std::function<void(C &, const TZVString &)> fn) {
        host.AddMethod(cls, QString::fromLatin1(decl), Guarded([fn = std::move(fn)](C &c) { fn(c, SelfOf<TZVString>(c)); }));
    };

    // Replaces the text outright.
    method("function FromText(AText: string): TZVString", [](C &c, auto &, TZVString &s) { s.Text = c.Str(0); });
    method("function FromTextFmt(AText: string; Params: array of const): TZVString",
           [](C &c, auto &, TZVString &s) { s.Text = korvel::FormatLenient(c.Str(0), c.List(1)); });
    // Splits the first argument at commas and picks a field by zero-based index. FromList('a,b,c',
    // 1) gives 'b'. Index 3, or any negative index, gives empty text.
    method("function FromList(AText: string; Index: Integer): TZVString", [](C &c, auto &, TZVString &s) {
        const QStringList fields = TKVStrings::SplitDelimited(c.Str(0), u',');
        const qint64 i = c.Int(1);
        s.Text = i >= 0 && i < fields.size() ? fields[i] : QString();
    });
    // The number is turned into text through TKVString's own From conversion.
    method("function FromFloat(AValue: Extended): TZVString",
           [](C &c, auto &, TZVString &s) { s.Text = korvel::TKVString().From(c.Float(0)).Text(); });
    method("function FromInteger(AValue: Integer): TZVString",
           [](C &c, auto &, TZVString &s) { s.Text = QString::number(c.Int(0)); });
    // Without a clipboard service, the text becomes empty.
    method("function FromClipboard: TZVString", [](C &, const TTextServices &svc, TZVString &s) {
        s.Text = svc.ClipboardText ? svc.ClipboardText() : QString();
    });
    method("function FromFile(FileName: string): TZVString",
           [](C &c, auto &, TZVString &s) { s.Text = ReadAnsiFile(c.Str(0)); });
    // Both hashes read the file at the path resolved by ScriptFilePath, not the object's text.
    method("function FromFileMD5(FileName: string): TZVString",
           [](C &c, auto &, TZVString &s) { s.Text = FileMd5Hex(detail::ScriptFilePath(c.Str(0))); });
    method("function FromFileSHA2(FileName: string): TZVString",
           [](C &c, auto &, TZVString &s) { s.Text = FileSha256Hex(detail::ScriptFilePath(c.Str(0))); });
    // Uses the configured UrlTimeoutMs; on failure or timeout the text becomes empty, through
    // DownloadText.
    method("function FromUrl(AUrl: string): TZVString",
           [](C &c, const TTextServices &svc, TZVString &s) { s.Text = DownloadText(c.Str(0), svc.UrlTimeoutMs); });
    method("function FromUrlFmt(AUrl: string; Params: array of const): TZVString",
           [](C &c, const TTextServices &svc, TZVString &s) {
               s.Text = DownloadText(korvel::FormatLenient(c.Str(0), c.List(1)), svc.UrlTimeoutMs);
           });
    // Without the FtpGet service, or when it returns no bytes, the text is left as it was. A
    // download is decoded as ANSI and trimmed. Any std::exception clears the text instead of
    // reaching the script.
    method("function FromFTP(RemoteFile: string): TZVString", [](C &c, const TTextServices &svc, TZVString &s) {
        if (!svc.FtpGet)
            return;
        try {
            if (const auto bytes = svc.FtpGet(c.Str(0)))
                s.Text = TKVStrings::Trim(korvel::DecodeAnsi(*bytes));
        } catch (const std::exception &) {
            s.Text.clear();
        }
    });
    // Every XPath hit is kept, joined by CRLF; no hits or a failed load give empty text.
    method("function FromXml(Document, XPath: string): TZVString", [](C &c, auto &, TZVString &s) {
        s.Text = XmlValues(c.Str(0), c.Str(1)).join(QStringLiteral("\r\n"));
    });
    method("function FromCommandLine: TZVString", [](C &, const TTextServices &svc, TZVString &s) {
        s.Text = svc.CommandLineText ? svc.CommandLineText() : QString();
    });
    method("function FromCommandLineParams: TZVString", [](C &, const TTextServices &svc, TZVString &s) {
        s.Text = svc.CommandLineParams ? svc.CommandLineParams() : QString();
    });
    // Returns the text without changing the object.
    query("function ToText: string", [](C &c, const TZVString &s) { c.Return(s.Text); });
    query("function ToFloat: Extended", [](C &c, const TZVString &s) { c.Return(TKVStrings::AsFloat(s.Text, 0)); });
    // The text is parsed as a 64-bit number with 0 as the default, then narrowed to 32 bits. On
    // two's-complement targets, "4294967297" gives 1.
    query("function ToInteger: Integer",
          [](C &c, const TZVString &s) { c.Return(std::int64_t(std::int32_t(TKVStrings::AsInt64(s.Text, 0)))); });
    // Without a clipboard setter, nothing happens, but the object is still returned.
    method("function ToClipboard: TZVString", [](C &, const TTextServices &svc, TZVString &s) {
        if (svc.SetClipboardText)
            svc.SetClipboardText(s.Text);
    });
    // Copies only when the AutoClipboard service exists and returns true.
    method("function ToClipboardOp: TZVString", [](C &, const TTextServices &svc, TZVString &s) {
        if (svc.SetClipboardText && svc.AutoClipboard && svc.AutoClipboard())
            svc.SetClipboardText(s.Text);
    });
    // Writes to the path resolved by ScriptFilePath. Library exceptions become script errors with
    // their message.
    method("function ToFile(FileName: string): TZVString", [](C &c, auto &, TZVString &s) {
        try {
            korvel::TKVString(s.Text).ToFile(detail::ScriptFilePath(c.Str(0)), false, true);
        } catch (const korvel::EKVException &e) {
            c.Raise(e.Message());
        }
    });
    // The text is sent as ANSI bytes. A missing FtpPut service and any std::exception are both
    // ignored, and the call returns the object either way.
    method("function ToFTP(RemoteFile: string): TZVString", [](C &c, const TTextServices &svc, TZVString &s) {
        if (!svc.FtpPut)
            return;
        try {
            svc.FtpPut(c.Str(0), korvel::EncodeAnsi(s.Text));
        } catch (const std::exception &) {
        }
    });
    // The hash is taken over the ANSI bytes of the text, and the hex digest replaces the text
    // itself.
    method("function ToMD5: TZVString", [](C &, auto &, TZVString &s) { s.Text = Md5Hex(korvel::EncodeAnsi(s.Text)); });
    method("function ToSHA2: TZVString",
           [](C &, auto &, TZVString &s) { s.Text = Sha256Hex(korvel::EncodeAnsi(s.Text)); });
    method("function ToCommandLine: TZVString", [](C &, const TTextServices &svc, TZVString &s) {
        if (svc.SetCommandLineText)
            svc.SetCommandLineText(s.Text);
    });
    // The object's own text is quoted and stays quoted afterwards. The current command line is
    // then cut at its first space, and the quoted text is appended. Example: command line "app.exe
    // -x y" and text ab give the text "\"ab\"" and the command line "app.exe \"ab\"". A command
    // line without a space is kept whole.
    method("function ToCommandLineParams: TZVString", [](C &, const TTextServices &svc, TZVString &s) {
        s.Text = Quoted(s.Text);
        const QString input = svc.CommandLineText ? svc.CommandLineText() : QString();
        const qsizetype blank = input.indexOf(u' ');
        if (svc.SetCommandLineText)
            svc.SetCommandLineText((blank < 0 ? input : input.left(blank)) + u' ' + s.Text);
    });
    // Without the SmartPad service, the text goes nowhere.
    method("function ToSmartPad: TZVString", [](C &, const TTextServices &svc, TZVString &s) {
        if (svc.SmartPadInsert)
            svc.SmartPadInsert(s.Text);
    });
    method("function ToToDoList(Priority: TZVToDoPriority): TZVString",
           [](C &c, const TTextServices &svc, TZVString &s) {
               if (svc.ToDoAdd)
                   svc.ToDoAdd(s.Text, int(c.Int(0)));
           });
    method("function ToDebugWindow: TZVString",
           [](C &, const TTextServices &svc, TZVString &s) { DebugText(svc, s.Text); });
    // The prefix and the text are joined with a space and then trimmed, so an empty prefix leaves
    // no leading blank.
    method("function ToDebugWindowEx(Prefix: string): TZVString", [](C &c, const TTextServices &svc, TZVString &s) {
        DebugText(svc, TKVStrings::Trim(c.Str(0) + u' ' + s.Text));
    });
    // Blank text is skipped. The Speak service is used when set, and otherwise the library's own
    // speech is used. Exceptions from either are dropped.
    method("function ToSpeech: TZVString", [](C &, const TTextServices &svc, TZVString &s) {
        const QString text = TKVStrings::Trim(s.Text);
        if (text.isEmpty())
            return;
        try {
            if (svc.Speak)
                svc.Speak(text);
            else
                TKVStrings::ToSpeech(text);
        } catch (const std::exception &) {
        }
    });
    // Uses the strict TryFormat, so a bad format or a mismatched argument becomes a script error.
    // The From...Fmt and Append...Fmt methods use FormatLenient instead.
    method("function Format(AText: string; Params: array of const): TZVString", [](C &c, auto &, TZVString &s) {
        const auto text = korvel::TryFormat(c.Str(0), c.List(1));
        if (!text)
            c.Raise(QStringLiteral("Format '%1' invalid or incompatible with argument").arg(c.Str(0)));
        s.Text = *text;
    });
    // Passes the prefix first and the text second, the same argument order as the transform
    // helpers.
    query("function HasPrefix(Prefix: string): Boolean",
          [](C &c, const TZVString &s) { c.Return(TKVStrings::HasPrefix(c.Str(0), s.Text)); });
    query("function HasSuffix(Suffix: string): Boolean",
          [](C &c, const TZVString &s) { c.Return(TKVStrings::HasSuffix(c.Str(0), s.Text)); });
    query("function Contains(SubStr: string): Boolean",
          [](C &c, const TZVString &s) { c.Return(TKVStrings::Contains(c.Str(0), s.Text)); });
    host.AddProperty(
        cls, QStringLiteral("Text"), QStringLiteral("string"), [](C &c) { c.Return(SelfOf<TZVString>(c).Text); },
        [](C &c) { SelfOf<TZVString>(c).Text = c.Str(0); });

    // What TCollectionItem offers.
    host.AddProperty(
        cls, QStringLiteral("ID"), QStringLiteral("Integer"),
        [](C &c) { c.Return(std::int64_t(SelfOf<TZVString>(c).Id)); }, nullptr);
    // The position in the owning list, or -1 for a free-standing string.
    host.AddProperty(
        cls, QStringLiteral("Index"), QStringLiteral("Integer"),
        [](C &c) {
            const TZVString &s = SelfOf<TZVString>(c);
            c.Return(std::int64_t(s.Owner() ? s.Owner()->IndexOf(&s) : -1));
        },
        nullptr);
}

// Must run after the string class exists, because stringCls gets its Collection property here and
// several list methods return items as stringCls objects.
void RegisterStrings(zvengine::THost &host, const TSvc &shared, TClassDef *cls, TClassDef *stringCls)
{
    // The list's own constructor, plus the shared collection members for its TZVString items.
    AddScriptConstructor<TZVStrings>(host, cls);
    AddCollectionMembers<TZVStrings, TZVString>(host, cls);

    // The string item's collection, now that the list class has its layout.
    host.AddProperty(
        stringCls, QStringLiteral("Collection"), QStringLiteral("TCollection"),
        [cls](C &c) {
            // Returns the owning list as a TZVStrings object, using the list class passed to this
            // function.
            ReturnOwned(c, SelfOf<TZVString>(c).Owner(), cls);
        },
        nullptr);

    // Only PerItem transforms are bound here, declared to return the list. Each one runs the
    // single-string Apply on every item, in index order, with the same arguments for each item.
    // Encrypt and Decrypt are among them, and they give every item the same result, taken from the
    // argument.
    for (const TTransform &t : Transforms())
        if (t.PerItem)
            host.AddMethod(cls, Decl("function", t.Name, t.Params, "TZVStrings"), Guarded([shared, apply = t.Apply](C &c) {
                // Count is read again on each pass; the transforms change only item text, not how
                // many items there are.
                TZVStrings &l = ListOf(c);
                for (int i = 0; i < l.Count(); ++i)
                    apply(c, *shared, l.Item(i));
                c.ReturnSelf();
            }));

    // The list counterparts of the method and query helpers in RegisterString: method returns the
    // list for chaining, and query returns its own value.
    const auto method = [&host, cls, shared](const char *decl, std::function<void(C &, const TTextServices &, TZVStrings &)> fn) {
        host.AddMethod(cls, QString::fromLatin1(decl), Guarded([shared, fn = std::move(fn)](C &c) {
            fn(c, *shared, ListOf(c));
            c.ReturnSelf();
        }));
    };
    const auto query = [&host, cls](const char *decl, std::function<void(C &, TZVStrings &)> fn) {
        host.AddMethod(cls, QString::fromLatin1(decl), Guarded([fn = std::move(fn)](C &c) { fn(c, ListOf(c)); }));
    };
    // Lists made by New stay until the host that ran the macro is done with its runs.
    host.AddMethod(cls, QStringLiteral("function New: TZVStrings"), Guarded([cls](C &c) {
        // The new list is handed to the run's object store, which owns it, and the script gets it
        // through ReturnOwned.
        ReturnOwned(c, TZVRunObjects::Of(c).Adopt(std::make_unique<TZVStrings>()), cls);
    }));
    // First case-insensitive match on the trimmed name, through NameValue.
    query("function Value(AName: string): string", [](C &c, TZVStrings &l) { c.Return(NameValue(l, c.Str(0))); });
    query("function Name(Value: string): string", [](C &c, TZVStrings &l) { c.Return(ValueName(l, c.Str(0))); });
    // True when some item has this value and a non-empty name.
    query("function HasValue(Value: string): Boolean",
          [](C &c, TZVStrings &l) { c.Return(!ValueName(l, c.Str(0)).isEmpty()); });
    query("function HasName(AName: string): Boolean",
          [](C &c, TZVStrings &l) { c.Return(!NameValue(l, c.Str(0)).isEmpty()); });
    // Replaces every item with the lines of the text.
    method("function FromText(AText: string): TZVStrings",
           [](C &c, auto &, TZVStrings &l) { l.SetLines(SplitTextLines(c.Str(0))); });
    // ReadTextFile yields no value on failure, and that gives an empty list.
    method("function FromFile(FileName: string): TZVStrings",
           [](C &c, auto &, TZVStrings &l) { l.SetLines(SplitTextLines(ReadTextFile(c.Str(0)).value_or(QString()))); });
    // The list is cleared first, so a missing FtpGet service or an empty result leaves it empty.
    // The downloaded text, ANSI-decoded and trimmed, is stored in the services' GlobalString when
    // one is set. Otherwise it goes into a local scratch string that is dropped on return. After
    // an exception, the global text is cleared.
    method("function FromFTP(RemoteFile: string): TZVStrings", [](C &c, const TTextServices &svc, TZVStrings &l) {
        TZVString scratch;
        TZVString *global = svc.GlobalString ? svc.GlobalString : &scratch;
        l.Clear();
        if (!svc.FtpGet)
            return;
        try {
            const auto bytes = svc.FtpGet(c.Str(0));
            if (!bytes)
                return;
            global->Text = TKVStrings::Trim(korvel::DecodeAnsi(*bytes));
            l.SetLines(SplitTextLines(global->Text));
        } catch (const std::exception &) {
            global->Text.clear();
        }
    });
    method("function FromXml(Document, XPath: string): TZVStrings",
           [](C &c, auto &, TZVStrings &l) { l.SetLines(XmlValues(c.Str(0), c.Str(1))); });
    // Joins the items with CRLF, with no break after the last one; Text below returns the same.
    query("function ToText: string",
          [](C &c, TZVStrings &l) { c.Return(l.SeparatedText(QStringLiteral("\r\n"))); });
    method("function ToFile(FileName: string): TZVStrings",
           [](C &c, auto &, TZVStrings &l) { SaveTextLines(c.Str(0), l.Lines()); });
    method("function ToFTP(RemoteFile: string): TZVStrings", [](C &c, const TTextServices &svc, TZVStrings &l) {
        if (!svc.FtpPut)
            return;
        try {
            svc.FtpPut(c.Str(0), korvel::EncodeAnsi(l.SeparatedText(QStringLiteral("\r\n"))));
        } catch (const std::exception &) {
        }
    });
    // Adds one to-do entry per line, each with the same priority.
    method("function ToToDoList(Priority: TZVToDoPriority): TZVStrings",
           [](C &c, const TTextServices &svc, TZVStrings &l) {
               if (svc.ToDoAdd)
                   for (const QString &line : l.Lines())
                       svc.ToDoAdd(line, int(c.Int(0)));
           });
    // The InfoBox service gets all lines at once, with the caption.
    method("function ToInfoBox(ACaption: string): TZVStrings", [](C &c, const TTextServices &svc, TZVStrings &l) {
        if (svc.InfoBox)
            svc.InfoBox(l.Lines(), c.Str(0));
    });
    // Sends each line as a separate debug message.
    method("function ToDebugWindow: TZVStrings", [](C &, const TTextServices &svc, TZVStrings &l) {
        for (const QString &line : l.Lines())
            DebugText(svc, line);
    });
    query("function Text: string", [](C &c, TZVStrings &l) { c.Return(l.SeparatedText(QStringLiteral("\r\n"))); });
    query("function SeparatedText(Separator: string): string",
          [](C &c, TZVStrings &l) { c.Return(l.SeparatedText(c.Str(0))); });
    // Deletes from the end until at most n items remain, keeping the first n. With 5 items,
    // Limit(2) keeps items 0 and 1. A count of zero or less changes nothing.
    method("function Limit(NewCount: Integer): TZVStrings", [](C &c, auto &, TZVStrings &l) {
        const qint64 n = c.Int(0);
        while (n > 0 && l.Count() > n)
            l.Delete(l.Count() - 1);
    });
    // Keeps the last n lines by rebuilding the list from its tail. With 5 items, LimitLast(2)
    // keeps the former items 3 and 4. A count of zero or less changes nothing.
    method("function LimitLast(NewCount: Integer): TZVStrings", [](C &c, auto &, TZVStrings &l) {
        const qint64 n = c.Int(0);
        if (n > 0 && l.Count() > n) {
            QStringList lines = l.Lines();
            l.SetLines(lines.mid(lines.size() - n));
        }
    });
    // Each item becomes Pattern with {a} replaced by the item's text and {b} by the Container item
    // at the same index. Example: pattern "{a}={b}", items x and y, Container 1, 2, 3 give "x=1"
    // and "y=2". {a} is replaced first, so an item whose text holds "{b}" also gets that replaced.
    // A shorter Container raises an error, and a missing one leaves the list unchanged.
    method("function Combine(Pattern: string; Container: TZVStrings): TZVStrings", [](C &c, auto &, TZVStrings &l) {
        const TZVStrings *other = ScriptArg<TZVStrings>(c, 1);
        if (!other)
            return;
        if (other->Count() < l.Count())
            c.Raise(QStringLiteral("Container out of bounds"));
        for (int i = 0; i < l.Count(); ++i) {
            QString t = TKVStrings::Replace(c.Str(0), QStringLiteral("{a}"), l.Item(i).Text);
            l.Item(i).Text = TKVStrings::Replace(t, QStringLiteral("{b}"), other->Item(i).Text);
        }
    });
    // Walks backwards, so a deletion never shifts an item that is still to be checked. Keep true
    // keeps only items that contain the text, and false drops them. Empty text leaves the list as
    // it is.
    method("function Filter(AText: string; Keep: Boolean): TZVStrings", [](C &c, auto &, TZVStrings &l) {
        const QString text = c.Str(0);
        const bool keep = c.Bool(1);
        if (text.isEmpty())
            return;
        for (int i = l.Count() - 1; i >= 0; --i)
            if (TKVStrings::Contains(text, l.Item(i).Text) != keep)
                l.Delete(i);
    });
    // An empty list raises an error. Otherwise the item is returned as an object owned by the
    // list.
    query("function First: TZVString", [stringCls](C &c, TZVStrings &l) {
        if (l.Count() == 0)
            c.Raise(QStringLiteral("First element out of bounds"));
        ReturnOwned(c, &l.Item(0), stringCls);
    });
    query("function Last: TZVString", [stringCls](C &c, TZVStrings &l) {
        if (l.Count() == 0)
            c.Raise(QStringLiteral("Last element out of bounds"));
        ReturnOwned(c, &l.Item(l.Count() - 1), stringCls);
    });
    // Adds a new item at the end; PrependText below inserts it at index 0.
    method("function AppendText(AText: string): TZVStrings", [](C &c, auto &, TZVStrings &l) { l.Add().Text = c.Str(0); });
    method("function AppendTextFmt(AText: string; Params: array of const): TZVStrings",
           [](C &c, auto &, TZVStrings &l) { l.Add().Text = korvel::FormatLenient(c.Str(0), c.List(1)); });
    method("function PrependText(AText: string): TZVStrings",
           [](C &c, auto &, TZVStrings &l) { l.Insert(0).Text = c.Str(0); });
    method("function PrependTextFmt(AText: string; Params: array of const): TZVStrings",
           [](C &c, auto &, TZVStrings &l) { l.Insert(0).Text = korvel::FormatLenient(c.Str(0), c.List(1)); });
    // Removes items that are empty after trimming, walking backwards so the indices stay valid.
    method("function StripBlanks: TZVStrings", [](C &, auto &, TZVStrings &l) {
        for (int i = l.Count() - 1; i >= 0; --i)
            if (TKVStrings::Trim(l.Item(i).Text).isEmpty())
                l.Delete(i);
    });
    // What TCollection offers beyond the collection members.
    query("function FindItemID(ID: Integer): TCollectionItem", [stringCls](C &c, TZVStrings &l) {
        // A linear search by item ID. When no item matches, a null item object is returned.
        for (int i = 0; i < l.Count(); ++i)
            if (l.Item(i).Id == c.Int(0))
                return ReturnOwned(c, &l.Item(i), stringCls);
        c.ReturnObject(nullptr, stringCls);
    });
}

// The string-list members of the base class, on the parameter set's own layout.
void RegisterParamSet(zvengine::THost &host, TClassDef *cls)
{
    using P = TZVParamSet;
    // The keyed accessors below delegate to TZVParamSet. The list operations work on its Lines
    // directly, following its Sorted and CaseSensitive flags.
    AddScriptConstructor<P>(host, cls);
    // Registers a method whose handler sets its own return value; nothing here returns self.
    const auto add = [&host, cls](const char *decl, std::function<void(C &, P &)> fn) {
        host.AddMethod(cls, QString::fromLatin1(decl), Guarded([fn = std::move(fn)](C &c) { fn(c, SelfOf<P>(c)); }));
    };
    // Valid indices are 0 to size-1, or 0 to size when allowEnd is set, as for Insert. With 3
    // lines, Delete(3) raises an error and Insert(3, s) appends.
    const auto checkIndex = [](C &c, const P &p, qint64 i, bool allowEnd) {
        if (i < 0 || i > p.Lines.size() || (!allowEnd && i == p.Lines.size()))
            c.Raise(QStringLiteral("List index out of bounds (%1)").arg(i));
        return int(i);
    };
    // Lines are compared with or without regard to case, as the CaseSensitive flag says.
    const auto compare = [](const P &p, const QString &a, const QString &b) {
        return a.compare(b, p.CaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
    };
    // A stable sort, so lines that compare equal, such as "a" and "A" when case is ignored, keep
    // their order.
    const auto sort = [compare](P &p) {
        std::stable_sort(p.Lines.begin(), p.Lines.end(),
                         [&](const QString &a, const QString &b) { return compare(p, a, b) < 0; });
    };
    // An unsorted list appends at the end. A sorted one inserts at lower_bound, before any equal
    // line, which relies on Lines already being in order. Duplicates are accepted. Example: sorted
    // [a, c] plus "b" inserts at 1 and returns 1.
    const auto append = [compare](P &p, const QString &s) {
        qsizetype at = p.Lines.size();
        if (p.Sorted)
            at = std::lower_bound(p.Lines.begin(), p.Lines.end(), s,
                                  [&](const QString &a, const QString &b) { return compare(p, a, b) < 0; })
                 - p.Lines.begin();
        p.Lines.insert(at, s);
        return at;
    };

    add("function Exists(Key: string): Boolean", [](C &c, P &p) { c.Return(p.Exists(c.Str(0))); });
    add("function Remove(Key: string): Boolean", [](C &c, P &p) { c.Return(p.Remove(c.Str(0))); });
    add("procedure AddString(Key, Value: string)", [](C &c, P &p) { p.AddString(c.Str(0), c.Str(1)); });
    add("procedure AddInteger(Key: string; Value: Integer)", [](C &c, P &p) { p.AddInteger(c.Str(0), int(c.Int(1))); });
    add("procedure AddFloat(Key: string; Value: Double)", [](C &c, P &p) { p.AddFloat(c.Str(0), c.Float(1)); });
    add("procedure AddBoolean(Key: string; Value: Boolean)", [](C &c, P &p) { p.AddBoolean(c.Str(0), c.Bool(1)); });
    add("procedure AddDateTime(Key: string; Value: Double)", [](C &c, P &p) { p.AddDateTime(c.Str(0), c.Float(1)); });
    add("function AsString(Key, Default: string): string", [](C &c, P &p) { c.Return(p.AsString(c.Str(0), c.Str(1))); });
    add("function AsInteger(Key: string; Default: Integer): Integer",
        [](C &c, P &p) { c.Return(std::int64_t(p.AsInteger(c.Str(0), int(c.Int(1))))); });
    add("function AsFloat(Key: string; Default: Double): Double",
        [](C &c, P &p) { c.Return(p.AsFloat(c.Str(0), c.Float(1))); });
    add("function AsBoolean(Key: string; Default: Boolean): Boolean",
        [](C &c, P &p) { c.Return(p.AsBoolean(c.Str(0), c.Bool(1))); });
    add("function AsDateTime(Key: string; Default: Double): Double",
        [](C &c, P &p) { c.Return(p.AsDateTime(c.Str(0), c.Float(1))); });
    add("function AsDate(Key: string; Default: Double): Double",
        [](C &c, P &p) { c.Return(p.AsDate(c.Str(0), c.Float(1))); });
    add("function AsTime(Key: string; Default: Double): Double",
        [](C &c, P &p) { c.Return(p.AsTime(c.Str(0), c.Float(1))); });

    // Returns the index where the line landed, which in a sorted list need not be the last one.
    add("function Add(S: string): Integer;", [append](C &c, P &p) { c.Return(std::int64_t(append(p, c.Str(0)))); });
    add("procedure Append(S: string);", [append](C &c, P &p) { append(p, c.Str(0)); });
    add("procedure Clear;", [](C &, P &p) { p.Lines.clear(); });
    add("procedure Delete(Index: Integer);",
        [checkIndex](C &c, P &p) { p.Lines.removeAt(checkIndex(c, p, c.Int(0), false)); });
    // Inserting at an arbitrary index would break the order that sorted Add relies on, so it is
    // refused on sorted lists.
    add("procedure Insert(Index: Integer; S: string);", [checkIndex](C &c, P &p) {
        if (p.Sorted)
            c.Raise(QStringLiteral("Operation not allowed on sorted list"));
        p.Lines.insert(checkIndex(c, p, c.Int(0), true), c.Str(1));
    });
    // Both indices are checked before the swap happens.
    add("procedure Exchange(Index1, Index2: Integer);", [checkIndex](C &c, P &p) {
        p.Lines.swapItemsAt(checkIndex(c, p, c.Int(0), false), checkIndex(c, p, c.Int(1), false));
    });
    // A linear search with the current case rule, even when the list is sorted; -1 when nothing
    // matches.
    add("function IndexOf(S: string): Integer;", [compare](C &c, P &p) {
        for (int i = 0; i < p.Lines.size(); ++i)
            if (compare(p, p.Lines[i], c.Str(0)) == 0)
                return c.Return(std::int64_t(i));
        c.Return(std::int64_t(-1));
    });
    add("function IndexOfName(Name: string): Integer;",
        [](C &c, P &p) { c.Return(std::int64_t(p.IndexOfName(c.Str(0)))); });
    add("procedure Sort;", [sort](C &, P &p) { sort(p); });
    // An unopenable file and one larger than KMaxFileBytes both raise an error. Otherwise the
    // ANSI-decoded lines replace the list, which is sorted again when Sorted is set.
    add("procedure LoadFromFile(FileName: string);", [sort](C &c, P &p) {
        QFile f(detail::ScriptFilePath(c.Str(0)));
        if (!f.open(QIODevice::ReadOnly) || f.size() > KMaxFileBytes)
            c.Raise(QStringLiteral("Cannot open file \"%1\". %2").arg(c.Str(0), f.errorString()));
        p.Lines = SplitTextLines(korvel::DecodeAnsi(f.readAll()));
        if (p.Sorted)
            sort(p);
    });
    // A failed save becomes a script error with the reason SaveTextLines reported.
    add("procedure SaveToFile(FileName: string);", [](C &c, P &p) {
        QString error;
        if (!SaveTextLines(c.Str(0), p.Lines, &error))
            c.Raise(QStringLiteral("Cannot create file \"%1\". %2").arg(c.Str(0), error));
    });

    const auto self = [](C &c) -> P & { return SelfOf<P>(c); };
    host.AddProperty(
        cls, QStringLiteral("Count"), QStringLiteral("Integer"),
        [self](C &c) { c.Return(std::int64_t(self(c).Lines.size())); }, nullptr);
    // Both reading and writing an item check the index, with the end position excluded.
    host.AddProperty(
        cls, QStringLiteral("Strings"), QStringLiteral("string Integer"),
        [self, checkIndex](C &c) { c.Return(self(c).Lines[checkIndex(c, self(c), c.Int(0), false)]); },
        [self, checkIndex](C &c) { self(c).Lines[checkIndex(c, self(c), c.Int(0), false)] = c.Str(1); }, true);
    // Every line gets a CRLF after it, the last one included. ["a", "b"] gives "a\r\nb\r\n", and
    // an empty list gives "". The setter sorts the new lines when Sorted is set.
    host.AddProperty(
        cls, QStringLiteral("Text"), QStringLiteral("string"),
        [self](C &c) {
            QString t;
            for (const QString &line : self(c).Lines)
                t += line + QStringLiteral("\r\n");
            c.Return(t);
        },
        [self, sort](C &c) {
            self(c).Lines = SplitTextLines(c.Str(0));
            if (self(c).Sorted)
                sort(self(c));
        });
    // Lines that are empty or hold a comma, space or quote are quoted, with inner quotes doubled.
    // [a, "b c", ""] gives a,"b c","". The setter splits the text at commas.
    host.AddProperty(
        cls, QStringLiteral("CommaText"), QStringLiteral("string"),
        [self](C &c) {
            QStringList out;
            for (const QString &s : self(c).Lines) {
                const bool quote = s.isEmpty() || s.contains(u',') || s.contains(u' ') || s.contains(u'"');
                out << (quote ? u'"' + QString(s).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"' : s);
            }
            c.Return(out.join(u','));
        },
        [self](C &c) { self(c).Lines = TKVStrings::SplitDelimited(c.Str(0), u','); });
    // Turning Sorted on sorts the lines at once; turning it off leaves them in their current
    // order.
    host.AddProperty(
        cls, QStringLiteral("Sorted"), QStringLiteral("Boolean"), [self](C &c) { c.Return(self(c).Sorted); },
        [self, sort](C &c) {
            self(c).Sorted = c.Bool(0);
            if (self(c).Sorted)
                sort(self(c));
        });
    host.AddProperty(
        cls, QStringLiteral("CaseSensitive"), QStringLiteral("Boolean"),
        [self](C &c) { c.Return(self(c).CaseSensitive); }, [self](C &c) { self(c).CaseSensitive = c.Bool(0); });
    // The text before the first '=', not trimmed, or empty when the line has none; the index is
    // checked.
    host.AddProperty(
        cls, QStringLiteral("Names"), QStringLiteral("string Integer"),
        [self, checkIndex](C &c) {
            const QString &s = self(c).Lines[checkIndex(c, self(c), c.Int(0), false)];
            const qsizetype eq = s.indexOf(u'=');
            c.Return(eq >= 0 ? s.left(eq) : QString());
        },
        nullptr);
    // Reading gives the key's value, or empty when the key is missing. Assigning an empty value
    // removes the key, and any other value is stored through AddString.
    host.AddProperty(
        cls, QStringLiteral("Values"), QStringLiteral("string string"),
        [self](C &c) { c.Return(self(c).AsString(c.Str(0), QString())); },
        [self](C &c) {
            if (c.Str(1).isEmpty())
                self(c).Remove(c.Str(0));
            else
                self(c).AddString(c.Str(0), c.Str(1));
        });
}

} // namespace

// The services are copied once into a shared, read-only block that every handler holds, so later
// changes to the caller's struct are not seen. Both classes are created before either is filled,
// because the string class's Collection property and the list's item results need each other's
// class.
void RegisterTextClasses(zvengine::THost &host, const TTextServices &services)
{
    const TSvc shared = std::make_shared<const TTextServices>(services);
    TClassDef *string = ScriptClass(host, QStringLiteral("TZVString"));
    TClassDef *strings = ScriptClass(host, QStringLiteral("TZVStrings"));
    RegisterString(host, shared, string);
    RegisterStrings(host, shared, strings, string);
    RegisterParamSet(host, ScriptClass(host, QStringLiteral("TZVParamSet")));
}

} // namespace ziven
