#pragma once

#include "platform/QuillonError.h"

#include <QString>
#include <QStringView>

#include <algorithm>
#include <cstdint>
#include <vector>

using Integer = std::int32_t;

enum class TDuplicates { dupIgnore, dupAccept, dupError };

// A list of texts, each with a payload, that can keep itself sorted. Used by
// the finder to order a unit's records by one of their texts: the texts go in
// with the records' positions as payload, the list is sorted, and the payloads
// give the new order.
//
// Case-insensitive comparison folds only the 26 ASCII letters (to upper case,
// so '_' sorts after letters); every other character compares by its code.
template <typename T>
class TStringList
{
public:
    struct TItem
    {
        QString FString;
        T FObject{};
    };

    explicit TStringList(bool CaseSensitive = false)
        : FCaseSensitive(CaseSensitive), FComparer(comparerFor(CaseSensitive))
    {
    }

    int Count() const { return int(FList.size()); }
    bool CaseSensitive() const { return FCaseSensitive; }
    TDuplicates Duplicates() const { return FDuplicates; }
    bool Sorted() const { return FSorted; }

    void SetDuplicates(TDuplicates value) { FDuplicates = value; }

    void SetCaseSensitive(bool value)
    {
        if (value == FCaseSensitive)
            return;
        FCaseSensitive = value;
        FComparer = comparerFor(value);
        if (FSorted)
            Sort();
    }

    void SetSorted(bool value)
    {
        if (value == FSorted)
            return;
        if (value)
            Sort();
        FSorted = value;
    }

    const QString &Strings(int index) const { return item(index).FString; }
    const T &Objects(int index) const { return item(index).FObject; }

    // Appends when unsorted; when sorted, inserts at the place that keeps the
    // order and settles an equal text by the duplicates policy.
    int Add(const QString &S, const T &AData = T{})
    {
        if (!FSorted) {
            FList.push_back({S, AData});
            return Count() - 1;
        }
        int index = 0;
        if (Find(S, index)) {
            switch (FDuplicates) {
            case TDuplicates::dupIgnore:
                return index;
            case TDuplicates::dupError:
                throw EQuillonError(QStringLiteral("String list does not allow duplicates"));
            case TDuplicates::dupAccept:
                break;
            }
        }
        FList.insert(FList.begin() + index, TItem{S, AData});
        return index;
    }

    // Binary search on a sorted list: true with the first equal item's index,
    // or false with the index where S would be inserted.
    bool Find(QStringView S, int &Index) const
    {
        int lo = 0;
        int hi = Count() - 1;
        bool found = false;
        while (lo <= hi) {
            const int mid = lo + (hi - lo) / 2;
            const int c = FComparer(FList[size_t(mid)].FString, S);
            if (c < 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
                if (c == 0)
                    found = true;
            }
        }
        Index = lo;
        return found;
    }

    int IndexOf(QStringView S) const
    {
        if (FSorted) {
            int index = 0;
            return Find(S, index) ? index : -1;
        }
        for (int i = 0; i < Count(); ++i)
            if (FComparer(FList[size_t(i)].FString, S) == 0)
                return i;
        return -1;
    }

    void Delete(int index)
    {
        item(index);
        FList.erase(FList.begin() + index);
    }

    void Clear() { FList.clear(); }

    // Stable, so items with equal texts keep the order they were added in.
    void Sort()
    {
        const TComparer compare = FComparer;
        std::stable_sort(FList.begin(), FList.end(),
                         [compare](const TItem &a, const TItem &b) { return compare(a.FString, b.FString) < 0; });
    }

private:
    const TItem &item(int index) const
    {
        if (index < 0 || index >= Count())
            throw EQuillonError(QStringLiteral("List index out of bounds (%1)").arg(index));
        return FList[size_t(index)];
    }

    using TComparer = int (*)(QStringView, QStringView);

    static char16_t upper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

    template <bool Fold>
    static int compareTexts(QStringView a, QStringView b)
    {
        const qsizetype n = std::min(a.size(), b.size());
        for (qsizetype i = 0; i < n; ++i) {
            char16_t x = a[i].unicode();
            char16_t y = b[i].unicode();
            if constexpr (Fold) {
                x = upper(x);
                y = upper(y);
            }
            if (x != y)
                return x < y ? -1 : 1;
        }
        return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
    }

    static TComparer comparerFor(bool caseSensitive)
    {
        return caseSensitive ? &compareTexts<false> : &compareTexts<true>;
    }

    bool FCaseSensitive;
    TComparer FComparer;
    TDuplicates FDuplicates = TDuplicates::dupError;
    std::vector<TItem> FList;
    bool FSorted = true;
};
