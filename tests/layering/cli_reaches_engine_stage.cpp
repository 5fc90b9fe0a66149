// Must not compile: the batch tool sees the engine's public headers only,
// not the headers of its stages.
#include "decode/bytesource.h"

int main()
{
    return 0;
}
