#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace korvel {
class TKVObServer;
}

namespace ziven {

class IImageSettings;
class IUIServices;
class TSettings;
class TZVToDoList;

/// What the tool windows and the content-file services borrow from the shared services: set
/// once at start (before any tool opens) by whoever owns those objects. Null members mean
/// "not there" (tests, the headless macro runner): the tools then skip that part.
struct TToolServices
{
    QString DataFolder;                      ///< without a trailing "/"
    /// The base name of the program's own files (SmartPad, to-do list); empty: this program
    /// file's. zvmrun works on the program's files and sets "ziven".
    QString ProgramName;
    TSettings *Settings = nullptr;           ///< borrowed
    korvel::TKVObServer *ObServer = nullptr; ///< borrowed
    TZVToDoList *ToDoList = nullptr;         ///< borrowed
    IUIServices *UI = nullptr;               ///< borrowed: the common dialogs
    /// borrowed: the macro image object's filter, anchor and icon sizes, which the image
    /// editor's frame reads too
    IImageSettings *ImageSettings = nullptr;
    /// Writes the settings file; default: Settings->Save().
    std::function<bool()> SaveSettings;
    /// The highlight of active lines and selected rows (blue-green-red); empty: the palette's
    /// highlight.
    std::function<std::uint32_t()> ActiveLineColor;
};

/// The process-wide services of the tools. GUI thread only.
TToolServices &ToolServices();
/// The program's own file name with ext (".txt"), without a folder: see ProgramName.
QString ProgramFileName(const QString &ext);
/// Saves the settings file through SaveSettings (or Settings->Save()); false without settings.
bool SaveToolSettings();

} // namespace ziven
