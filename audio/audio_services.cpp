/*
 * Holds the one AudioServices record, built on the first call.
 */
#include "audio/audio_services.h"

AudioServices &GetAudioServices()
{
    static AudioServices services;
    return services;
}
