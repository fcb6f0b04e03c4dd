#pragma once

#include <functional>

// Runs body(part) for parts 0 .. parts-1 and returns when all are done. The parts are shared
// between this thread and a pool of workers started once, so a call costs no thread start-up
// (a frame of the view calls it three times). Calls may come from one thread at a time.
void InParallel(unsigned parts, const std::function<void(unsigned)>& body);
