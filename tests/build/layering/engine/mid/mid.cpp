#include "engine/mid/mid.h"
#include "host/low/low.h"
#ifdef REACH_UP
// The case names the header, so that only the compiler sees this include.
#include REACH_UP
#endif
int Mid() { return Low() + 1; }
