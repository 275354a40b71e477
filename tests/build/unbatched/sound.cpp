/*
 * Counts the numbers like leaning.cpp, but includes <vector> itself; one program can link only one
 * of the two.
 */
#include <vector>

std::vector<int> Numbers();

int Count() { return int(Numbers().size()); }
