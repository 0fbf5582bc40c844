#pragma once

#include <cstdint>
#include <filesystem>

// Synthetic language packs for the benchmarks: an English reference pack and a
// Chinese task pack that translates about 70% of its entries. The files are
// written as plain text, not through the pack document, so a benchmark of the
// document never measures its own output. The same seed gives the same bytes
// on every machine: the generator has its own random source and no clock.
namespace bench {

struct PackPair
{
    std::filesystem::path reference;   // LocaleID 1033, every entry
    std::filesystem::path task;        // LocaleID 2052, the translated entries only
    std::uintmax_t referenceBytes = 0;
    std::uintmax_t taskBytes = 0;
    std::size_t entries = 0;           // entries of the reference
    std::size_t modules = 0;           // modules of the reference
    std::size_t translated = 0;        // entries of the task
};

constexpr std::uint64_t DefaultSeed = 0x5175696c6c6f6eULL;

// Writes "reference-<n>-<seed>.mui" and "task-<n>-<seed>.mui" into `dir` (which
// must exist). Modules hold 5 to 120 entries each and are written in no
// particular order, as are the entries inside them, so reading has real
// sorting to do. Throws std::runtime_error when a file cannot be written.
PackPair generatePackPair(const std::filesystem::path &dir, std::size_t entryCount,
                          std::uint64_t seed = DefaultSeed);

// One scratch folder per process, removed at exit; every benchmark writes
// its files there.
const std::filesystem::path &scratchDir();

// The pair of `entryCount` entries in the scratch folder, generated once per
// process and shared by every benchmark that needs it (the 1M pair takes
// seconds to write).
const PackPair &sharedPackPair(std::size_t entryCount);

} // namespace bench
