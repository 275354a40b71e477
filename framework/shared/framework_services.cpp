/*
 * Builds the record on first use, so static initialisers elsewhere can fill it.
 */
#include "framework/shared/framework_services.h"

FrameworkServices &GetFrameworkServices()
{
    static FrameworkServices services;
    return services;
}
