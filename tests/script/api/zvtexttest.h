/*
 * Builds a script engine for tests of the text classes. The constructor registers WriteLn, which
 * appends to Out, and BoolToStr. It then adds the script types, the global functions and the text
 * classes, and binds the fixture-owned String and Strings objects as the globals ZVString and
 * ZVStrings. Run wraps a statement body in a program, compiles and runs it. It returns the printed
 * lines, or the compile messages when compiling fails.
 */
#pragma once
// An engine with the text classes and the two global objects, for macros written as tests.

#include <script/api/globalfunctions.h>
#include <script/api/zvtext.h>
#include <script/engine/engine.h>
#include <script/host/scripttypes.h>

#include <QStringList>

#include <ostream>

// Lets googletest print QString values in failure output, in double quotes, instead of as raw
// bytes.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace zvtexttest {

class TTextEngine
{
public:
    // Member initializers run before this body, so String.get() is already valid here. The same
    // object is handed both to the text services and to the ZVString variable.
    explicit TTextEngine(const ziven::TTextServices &services = {})
    {
        zvengine::THost &host = Engine.Host();
        host.AddFunction(QStringLiteral("procedure WriteLn(S: string);"),
                         [this](zvengine::TCallContext &c) { Out << c.Str(0); });
        host.AddFunction(QStringLiteral("function BoolToStr(B: Boolean): string;"), [](zvengine::TCallContext &c) {
            c.Return(c.Bool(0) ? QStringLiteral("True") : QStringLiteral("False"));
        });
        ziven::DeclareScriptTypes(host);
        ziven::RegisterGlobalFunctions(host, {});
        // The services argument is const, so a copy takes the GlobalString pointer.
        ziven::TTextServices svc = services;
        svc.GlobalString = String.get();
        ziven::RegisterTextClasses(host, svc);
        host.AddVariable(QStringLiteral("ZVString"), QStringLiteral("TZVString"), String.get());
        host.AddVariable(QStringLiteral("ZVStrings"), QStringLiteral("TZVStrings"), Strings.get());
    }

    /// Runs the statements (with optional declarations before "begin"); the printed lines,
    /// followed by the error when compiling or running failed.
    QStringList Run(const QString &body, const QString &declarations = QString())
    {
        Out.clear();
        // With empty declarations the source is "\nbegin\n" + body + "\nend.", so the body starts
        // on row 3; each declaration line moves it down by one.
        if (!Engine.Compile(declarations + QStringLiteral("\nbegin\n") + body + QStringLiteral("\nend."))) {
            QStringList m;
            for (const auto &msg : Engine.Messages())
                m << msg.ToString();
            return m;
        }
        // A run-time error comes after whatever lines were printed before it failed.
        if (!Engine.Run())
            Out << Engine.RuntimeError().ToString();
        return Out;
    }

    zvengine::TEngine Engine;
    std::unique_ptr<ziven::TZVString> String = std::make_unique<ziven::TZVString>();
    std::unique_ptr<ziven::TZVStrings> Strings = std::make_unique<ziven::TZVStrings>();
    QStringList Out;
};

} // namespace zvtexttest
