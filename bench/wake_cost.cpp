// The CPU time this machine charges a process for waking from a sleep, by the memory the process holds: the floor
// under any periodic look of an idle program. Under a hypervisor that shadows page tables it grows with that memory.
// Usage: bench_wake_cost MiB WAKES INTERVAL-MS; prints the milliseconds per wake-up.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

namespace {

long long RuntimeNs()
{
    std::ifstream stat("/proc/thread-self/schedstat");
    long long ns = 0;
    stat >> ns;
    return ns;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MiB WAKES INTERVAL-MS\n", argv[0]);
        return 2;
    }
    const long mib = std::atol(argv[1]);
    const int wakes = std::atoi(argv[2]);
    const int intervalMs = std::atoi(argv[3]);
    if (mib < 0 || wakes <= 0 || intervalMs <= 0)
        return 2;
    std::vector<char> memory(size_t(mib) << 20);
    std::memset(memory.data(), 1, memory.size()); // resident, as a program's heap is
    const long long before = RuntimeNs();
    for (int i = 0; i < wakes; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    std::printf("%.3f\n", double(RuntimeNs() - before) / wakes / 1e6);
    return memory[memory.size() / 2] == 1 ? 0 : 1;
}
