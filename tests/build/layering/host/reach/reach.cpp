/*
 * Calls from host up into engine, while mid.cpp includes a host header.
 */
#include "engine/mid/mid.h"
int Reach() { return Mid(); }
