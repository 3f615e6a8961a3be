#include "toolservices.h"

#include <app/settings.h>

namespace ziven {

TToolServices &ToolServices()
{
    static TToolServices services;
    return services;
}

bool SaveToolSettings()
{
    TToolServices &services = ToolServices();
    if (services.SaveSettings)
        return services.SaveSettings();
    return services.Settings ? services.Settings->Save() : false;
}

} // namespace ziven
