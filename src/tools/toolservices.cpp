/*
 * Holds the one shared TToolServices and two helpers that read it, the program file name and the
 * settings save, each with a fallback when its shared entry is empty.
 */
#include "toolservices.h"

#include <app/settings.h>
#include <korvel/kvenvironment.h>

namespace ziven {

TToolServices &ToolServices()
{
    static TToolServices services;
    return services;
}

QString ProgramFileName(const QString &ext)
{
    const QString &name = ToolServices().ProgramName;
    return name.isEmpty() ? korvel::TKVEnvironment::ProgramFileWithExt(ext, false) : name + ext;
}

bool SaveToolSettings()
{
    TToolServices &services = ToolServices();
    if (services.SaveSettings)
        return services.SaveSettings();
    return services.Settings ? services.Settings->Save() : false;
}

} // namespace ziven
