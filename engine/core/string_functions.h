// The string functions every module calls through the engine record, so that a platform
// can replace them in one place.
#pragma once

#include <cstdarg>

#include "engine/core/types.h"

struct RwStringFunctions {
    int (*vecSprintf)(RwChar *buffer, const RwChar *format, ...);
    int (*vecVsprintf)(RwChar *buffer, const RwChar *format, va_list args);
    RwChar *(*rwstrcpy)(RwChar *dst, const RwChar *src);
    RwChar *(*rwstrncpy)(RwChar *dst, const RwChar *src, size_t count);
    RwChar *(*rwstrcat)(RwChar *dst, const RwChar *src);
    RwChar *(*rwstrncat)(RwChar *dst, const RwChar *src, size_t count);
    RwChar *(*rwstrrchr)(const RwChar *string, int character);
    RwChar *(*rwstrchr)(const RwChar *string, int character);
    RwChar *(*rwstrstr)(const RwChar *string, const RwChar *substring);
    int (*rwstrcmp)(const RwChar *a, const RwChar *b);
    int (*rwstrncmp)(const RwChar *a, const RwChar *b, size_t count);
    int (*rwstricmp)(const RwChar *a, const RwChar *b);
    size_t (*rwstrlen)(const RwChar *string);
    RwChar *(*rwstrupr)(RwChar *string);
    RwChar *(*rwstrlwr)(RwChar *string);
    RwChar *(*rwstrtok)(RwChar *string, const RwChar *delimiters);
    int (*rwsscanf)(const RwChar *string, const RwChar *format, ...);
};

// Only the ASCII letters change case; a null argument compares as equal.
int RwStringCompareIgnoringCase(const RwChar *a, const RwChar *b);
RwChar *RwStringToUpper(RwChar *string);
RwChar *RwStringToLower(RwChar *string);

// Frees a string allocated by the engine; returns 1.
RwBool RwStringDestroy(RwChar *string);

// Engine-internal: fills the table (called by RwEngineInit); cannot fail.
RwBool rwStringOpen(RwStringFunctions *functions);
