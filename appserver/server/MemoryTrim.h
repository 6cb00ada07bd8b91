// Giving the allocator's free memory back to the system once the server is quiet.
//
// Each session thread allocates from an arena of its own, and the server keeps a high trim
// threshold (main.cpp) so that an arena does not hand memory back after every answer and fault
// it in again on the next. malloc_trim returns what lies free inside the arenas, but the free
// top of a thread's arena only shrinks when a block of that arena is freed under a low
// threshold: so each ending session leaves one block of its arena behind, and the quiet server
// frees those under a low threshold before it trims.
#pragma once

// On the session's thread, once it has freed what it held.
void KeepArenaProbe();
// On any thread, when no request is under way (the server's idle tick).
void TrimArenas();
