// Stand-in until the small-stream decoder is built: it accepts its set-up
// and decodes nothing.
#include "link/small_decoder.h"

int SmallDecInit(int, int) { return 0; }
void SmallDecRelease() {}
int SmallDecSetOption(int, int, int) { return 0; }
int SmallDecDecode(const std::uint8_t*, int, std::uint8_t*, int, int, int, int, int) { return -1; }
