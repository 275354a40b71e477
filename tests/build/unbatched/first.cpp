/*
 * Supplies the three numbers whose size Count reports in other sources.
 */
#include <vector>

std::vector<int> Numbers() { return {1, 2, 3}; }
