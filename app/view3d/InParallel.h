#pragma once

#include <thread>
#include <vector>

// Runs body(part) for parts 0 .. parts-1 on as many threads, the first on this one.
template <class Body>
void InParallel(unsigned parts, const Body& body)
{
    std::vector<std::thread> workers;
    workers.reserve(parts > 0 ? parts - 1 : 0);
    for (unsigned part = 1; part < parts; ++part) workers.emplace_back([&body, part] { body(part); });
    body(0);
    for (std::thread& t : workers) t.join();
}
