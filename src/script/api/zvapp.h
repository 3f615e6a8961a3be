#pragma once

#include "zvobject.h"
#include "zvsystem.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace ziven {

/// The parameters of the running macro.
class TZVParams : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVParams)
    void Assign(const TZVObject &source) override;

    /// The parameter text up to its first blank; all of it when there is none.
    QString First() const;

    QString Params;
};

/// What the command window does after a macro run; the ordinals are the script's.
enum class TZVCommandLineAction : std::uint8_t { Default, StayOnTop, SelectAll, SelectParams };

/// The command window as a macro sees it: the parameters and the action after the run are
/// stored here; the input text and the info line are the window's own.
class TZVCommandLine : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVCommandLine)
    void Assign(const TZVObject &source) override;

    TZVParams Params;
    TZVCommandLineAction Action = TZVCommandLineAction::Default;
};

/// The tray icon; a command line too, as the script sees it.
class TZVTrayIcon : public TZVCommandLine
{
    ZV_SCRIPT_CLASS(TZVTrayIcon)
};

/// Two program settings: reading gives the program's value, writing is taken and ignored.
class TZVSettings : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVSettings)
    explicit TZVSettings(TSystemServicesPtr services = {}) : FServices(std::move(services)) {}
    void Assign(const TZVObject &source) override;

    bool AutoClipboard() const;
    bool LowerCase() const;
    void SetAutoClipboard(bool value) { FAutoClipboard = value; }
    void SetLowerCase(bool value) { FLowerCase = value; }

private:
    TSystemServicesPtr FServices;
    bool FAutoClipboard = false; // written by macros, never read
    bool FLowerCase = false;
};

/// The program: its command window, tray icon, two settings, starting programs and the
/// built-in tools' objects.
class TZVApp : public TZVObject
{
    ZV_SCRIPT_CLASS(TZVApp)
    /// program: the application object of the program (ZVApp), whose to-do list is the
    /// program's (TSystemServices::ToDoList); others have their own.
    explicit TZVApp(TSystemServicesPtr services = {}, bool program = false);
    void Assign(const TZVObject &source) override;

    /// The working folder of the next Execute...; shared through the services when they hold one.
    QString WorkingDir() const;
    void SetWorkingDir(const QString &folder);

    /// Starts fileName with parameter in the working folder (then cleared); with wait, returns
    /// once the started process has ended. True when the start succeeded.
    bool Execute(const QString &fileName, const QString &parameter, bool wait);

    /// The tool object of the script class, or null when the services make none.
    TZVObject *Tool(const QString &className) const;

    TZVSettings Settings;
    TZVCommandLine CommandLine;
    TZVTrayIcon TrayIcon;

private:
    struct TTool
    {
        QString ClassName;
        std::unique_ptr<TZVObject> Object;
    };
    TSystemServicesPtr FServices;
    QString FWorkingDir;
    std::vector<TTool> FTools;
};

/// The script class names of the tool objects a TZVApp owns, with their property names.
struct TZVAppTool
{
    const char *Property;
    const char *ClassName;
};
inline constexpr TZVAppTool ZVAppTools[] = {
    {"Browser", "TZVBrowser"},         {"ColorPicker", "TZVColorPicker"}, {"SmartPad", "TZVSmartPad"},
    {"TextEditor", "TZVTextEditor"},   {"ImageEditor", "TZVImageEditor"}, {"ToDoList", "TZVToDoList"},
    {"Storages", "TZVStorages"},
};

/// Before a run from the command window: the parameters into ZVApp.CommandLine.Params, its
/// action back to Default. `app` must be a TZVApp.
void PrepareCommandLine(TZVObject &app, const QString &params);
/// After the run: the action of ZVApp.CommandLine as its ordinal.
int CommandLineAction(const TZVObject &app);

/// Puts text in front of (prepend) or behind the SmartPad's text: through the running program
/// when services hand it over, else into the content file (ZVApp.SmartPad, ToSmartPad).
void AddToSmartPad(const TSystemServices *services, const QString &text, bool prepend);

namespace detail {
void RegisterAppClasses(zvengine::THost &host, const TSystemServicesPtr &services);
}

} // namespace ziven
