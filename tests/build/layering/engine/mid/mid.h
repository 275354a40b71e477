/*
 * Declares Mid, which high.cpp and reach.cpp call from other directories.
 */
#pragma once
int Mid();
