// Must not compile: the panel controls know nothing of the engine.
#include "engine/listing.h"

int main()
{
    return 0;
}
