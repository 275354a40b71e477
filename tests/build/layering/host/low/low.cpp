/*
 * Doubles the inline Low from the header, which gives 2.
 */
#include "host/low/low.h"
int LowTwice() { return 2 * Low(); }
