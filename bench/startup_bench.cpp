// The in-process cost of a start-up: building the command tree (which must not decode the
// data-command registry) and what the first look into a data-command group adds.
#include <benchmark/benchmark.h>

#include "cli/command.hpp"
#include "cmd/root.hpp"
#include "korvane/registry.hpp"
#include "output/output.hpp"

namespace {

// A run's dependencies with nowhere to print: building the tree touches none of them.
struct QuietDeps {
  vidrune::Context ctx;
  vidrune::output::Output out{nullptr, nullptr};
  vidrune::cmd::Deps deps{ctx, out};
};

void BM_RootCommandTree(benchmark::State& state) {
  QuietDeps q;
  for (auto _ : state) benchmark::DoNotOptimize(vidrune::cmd::NewRootCommand(q.deps));
}
BENCHMARK(BM_RootCommandTree);

void BM_RegistryLoad(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(vidrune::korvane::Load());
}
BENCHMARK(BM_RegistryLoad);

// A group's commands listed and one of them made, from the decoded registry (the registry
// itself is decoded once per process and so is paid only by the first iteration).
void BM_BuildCreatorGroup(benchmark::State& state) {
  QuietDeps q;
  for (auto _ : state) {
    auto root = vidrune::cmd::NewRootCommand(q.deps);
    vidrune::cli::Command* list = root->FindChild("creator")->FindChild("list");
    list->EnsureBuilt();
    benchmark::DoNotOptimize(list);
  }
}
BENCHMARK(BM_BuildCreatorGroup);

}  // namespace
