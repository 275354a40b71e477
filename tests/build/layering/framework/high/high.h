/*
 * Declares High without pulling in the engine header its definition needs.
 */
#pragma once
int High();
