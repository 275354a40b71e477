/*
 * Bottom of the call chain; inline lets many sources include this definition.
 */
#pragma once
inline int Low() { return 1; }
