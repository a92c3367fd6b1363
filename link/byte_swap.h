#pragma once
// Reverses the byte order of every 32-bit word of buffer in place. A length
// that is not a multiple of 4 is rounded up to whole words, so the buffer
// must extend to the next multiple of 4 bytes (length 6 swaps 8 bytes).
void ByteSwapBuffer32(void* buffer, int length);
