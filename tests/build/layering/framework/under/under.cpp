/*
 * Passes on the result of High, using only a framework header.
 */
#include "framework/high/high.h"
int Under() { return High(); }
