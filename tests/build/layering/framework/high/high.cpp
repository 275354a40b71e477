/*
 * Builds on the engine layer: Mid gives 2, so High gives 3.
 */
#include "framework/high/high.h"
#include "engine/mid/mid.h"
int High() { return Mid() + 1; }
