#pragma once

#include "packs/xml/XmlDocument.h"

#include <QByteArrayView>

#include <algorithm>
#include <vector>

// Named things (modules, entries) looked up by name without letter case, as
// xml::compareNames compares them; among equal names the first one added
// answers, as in document order. Packs are read in sorted order, so the names
// usually come sorted and are taken as they are, and lookups in ascending
// order walk the list once; names out of order are sorted (stably) first.
// An item can be marked as found, and the marks read back in the order the
// items were added. `Value` is what a lookup gives back (a node, or a node
// with what the caller read of it).
template <typename Value>
class TNameIndex
{
public:
    struct Item
    {
        QByteArrayView name;
        Value value;
        int order;              // position in the order of adding
        bool sameAsPrevious;    // equal name to the item before it
        int runStart;           // position of the first item of its run of equal names
    };

    void reset()
    {
        FItems.clear();
        FFound.clear();
        FCursor = 0;
    }
    void reserve(size_t n) { FItems.reserve(n); }
    void add(QByteArrayView name, const Value &value) { FItems.push_back({name, value, int(FItems.size()), false, 0}); }
    // Call once every item is added, before the first lookup.
    void seal()
    {
        if (!markRuns()) {
            std::stable_sort(FItems.begin(), FItems.end(),
                             [](const Item &a, const Item &b) { return xml::compareNames(a.name, b.name) < 0; });
            markRuns();
        }
        FFound.assign(FItems.size(), 0);
        FRunMarked.assign(FItems.size(), 0);
        FCursor = 0;
    }
    bool empty() const { return FItems.empty(); }
    size_t size() const { return FItems.size(); }

    // The first item named `name`, or nullptr.
    const Item *find(QByteArrayView name)
    {
        const qsizetype at = position(name);
        return at < 0 ? nullptr : &FItems[size_t(at)];
    }
    // The same, marking every item of that name as found. A run of equal
    // names is walked once, however often its name is looked up: a module
    // may hold one name a million times.
    const Item *markFound(QByteArrayView name)
    {
        const qsizetype at = position(name);
        if (at < 0)
            return nullptr;
        size_t i = size_t(at);
        if (!FRunMarked[i]) {
            FRunMarked[i] = 1;
            do
                FFound[size_t(FItems[i].order)] = 1;
            while (++i < FItems.size() && FItems[i].sameAsPrevious);
        }
        return &FItems[size_t(at)];
    }
    // Whether the item added as number `order` was marked.
    bool found(size_t order) const { return FFound[order] != 0; }

private:
    // Notes runs of equal names; false, with nothing noted, when the items
    // are not in ascending order.
    bool markRuns()
    {
        if (!FItems.empty()) {
            FItems[0].sameAsPrevious = false;
            FItems[0].runStart = 0;
        }
        for (size_t i = 1; i < FItems.size(); ++i) {
            const int c = xml::compareNames(FItems[i - 1].name, FItems[i].name);
            if (c > 0)
                return false;
            FItems[i].sameAsPrevious = c == 0;
            FItems[i].runStart = c == 0 ? FItems[i - 1].runStart : int(i);
        }
        return true;
    }

    // Walks on from where the last lookup ended, so lookups in ascending
    // order cost one comparison or so each. Only a name not found without
    // moving may lie behind: it is looked up again from the start.
    qsizetype position(QByteArrayView name)
    {
        const size_t n = FItems.size();
        const size_t start = FCursor;
        int c = 1;
        while (FCursor < n && (c = xml::compareNames(FItems[FCursor].name, name)) < 0)
            ++FCursor;
        if (c == 0 && FCursor < n) {
            FCursor = size_t(FItems[FCursor].runStart);
            return qsizetype(FCursor);
        }
        if (FCursor != start || start == 0 || xml::compareNames(name, FItems[start - 1].name) > 0)
            return -1;
        FCursor = size_t(std::lower_bound(FItems.begin(), FItems.end(), name,
                                          [](const Item &item, QByteArrayView key) {
                                              return xml::compareNames(item.name, key) < 0;
                                          }) - FItems.begin());
        return FCursor < n && xml::namesEqual(FItems[FCursor].name, name) ? qsizetype(FCursor) : -1;
    }

    std::vector<Item> FItems;
    std::vector<char> FFound;
    std::vector<char> FRunMarked;   // by run start: the run's items are marked
    size_t FCursor = 0;
};
