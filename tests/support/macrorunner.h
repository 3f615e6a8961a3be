#pragma once

// A bare engine with the host's types and the system and application classes, or with the
// whole vocabulary and the ten globals of a TScriptGlobals, for tests of script classes: runs a
// macro body and answers with what it wrote through WriteLn, else its compile messages or its
// run-time error. Globals bound with AddGlobal, and the TScriptGlobals, must outlive the runner
// (the engine's last references to them go with it).

#include <script/api/zvsystem.h>
#include <script/engine/engine.h>
#include <script/host/scriptglobals.h>
#include <script/host/scripttypes.h>

#include <QStringList>

namespace zvtest {

class TMacroRunner
{
public:
    TMacroRunner()
    {
        zvengine::THost &host = FEngine.Host();
        ziven::DeclareScriptTypes(host);
        ziven::RegisterSystemClasses(host, {});
        AddWriteLn();
    }

    explicit TMacroRunner(const ziven::TScriptGlobals &globals)
    {
        zvengine::THost &host = FEngine.Host();
        globals.Register(host);
        AddWriteLn();
    }

    void AddGlobal(const QString &name, const QString &type, ziven::TZVObject &object)
    {
        FEngine.Host().AddVariable(name, type, &object);
    }

    /// `declarations` go before the body's "begin".
    QStringList Run(const QString &body, const QString &declarations = QString())
    {
        FOut.clear();
        if (!FEngine.Compile(declarations + QStringLiteral("begin\n") + body + QStringLiteral("\nend."))) {
            QStringList messages;
            for (const auto &message : FEngine.Messages())
                messages << message.ToString();
            return messages;
        }
        if (!FEngine.Run())
            FOut << FEngine.RuntimeError().Text;
        return FOut;
    }

private:
    void AddWriteLn()
    {
        FEngine.Host().AddFunction(QStringLiteral("procedure WriteLn(S: string);"),
                                   [this](zvengine::TCallContext &c) { FOut << c.Str(0); });
    }

    zvengine::TEngine FEngine;
    QStringList FOut;
};

} // namespace zvtest
