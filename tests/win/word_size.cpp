// Prints the word size of the build it belongs to. Wine without its 32-bit
// loader runs a 32-bit program as nothing at all and still exits 0, so the test
// script reads this line rather than the exit code.
#include <cstdio>

int main()
{
    std::printf("Sorvalen test programs: %d-bit\n", static_cast<int>(sizeof(void*) * 8));
    return 0;
}
