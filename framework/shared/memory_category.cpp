/*
 * Answers 20 to every switch, whatever category is passed.
 */
#include "framework/shared/memory_category.h"

int SetMemoryCategory(int) { return 20; }
