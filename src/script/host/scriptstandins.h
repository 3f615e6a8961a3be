#pragma once

// Stand-ins for the script classes of the text and system areas (TZVString, TZVStrings, TZVApp,
// TZVCommandLine, TZVParams, TZVSystem) with the few members the script host itself needs: the
// host sets ZVApp.CommandLine.Params.Params and reads ZVApp.CommandLine.Action. They live in
// their own namespace so that the real classes can join without a clash; TScriptGlobals makes
// its objects through TScriptObjectFactory, whose default uses these.

#include <script/api/zvobject.h>

namespace zvengine {
class THost;
}

namespace ziven::standin {

class TZVParams : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVParams)
    QString Params;
    void Assign(const TZVObject &source) override { Params = AssignSource(source, *this).Params; }
};

class TZVCommandLine : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVCommandLine)
    TZVParams Params;
    int Action = 0;
    void Assign(const TZVObject &source) override;
};

class TZVApp : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVApp)
    TZVCommandLine CommandLine;
    void Assign(const TZVObject &source) override { CommandLine.Assign(AssignSource(source, *this).CommandLine); }
};

class TZVSystem : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVSystem)
};

class TZVString : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVString)
    QString Text;
    void Assign(const TZVObject &source) override { Text = AssignSource(source, *this).Text; }
};

class TZVStrings : public TZVCollection<TZVString>
{
    ZV_SCRIPT_CLASS(TZVStrings)
};

/// Binds the stand-in classes: constructors, CommandLine, Params, Action, Text, the action
/// methods, All, First, TZVString.Text, the collection members and TZVStrings.New.
void RegisterStandInClasses(zvengine::THost &host);

} // namespace ziven::standin
