// Costs of the smart-card layer on a SoftHSM2 token that the caller prepared (SOFTHSM2_CONF
// set; BENCH_SLOT, BENCH_MODULE in the environment): the calls in this process and, as the
// agent makes them, in the card helper process (BENCH_CARD_HELPER); and the driver scan of
// this machine.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "pkcs11/isolated_card_operations.h"
#include "pkcs11/pkcs11_manager.h"

namespace {

using namespace dorvek::pkcs11;

/// Where the calls run: 0 in this process, 1 in the card helper.
PKCS11Manager bench_manager(std::int64_t isolated) {
    DriverScanSettings settings;
    settings.known_libs = {{"Linux", {std::getenv("BENCH_MODULE")}}};
    settings.search_dirs = {};
    std::shared_ptr<const CardOperations> operations;
    if (isolated != 0) operations = std::make_shared<const IsolatedCardOperations>(std::getenv("BENCH_CARD_HELPER"));
    return PKCS11Manager("Linux", settings, operations);
}

void list_certificates(benchmark::State& state) {
    const PKCS11Manager manager = bench_manager(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(manager.list_certificates());
}
BENCHMARK(list_certificates)->ArgName("in_helper")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void sign_digest_with_login(benchmark::State& state) {
    const PKCS11Manager manager = bench_manager(state.range(0));
    const dorvek::SecretText pin("1234");
    const Bytes digest(32, 0x5a);
    const unsigned long slot = std::stoul(std::getenv("BENCH_SLOT"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            manager.sign_digest(slot, pin, digest, std::string(std::getenv("BENCH_MODULE")), Bytes{0x01}));
    }
}
BENCHMARK(sign_digest_with_login)->ArgName("in_helper")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void driver_scan_of_this_machine(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(scan_available_libraries(current_os_name()));
}
BENCHMARK(driver_scan_of_this_machine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
