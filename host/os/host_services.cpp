/*
 * Keeps one services record for the program, created on first use.
 */
#include "host/os/host_services.h"

HostServices &GetHostServices()
{
    static HostServices services;
    return services;
}
