/*
 * Prints the count after GREETING, a string the build has to define.
 */
#include <cstdio>

int Count();

int main()
{
    std::printf("%s of %d\n", GREETING, Count());
    return 0;
}
