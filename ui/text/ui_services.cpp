/*
 * Keeps the callback record in a local static, built on first use.
 */
#include "ui/text/ui_services.h"

UiServices &GetUiServices()
{
    static UiServices services;
    return services;
}
