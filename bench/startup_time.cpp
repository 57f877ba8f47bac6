// Time from starting the agent to its first answered GET /status, in milliseconds.
// Usage: startup_time <agent-binary> [runs]. The agent is stopped through /stop after each run.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "support/raw_http.h"

extern char** environ;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <agent-binary> [runs]\n", argv[0]);
        return 2;
    }
    // Five runs by default; the median is times[size / 2], so for 5 runs it is the third, and for
    // an even count the upper of the two middle values.
    const int runs = argc > 2 ? std::stoi(argv[2]) : 5;
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
        // posix_spawn needs argv ended by nullptr; "-b" is a background flag, so the agent opens
        // no notice box that would delay it.
        std::vector<char*> arguments{argv[1], const_cast<char*>("-b"), nullptr};
        // The clock starts before the spawn, so process creation counts in the time.
        const auto started = std::chrono::steady_clock::now();
        pid_t child = 0;
        if (posix_spawn(&child, argv[1], nullptr, nullptr, arguments.data(), environ) != 0) return 1;
        const auto deadline = started + std::chrono::seconds(10);
        bool answered = false;
        // Polls every 0.5 ms until a 200 or the 10 s deadline; one attempt may itself wait up to 2
        // s.
        while (!answered && std::chrono::steady_clock::now() < deadline) {
            answered = dorvek::test::status_of(dorvek::test::raw_exchange(9095, "GET /status HTTP/1.0\r\n\r\n",
                                                                          std::chrono::seconds(2))) == 200;
            if (!answered) std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        // Sent even without an answer; waitpid then reaps the agent, so the next run's agent does
        // not find a running one and leave early.
        dorvek::test::raw_exchange(9095, "GET /stop HTTP/1.0\r\n\r\n");
        int status = 0;
        waitpid(child, &status, 0);
        if (!answered) {
            std::fprintf(stderr, "run %d: no answer within 10 s\n", run);
            return 1;
        }
        times.push_back(ms);
    }
    std::sort(times.begin(), times.end());
    std::printf("startup_to_first_status_ms median=%.1f min=%.1f max=%.1f runs=%d\n", times[times.size() / 2],
                times.front(), times.back(), runs);
    return 0;
}
