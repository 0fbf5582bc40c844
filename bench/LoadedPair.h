#pragma once

#include "PackGenerator.h"

#include "packs/LocaleResource.h"

#include <benchmark/benchmark.h>

#include <cstddef>

namespace bench {

// A generated pair read into two pack documents.
struct LoadedPair
{
    std::size_t size = 0;
    PackPair files;
    TbxLocaleResource refer;
    TbxLocaleResource task;
};

// Reads both packs with LoadResource; true when both are valid.
bool loadBoth(TbxLocaleResource &refer, TbxLocaleResource &task, const PackPair &files);

// One loaded pair at a time: the benchmarks of one size run together and a
// loaded 1M pair holds a lot of memory. Null (the run marked failed) when the
// pair cannot be written or read.
LoadedPair *loadedPair(benchmark::State &state, std::size_t n);

} // namespace bench
