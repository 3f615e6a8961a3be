/*
 * Registers the script members of TZVDialog, each of which forwards to one callback of a
 * TDialogServices copy that the host keeps. Message boxes come in a plain and a Fmt form built
 * from one table, and Confirm returns the box's answer. The Query members copy a script var
 * argument in, let the dialog edit it and write it back only on success. Each member checks its
 * callback when it is called, so registration works with empty services and only the call itself
 * fails.
 */
#include "zvdialog.h"

#include "zvtext.h"

#include <korvel/kvformat.h>

#include <script/engine/hostapi.h>

namespace ziven {

namespace {

using zvengine::TCallContext;

// The service `member` needs; stops the macro, naming the member, when there is none.
template <class F>
const F &Need(const F &service, const char *member, const TDialogServices &services)
{
    // An empty std::function tests false. For example, a missing MessageBox under Info stops the
    // macro with "ZVDialog.Info: " followed by Unavailable.
    if (!service)
        throw EZVError(QStringLiteral("ZVDialog.%1: %2").arg(QLatin1String(member), services.Unavailable));
    return service;
}

} // namespace

void RegisterDialogClass(zvengine::THost &host, const TDialogServices &dialogServices)
{
    using D = TZVDialog;
    zvengine::TClassDef *cls = ScriptClassOf<D>(host);
    AddScriptConstructor<D>(host, cls);
    // The member lambdas keep this copy alive after the caller's dialogServices is gone. The add
    // helper itself captures by reference and is used only during this call.
    const auto svc = std::make_shared<const TDialogServices>(dialogServices);
    const auto add = [&](const QString &decl, auto fn) {
        AddScriptMethod<D>(host, cls, decl, [fn, svc](D &, TCallContext &c) { fn(*svc, c); });
    };

    // Each box with its plain and its formatted form (a bad pattern shows as written).
    const struct {
        const char *Name;
        const char *Caption;
        TMessageKind Kind;
    } boxes[] = {
        {"Show", "Ziven", mkPlain},       {"Info", "Information", mkInformation}, {"Warning", "Warnung", mkWarning},
        {"Exclam", "Hinweis", mkWarning}, {"Error", "Fehler", mkError},
    };
    for (const auto &box : boxes) {
        // name points into a string literal, so capturing the pointer stays valid. The Fmt name
        // instead needs its own QByteArray captured by value; for example, "Warning" plus "Fmt"
        // gives "WarningFmt".
        const char *name = box.Name;
        const QString caption = QString::fromUtf8(box.Caption);
        const TMessageKind kind = box.Kind;
        add(QStringLiteral("procedure %1(AText: string)").arg(QLatin1String(name)),
            [name, caption, kind](const TDialogServices &s, TCallContext &c) {
                Need(s.MessageBox, name, s)(caption, c.Str(0), kind);
            });
        const QByteArray fmtName = QByteArray(name) + "Fmt";
        add(QStringLiteral("procedure %1Fmt(AText: string; Params: array of const)").arg(QLatin1String(name)),
            [fmtName, caption, kind](const TDialogServices &s, TCallContext &c) {
                Need(s.MessageBox, fmtName.constData(), s)(caption, korvel::FormatLenient(c.Str(0), c.List(1)), kind);
            });
    }
    const QString confirm = QStringLiteral("Bestätigen");
    add(QStringLiteral("function Confirm(AText: string): Boolean"), [confirm](const TDialogServices &s, TCallContext &c) {
        c.Return(Need(s.MessageBox, "Confirm", s)(confirm, c.Str(0), mkQuestion));
    });
    add(QStringLiteral("function ConfirmFmt(AText: string; Params: array of const): Boolean"),
        [confirm](const TDialogServices &s, TCallContext &c) {
            c.Return(Need(s.MessageBox, "ConfirmFmt", s)(confirm, korvel::FormatLenient(c.Str(0), c.List(1)), mkQuestion));
        });

    // QueryText and QueryTextFmt share this helper; argument 0 is the caption and valueIndex is
    // the var slot. On cancel the script variable keeps its old value, and the result is the
    // dialog's answer. QueryText uses slot 2, and QueryTextFmt uses slot 3 because its Params take
    // slot 2.
    const auto query = [](const char *member, const TDialogServices &s, TCallContext &c, const QString &prompt,
                          int valueIndex) {
        QString value = c.Str(valueIndex);
        const bool ok = Need(s.QueryText, member, s)(c.Str(0), prompt, value);
        if (ok)
            c.SetStr(valueIndex, value);
        c.Return(ok);
    };
    add(QStringLiteral("function QueryText(ACaption, AText: string; var Value: string): Boolean"),
        [query](const TDialogServices &s, TCallContext &c) { query("QueryText", s, c, c.Str(1), 2); });
    add(QStringLiteral("function QueryTextFmt(ACaption, AText: string; Params: array of const; var Value: string): Boolean"),
        [query](const TDialogServices &s, TCallContext &c) {
            query("QueryTextFmt", s, c, korvel::FormatLenient(c.Str(1), c.List(2)), 3);
        });
    add(QStringLiteral("function QueryFolder(ACaption: string; var Folder: string): Boolean"),
        [](const TDialogServices &s, TCallContext &c) {
            QString folder = c.Str(1);
            const bool ok = Need(s.QueryFolder, "QueryFolder", s)(c.Str(0), folder);
            if (ok)
                c.SetStr(1, folder);
            c.Return(ok);
        });
    add(QStringLiteral("function QueryFileName(ACaption, Filter: string; var FileName: string): Boolean"),
        [](const TDialogServices &s, TCallContext &c) {
            QString fileName = c.Str(2);
            const bool ok = Need(s.QueryFileName, "QueryFileName", s)(c.Str(0), c.Str(1), fileName);
            if (ok)
                c.SetStr(2, fileName);
            c.Return(ok);
        });
    add(QStringLiteral("function InfoBox(ACaption: string; ALabels: TZVStrings): Boolean"),
        [](const TDialogServices &s, TCallContext &c) {
            // The service is checked before the labels, so a missing InfoBox stops the macro even
            // when the list is empty. A nil or empty TZVStrings returns False without showing
            // anything.
            const auto &show = Need(s.InfoBox, "InfoBox", s);
            const TZVStrings *labels = ScriptArg<TZVStrings>(c, 1);
            c.Return(labels && labels->Count() > 0 && show(c.Str(0), labels->Lines()));
        });
}

} // namespace ziven
