/*
 * Loads a generated reference and task into two pack documents, and keeps one loaded pair in a
 * function-local slot that is reused while the requested size stays the same; any failure marks
 * the run skipped and returns null.
 */
#include "LoadedPair.h"

#include <QString>

#include <exception>
#include <memory>

namespace bench {

bool loadBoth(TbxLocaleResource &refer, TbxLocaleResource &task, const PackPair &files)
{
    return refer.LoadResource(QString::fromStdString(files.reference.string()))
           && task.LoadResource(QString::fromStdString(files.task.string()));
}

LoadedPair *loadedPair(benchmark::State &state, std::size_t n)
{
    static std::unique_ptr<LoadedPair> slot;
    if (slot && slot->size == n)
        return slot.get();
    // The old pair is freed before the new one is generated, so the two never hold memory at the
    // same time.
    slot.reset();
    try {
        auto pair = std::make_unique<LoadedPair>();
        pair->size = n;
        pair->files = sharedPackPair(n);
        if (!loadBoth(pair->refer, pair->task, pair->files)) {
            state.SkipWithError("the generated packs did not load as valid");
            return nullptr;
        }
        slot = std::move(pair);
        return slot.get();
    } catch (const std::exception &e) {
        state.SkipWithError(e.what());
        return nullptr;
    }
}

} // namespace bench
