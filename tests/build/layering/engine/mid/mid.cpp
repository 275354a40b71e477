#include "engine/mid/mid.h"
#include "host/low/low.h"
#ifdef REACH_UP
#include "framework/high/high.h"
#endif
int Mid() { return Low() + 1; }
