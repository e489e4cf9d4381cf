// The program. Until the game exists it reports which parts of the engine are built.
#include <cstdio>

int main()
{
    std::printf("ziz Wendrel 1.2 engine: foundation library built.\n");
    std::printf("The game itself is not built yet.\n");
    return 0;
}
