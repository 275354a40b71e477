/*
 * Builds the record on first use and hands every caller the same one.
 */
#include "platform/platform_services.h"

PlatformServices &GetPlatformServices()
{
    static PlatformServices services;
    return services;
}
