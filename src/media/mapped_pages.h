// Memory for pictures, zeroed and with its pages already in place. Memory fresh from the
// allocator costs a page fault for every page first written, and on this kind of host a
// fault costs about ten times what mapping the same pages in one call does; a picture
// buffer is written whole, so every page would fault.
#pragma once

#include <cstddef>
#include <cstdint>

// At least `bytes`, aligned for every vector kernel (64 bytes); nullptr when out of memory.
uint8_t *MapPages(size_t bytes);

// Gives back what MapPages gave; nullptr is ignored.
void UnmapPages(uint8_t *data);
