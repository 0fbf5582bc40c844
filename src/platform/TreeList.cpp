/*
 * Holds a two-level list (top rows, each with child rows beneath it) as a Qt item model for views.
 * All rows sit in one flat vector in display order, each top followed by its children; per-module
 * vectors give each top's flat position and a serial number that stays fixed while other modules
 * come and go, and child indexes carry that serial so they can find their parent. Each cell's text
 * is an offset and length into one shared UTF-16 buffer that only grows until it is compacted.
 * Hidden rows are left out of what the views see through lazily built maps. BeginUpdate/EndUpdate
 * batches turn structural changes into a single model reset and visibility changes into one layout
 * change.
 */
#include "platform/TreeList.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace {

// Decodes well-formed UTF-8 into `out`, which has room for one unit per byte,
// and returns the number of units; -1 at a malformed sequence, which is left
// to QStringDecoder and its rules for replacing bad input. A U+FEFF is a
// character of the text like any other, at its start too. Texts of packs are almost always well formed, and the
// short texts of a grid pay for little more than the decoding itself this way.
// Measured against QStringDecoder for every cell (made per call or kept):
// 100k grid rebuild 23-25 ms against 31-34 ms, which is the whole margin of the
// rebuild's target (no slower than loading the pair, ~30 ms); 1M rebuild
// 240-325 ms against 350-450 ms.
qsizetype decodeUtf8(QByteArrayView bytes, char16_t *out)
{
    // Bytes are read unsigned so that the lead-byte ranges below compare as intended.
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const auto *end = p + bytes.size();
    char16_t *o = out;
    while (p < end) {
        const unsigned b = *p;
        // ASCII is checked first because it is by far the most common case.
        if (b < 0x80) {
            *o++ = char16_t(b);
            ++p;
        } else if (b >= 0xE0 && b <= 0xEF && end - p >= 3 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
            // Three-byte form, e.g. E2 82 AC: (2<<12)|(2<<6)|0x2C = 0x20AC. Values below 0x800
            // would be overlong encodings, and D800-DFFF are surrogates, which UTF-8 must not
            // carry.
            const unsigned c = ((b & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
            if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
                return -1;
            *o++ = char16_t(c);
            p += 3;
        } else if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            *o++ = char16_t(((b & 0x1Fu) << 6) | (p[1] & 0x3Fu));
            p += 2;
        } else if (b >= 0xF0 && b <= 0xF4 && end - p >= 4 && (p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80
                   && (p[3] & 0xC0) == 0x80) {
            // Four-byte form, e.g. F0 9F 98 80 gives 0x1F600. It is written as a surrogate pair:
            // 0xF600>>10 = 0x3D gives D83D, and 0xF600&0x3FF = 0x200 gives DE00. Two units for
            // four bytes stays within the one-unit-per-byte room.
            const unsigned c = ((b & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
            if (c < 0x10000 || c > 0x10FFFF)
                return -1;
            *o++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
            *o++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
            p += 4;
        } else {
            // A stray continuation byte, a truncated sequence or an invalid lead byte (C0, C1, F5
            // and above) all end up here.
            return -1;
        }
    }
    return o - out;
}

} // namespace

// A column count below 1 is raised to 1. Every column starts out not editable.
TTreeList::TTreeList(int columnCount, QObject *parent)
    : QAbstractItemModel(parent), FColumns(std::max(columnCount, 1)), FEditable(size_t(FColumns), false)
{
}

TTreeList::~TTreeList() = default;

void TTreeList::SetHeaders(const QStringList &headers)
{
    FHeaders = headers;
    // The signal covers every column, because the new list may be longer or shorter than the old
    // one and FHeaders.value gives an empty header for any missing entry.
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, FColumns - 1);
}

void TTreeList::SetColumnEditable(int column, bool editable)
{
    // An out-of-range column is ignored without any notice.
    if (column >= 0 && column < FColumns)
        FEditable[size_t(column)] = editable;
}

bool TTreeList::ColumnEditable(int column) const
{
    return column >= 0 && column < FColumns && FEditable[size_t(column)];
}

void TTreeList::SetCanEdit(std::function<bool(int, int)> canEdit)
{
    FCanEdit = std::move(canEdit);
}

bool TTreeList::CanEdit(int row, int column) const
{
    // A cell is editable only when its column is editable and the FCanEdit callback, if one is
    // set, agrees for that particular cell.
    if (row < 0 || row >= Count() || !ColumnEditable(column))
        return false;
    return !FCanEdit || FCanEdit(row, column);
}

// ---------------------------------------------------------------------------
// Batched updates

void TTreeList::BeginUpdate()
{
    // Batches nest. Only the outermost EndUpdate sends signals.
    ++FUpdateDepth;
}

void TTreeList::EndUpdate()
{
    // An EndUpdate with no open batch does nothing, so unbalanced calls cannot drive the depth
    // below zero.
    if (FUpdateDepth == 0 || --FUpdateDepth > 0)
        return;
    if (FResetting) {
        // A Clear inside the batch kept the text buffer for the rows that
        // followed it; give back what they leave unused.
        const size_t liveText = FTextSize - FTextGarbage;
        // Example: with a capacity of 200000 units and 30000 live, 30000 < 50000, so the buffer
        // shrinks to 60000. The capacity is set before compactText is called because compactText
        // allocates exactly FTextCapacity units.
        if (FTextCapacity > 65536 && liveText < FTextCapacity / 4) {
            if (liveText == 0) {
                FText.reset();
                FTextSize = FTextCapacity = FTextGarbage = 0;
            } else {
                FTextCapacity = std::max<size_t>(liveText * 2, 4096);
                compactText();
            }
        }
        FResetting = false;
        FVisibilityChanged = false;
        FMapsValid = false;
        // The reset replaces any pending layout change. Because the maps are marked invalid, the
        // views then see them rebuilt from the new rows.
        endResetModel();
        return;
    }
    if (!FVisibilityChanged)
        return;
    FVisibilityChanged = false;
    // The maps still describe the rows as the views saw them: translate the
    // persistent indexes to positions, switch the maps, translate back.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::pair<int, int>> cells;
    cells.reserve(size_t(before.size()));
    for (const QModelIndex &index : before)
        cells.emplace_back(RowOf(index), index.column());
    // From here on, IndexOf rebuilds the maps, so the same flat rows get their new view positions.
    // A row that is now hidden gets an invalid index.
    FMapsValid = false;
    QModelIndexList after;
    after.reserve(before.size());
    for (const auto &[row, column] : cells)
        after.append(row >= 0 ? IndexOf(row, column) : QModelIndex());
    changePersistentIndexList(before, after);
    Q_EMIT layoutChanged();
}

// A change of rows inside a batch turns the batch into one reset.
void TTreeList::structureChanging()
{
    // The first structural change in a batch starts the reset; later changes only ride along with
    // it until EndUpdate.
    if (FResetting)
        return;
    // A pending layoutAboutToBeChanged must be closed with layoutChanged before the reset begins,
    // so the views never see the two nested.
    if (FVisibilityChanged) {
        FVisibilityChanged = false;
        Q_EMIT layoutChanged();
    }
    FResetting = true;
    beginResetModel();
}

// ---------------------------------------------------------------------------
// Rows

void TTreeList::Clear()
{
    const bool batch = FUpdateDepth > 0;
    if (batch)
        structureChanging();
    else
        beginResetModel();
    FRows.clear();
    FCells.clear();
    FModulePos.clear();
    FModuleSerial.clear();
    // Serials start again at zero after this, which is fine because every index a view held is
    // dropped by the reset.
    FSerialModule.clear();
    // Inside a batch the rows are usually rebuilt at once: the text buffer is
    // kept for them instead of being grown again from nothing.
    if (!batch) {
        FText.reset();
        FTextCapacity = 0;
    }
    FTextSize = FTextGarbage = 0;
    FHiddenCount = 0;
    FMapsValid = false;
    const bool hadFocus = FFocusRow >= 0;
    FFocusRow = -1;
    FFocusColumn = -1;
    if (!batch)
        endResetModel();
    // Focus is reported only after the reset, so listeners see the model already empty.
    if (hadFocus)
        Q_EMIT FocusChanged(-1, -1);
}

// Places one row at flat position `at` and updates every per-module vector. A new top gets the
// next serial, which is never reused. Example: with tops at rows 0 and 3, inserting a top at 3 as
// module 1 makes FModulePos [0,3,3]. The loop then moves the old module 1 to row 4 and its serial
// to module 2. The caller sends any model signals.
int TTreeList::insertRow(int at, int module, bool isTop)
{
    const bool append = at == Count();
    Row row;
    row.module = module;
    row.isTop = isTop;
    if (append) {
        FRows.push_back(row);
        FCells.resize(FCells.size() + size_t(FColumns));
    } else {
        FRows.insert(FRows.begin() + at, row);
        // The cells of a row are stored together, so a middle insert shifts the cells of every
        // later row by FColumns.
        FCells.insert(FCells.begin() + ptrdiff_t(at) * FColumns, size_t(FColumns), Cell());
    }
    if (isTop) {
        const auto serial = std::uint32_t(FSerialModule.size());
        FModulePos.insert(FModulePos.begin() + module, at);
        FModuleSerial.insert(FModuleSerial.begin() + module, serial);
        FSerialModule.push_back(module);
        if (!append) {
            // The rows after a new top belong to modules that are now one index higher.
            for (size_t i = size_t(at) + 1; i < FRows.size(); ++i)
                ++FRows[i].module;
            for (size_t m = size_t(module) + 1; m < FModulePos.size(); ++m) {
                ++FModulePos[m];
                ++FSerialModule[FModuleSerial[m]];
            }
        }
    } else if (!append) {
        // A new child shifts the top rows of all later modules down by one.
        for (size_t m = size_t(module) + 1; m < FModulePos.size(); ++m)
            ++FModulePos[m];
    }
    // Focus stays on the same row even though that row's number grows.
    if (FFocusRow >= at)
        ++FFocusRow;
    FMapsValid = false;
    return at;
}

int TTreeList::AddTop(QStringView text0)
{
    const int at = Count();
    const bool notify = FUpdateDepth == 0;
    if (!notify) {
        structureChanging();
    } else {
        // The new top is appended, so in the views it becomes the last top row. The count is taken
        // before the insert.
        const int viewRow = viewTopCount();
        beginInsertRows(QModelIndex(), viewRow, viewRow);
    }
    insertRow(at, TopCount(), true);
    if (!text0.isEmpty()) {
        const bool resetting = FResetting;
        FResetting = true;   // no dataChanged for a row the views have not seen
        SetText(at, 0, text0);
        FResetting = resetting;
    }
    if (notify)
        endInsertRows();
    return at;
}

int TTreeList::AddChild(int parent, QStringView text0)
{
    if (parent < 0 || parent >= Count())
        return -1;
    const int module = FRows[size_t(parent)].module;
    const int top = FModulePos[size_t(module)];
    // A child is always appended after the last child of its module, whether `parent` is the top
    // itself or one of its children.
    const int at = size_t(module) + 1 < FModulePos.size() ? FModulePos[size_t(module) + 1] : Count();
    bool notify = false;
    if (FUpdateDepth > 0) {
        structureChanging();
    } else if (viewRowOf(top) >= 0) {
        const int viewRow = viewChildCount(module);
        beginInsertRows(IndexOf(top), viewRow, viewRow);
        notify = true;
    }
    insertRow(at, module, false);
    if (!text0.isEmpty()) {
        const bool resetting = FResetting;
        FResetting = true;
        SetText(at, 0, text0);
        FResetting = resetting;
    }
    if (notify)
        endInsertRows();
    return at;
}

int TTreeList::InsertTop(int index, QStringView text0)
{
    index = std::clamp(index, 0, TopCount());
    // An index equal to TopCount appends at the end of the flat rows.
    const int at = index < TopCount() ? TopRow(index) : Count();
    BeginUpdate();
    // Inserting in the middle shifts view rows and serial-bearing indexes, so it always goes
    // through a reset instead of an insert signal.
    structureChanging();
    insertRow(at, index, true);
    if (!text0.isEmpty())
        SetText(at, 0, text0);
    EndUpdate();
    return at;
}

int TTreeList::InsertChild(int parent, int index, QStringView text0)
{
    if (parent < 0 || parent >= Count() || Level(parent) != 0)
        return -1;
    index = std::clamp(index, 0, ChildCount(parent));
    // Children directly follow their top, so the child with position `index` sits at flat row
    // parent + 1 + index.
    const int at = parent + 1 + index;
    BeginUpdate();
    structureChanging();
    insertRow(at, FRows[size_t(parent)].module, false);
    if (!text0.isEmpty())
        SetText(at, 0, text0);
    EndUpdate();
    return at;
}

void TTreeList::DeleteRow(int row)
{
    if (row < 0 || row >= Count())
        return;
    // Sent before anything changes, so listeners can still read the row and its children.
    Q_EMIT RowDeleting(row);
    const Row removed = FRows[size_t(row)];
    // Deleting a top also deletes all of its children.
    const int count = removed.isTop ? 1 + ChildCount(row) : 1;
    const int end = row + count;

    // Focus goes to the next shown row, else to the previous one.
    if (FFocusRow >= row && FFocusRow < end) {
        int next = -1;
        // Rows are still numbered as before the delete here. Example: deleting a top at row 3 with
        // two children (end 6) and focus on row 4 moves the focus to row 6, which the adjustment
        // further down turns into row 3.
        for (int r = end; r < Count() && next < 0; ++r)
            if (viewRowOf(r) >= 0)
                next = r;
        for (int r = row - 1; r >= 0 && next < 0; --r)
            if (viewRowOf(r) >= 0)
                next = r;
        SetFocused(next, next >= 0 ? FFocusColumn : -1);
    }

    bool notify = false;
    if (FUpdateDepth > 0) {
        structureChanging();
    } else if (const int viewRow = viewRowOf(row); viewRow >= 0) {
        const QModelIndex parentIndex = removed.isTop ? QModelIndex() : IndexOf(Parent(row));
        // A top and its children disappear as a single view row under the root, because the
        // children are nested under that row.
        beginRemoveRows(parentIndex, viewRow, viewRow);
        notify = true;
    }

    for (int r = row; r < end; ++r) {
        if (!FRows[size_t(r)].visible)
            --FHiddenCount;
        for (int c = 0; c < FColumns; ++c)
            FTextGarbage += cell(r, c).length;
    }
    FRows.erase(FRows.begin() + row, FRows.begin() + end);
    FCells.erase(FCells.begin() + ptrdiff_t(row) * FColumns, FCells.begin() + ptrdiff_t(end) * FColumns);
    const size_t module = size_t(removed.module);
    if (removed.isTop) {
        // Marking the serial -1 makes any index still holding it resolve to no row in RowOf and
        // parent.
        FSerialModule[FModuleSerial[module]] = -1;
        FModulePos.erase(FModulePos.begin() + ptrdiff_t(module));
        FModuleSerial.erase(FModuleSerial.begin() + ptrdiff_t(module));
        for (size_t i = size_t(row); i < FRows.size(); ++i)
            --FRows[i].module;
        for (size_t m = module; m < FModulePos.size(); ++m) {
            FModulePos[m] -= count;
            --FSerialModule[FModuleSerial[m]];
        }
    } else {
        for (size_t m = module + 1; m < FModulePos.size(); ++m)
            FModulePos[m] -= count;
    }
    if (FFocusRow >= end)
        FFocusRow -= count;
    FMapsValid = false;
    if (notify)
        endRemoveRows();
}

int TTreeList::Parent(int row) const
{
    const Row &r = FRows[size_t(row)];
    // A child's parent is the top row of its module.
    return r.isTop ? -1 : FModulePos[size_t(r.module)];
}

int TTreeList::ChildCount(int row) const
{
    const Row &r = FRows[size_t(row)];
    if (!r.isTop)
        return 0;
    const size_t next = size_t(r.module) + 1;
    const int end = next < FModulePos.size() ? FModulePos[next] : Count();
    // The children are the rows between this top and the next module's top, or the end of the
    // list.
    return end - row - 1;
}

// ---------------------------------------------------------------------------
// Texts: one UTF-16 buffer for all cells; a changed cell leaves its old text
// behind until the buffer is compacted.

QStringView TTreeList::Text(int row, int column) const
{
    if (row < 0 || row >= Count() || column < 0 || column >= FColumns)
        return {};
    const Cell &c = cell(row, column);
    // The view points into the shared buffer and stays valid only until the next change of texts,
    // which may move or compact the buffer.
    return c.length ? QStringView(FText.get() + c.offset, qsizetype(c.length)) : QStringView();
}

void TTreeList::Reserve(int rows, qsizetype textUnits)
{
    if (rows > 0) {
        FRows.reserve(size_t(rows));
        FCells.reserve(size_t(rows) * size_t(FColumns));
    }
    // Unlike reserveText, this grows the buffer to exactly the amount asked for, which suits a
    // caller that knows the total text size ahead of time.
    if (textUnits > 0 && FTextSize + size_t(textUnits) > FTextCapacity) {
        // Exactly the room asked for: the text written so far moves once. A
        // buffer with nothing in it (after a Clear in a batch) goes first.
        if (FTextSize == 0)
            FText.reset();
        std::unique_ptr<char16_t[]> grown(new char16_t[FTextSize + size_t(textUnits)]);
        if (FTextSize)
            std::memcpy(grown.get(), FText.get(), FTextSize * sizeof(char16_t));
        FText = std::move(grown);
        FTextCapacity = FTextSize + size_t(textUnits);
    }
}

// Makes room for `units` more units at the end of the buffer and returns where they go. The caller
// writes there and then advances FTextSize itself. Any earlier pointer into the buffer is invalid
// after this call.
char16_t *TTreeList::reserveText(qsizetype units)
{
    const size_t need = FTextSize + size_t(units);
    if (need > FTextCapacity) {
        // Compaction is tried only when garbage is over half the used size and over 65536 units,
        // so buffers with little waste just grow.
        if (FTextGarbage > FTextSize / 2 && FTextGarbage > 65536) {
            compactText();
            if (FTextSize + size_t(units) <= FTextCapacity)
                return FText.get() + FTextSize;
        }
        // Doubling keeps repeated appends linear in cost. 4096 units is the smallest buffer.
        const size_t capacity = std::max<size_t>({need, FTextCapacity * 2, 4096});
        std::unique_ptr<char16_t[]> grown(new char16_t[capacity]);
        if (FTextSize)
            std::memcpy(grown.get(), FText.get(), FTextSize * sizeof(char16_t));
        FText = std::move(grown);
        FTextCapacity = capacity;
    }
    return FText.get() + FTextSize;
}

void TTreeList::compactText()
{
    // The new buffer has the same capacity as the old one. Live cells are copied in cell order, so
    // texts end up in row and column order.
    std::unique_ptr<char16_t[]> packed(new char16_t[FTextCapacity]);
    size_t size = 0;
    for (Cell &c : FCells) {
        if (!c.length)
            continue;
        std::memcpy(packed.get() + size, FText.get() + c.offset, c.length * sizeof(char16_t));
        c.offset = std::uint32_t(size);
        size += c.length;
    }
    FText = std::move(packed);
    FTextSize = size;
    FTextGarbage = 0;
}

void TTreeList::SetText(int row, int column, QStringView text)
{
    if (row < 0 || row >= Count() || column < 0 || column >= FColumns)
        return;
    // A text taken from another cell points into the buffer, which may move
    // or be compacted while room is made for the copy.
    const auto at = reinterpret_cast<std::uintptr_t>(text.utf16());
    const auto buffer = reinterpret_cast<std::uintptr_t>(FText.get());
    // The check is done on addresses because a view cannot tell whether it points into this
    // buffer.
    if (!text.isEmpty() && FText && at >= buffer && at < buffer + FTextCapacity * sizeof(char16_t)) {
        const QString copy = text.toString();
        SetText(row, column, copy);
        return;
    }
    Cell fresh;
    if (!text.isEmpty()) {
        // The new text is stored before the old cell is read, because reserveText may compact and
        // so rewrite every cell's offset.
        char16_t *out = reserveText(text.size());
        std::memcpy(out, text.utf16(), size_t(text.size()) * sizeof(char16_t));
        // An empty text leaves the cell as a default Cell, and Text returns an empty view for it.
        fresh = {std::uint32_t(FTextSize), std::uint32_t(text.size())};
        FTextSize += size_t(text.size());
    }
    Cell &c = cell(row, column);
    FTextGarbage += c.length;
    c = fresh;
    // During a reset, or for a row not yet shown, no dataChanged is sent. IndexOf is also invalid
    // for hidden rows.
    if (!FResetting) {
        const QModelIndex index = IndexOf(row, column);
        if (index.isValid())
            Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    }
}

void TTreeList::SetTextUtf8(int row, int column, QByteArrayView utf8)
{
    if (row < 0 || row >= Count() || column < 0 || column >= FColumns)
        return;
    if (utf8.isEmpty()) {
        SetText(row, column, {});
        return;
    }
    // Decoded straight into the buffer: no temporary string per cell.
    char16_t *out = reserveText(utf8.size());
    qsizetype decoded = decodeUtf8(utf8, out);
    // A partial decode is simply left behind: FTextSize has not moved, so the fallback writes over
    // it.
    if (decoded < 0) {
        QStringDecoder decoder(QStringDecoder::Utf8,
                               QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
        // This may move the buffer again, so `out` is taken anew. ConvertInitialBom keeps a
        // leading BOM as U+FEFF, the same as the fast path does.
        out = reserveText(decoder.requiredSpace(utf8.size()));
        decoded = reinterpret_cast<char16_t *>(decoder.appendToBuffer(reinterpret_cast<QChar *>(out), utf8)) - out;
    }
    const auto length = std::uint32_t(decoded);
    Cell &c = cell(row, column);
    FTextGarbage += c.length;
    c = {std::uint32_t(FTextSize), length};
    FTextSize += length;
    if (!FResetting) {
        const QModelIndex index = IndexOf(row, column);
        if (index.isValid())
            Q_EMIT dataChanged(index, index, {Qt::DisplayRole, Qt::EditRole});
    }
}

// ---------------------------------------------------------------------------
// Visibility, focus, requests

void TTreeList::SetVisible(int row, bool visible)
{
    // Nothing happens for an unknown row or for a row that already has that visibility.
    if (row < 0 || row >= Count() || FRows[size_t(row)].visible == visible)
        return;
    const bool batch = FUpdateDepth > 0;
    // A lone change gets its own batch, so EndUpdate sends the matching layoutChanged.
    if (!batch)
        BeginUpdate();
    if (!FResetting && !FVisibilityChanged) {
        FVisibilityChanged = true;
        // Fix the maps as the views know them until the end of the batch.
        ensureMaps();
        Q_EMIT layoutAboutToBeChanged();
    }
    FRows[size_t(row)].visible = visible;
    // FHiddenCount tells ensureMaps whether any maps are needed at all.
    FHiddenCount += visible ? -1 : 1;
    if (!batch)
        EndUpdate();
}

void TTreeList::SetFocused(int row, int column)
{
    // Any row out of range, including any negative value, clears the focus. Without a row there is
    // no column either.
    if (row < -1 || row >= Count())
        row = -1;
    if (row < 0)
        column = -1;
    if (row == FFocusRow && column == FFocusColumn)
        return;
    FFocusRow = row;
    FFocusColumn = column;
    Q_EMIT FocusChanged(row, column);
}

void TTreeList::MakeVisible(int row)
{
    if (row >= 0 && row < Count())
        Q_EMIT MakeVisibleRequested(row);
}

void TTreeList::OpenEditor(int row, int column, bool selectAll)
{
    if (row < 0 || row >= Count())
        return;
    SetFocused(row, column);
    Q_EMIT EditorRequested(row, column, selectAll);
}

void TTreeList::SetExpanded(int row, bool expanded)
{
    // Only the flag is stored; no signal is sent.
    if (row >= 0 && row < Count())
        FRows[size_t(row)].expanded = expanded;
}

// ---------------------------------------------------------------------------
// The rows the views see

void TTreeList::ensureMaps() const
{
    // These members are rebuilt from a const method, so they act as a cache that every structural
    // change invalidates through FMapsValid.
    if (FMapsValid)
        return;
    FMapsValid = true;
    FVisTop.clear();
    FVisChildStart.clear();
    FVisChild.clear();
    FViewRow.clear();
    // With nothing hidden, view positions follow from FModulePos directly, so the maps are left
    // empty and their memory is released.
    if (FHiddenCount == 0) {
        FVisTop.shrink_to_fit();
        FVisChild.shrink_to_fit();
        FViewRow.shrink_to_fit();
        return;
    }
    const size_t modules = FModulePos.size();
    FViewRow.assign(FRows.size(), -1);
    // There is one extra entry at the end, so each module's visible children lie between its start
    // entry and the next one.
    FVisChildStart.resize(modules + 1);
    for (size_t m = 0; m < modules; ++m) {
        FVisChildStart[m] = int(FVisChild.size());
        const int top = FModulePos[m];
        // A hidden top hides its children too: its start entry equals the next module's start, so
        // its child count is zero.
        if (!FRows[size_t(top)].visible)
            continue;
        FViewRow[size_t(top)] = int(FVisTop.size());
        FVisTop.push_back(int(m));
        const int end = m + 1 < modules ? FModulePos[m + 1] : Count();
        int viewRow = 0;
        for (int r = top + 1; r < end; ++r) {
            if (!FRows[size_t(r)].visible)
                continue;
            // A child's view row counts only the shown children before it in its module.
            FViewRow[size_t(r)] = viewRow++;
            FVisChild.push_back(r);
        }
    }
    FVisChildStart[modules] = int(FVisChild.size());
}


int TTreeList::viewRowOf(int row) const
{
    ensureMaps();
    if (row < 0 || row >= Count())
        return -1;
    if (mapsAllShown()) {
        const Row &r = FRows[size_t(row)];
        // With every row shown, a top's view row is its module index, and a child's view row is
        // its offset below its top.
        return r.isTop ? r.module : row - FModulePos[size_t(r.module)] - 1;
    }
    return FViewRow[size_t(row)];
}

int TTreeList::viewTopCount() const
{
    ensureMaps();
    return mapsAllShown() ? TopCount() : int(FVisTop.size());
}

int TTreeList::viewTopAt(int viewRow) const
{
    ensureMaps();
    return mapsAllShown() ? viewRow : FVisTop[size_t(viewRow)];
}

int TTreeList::viewChildCount(int module) const
{
    ensureMaps();
    if (mapsAllShown())
        return ChildCount(FModulePos[size_t(module)]);
    return FVisChildStart[size_t(module) + 1] - FVisChildStart[size_t(module)];
}

int TTreeList::viewChildAt(int module, int viewRow) const
{
    ensureMaps();
    if (mapsAllShown())
        return FModulePos[size_t(module)] + 1 + viewRow;
    return FVisChild[size_t(FVisChildStart[size_t(module)] + viewRow)];
}

QModelIndex TTreeList::IndexOf(int row, int column) const
{
    if (column < 0 || column >= FColumns)
        return {};
    const int viewRow = viewRowOf(row);
    if (viewRow < 0)
        return {};
    const Row &r = FRows[size_t(row)];
    if (r.isTop)
        return createIndex(viewRow, column, quintptr(0));
    // Children carry the serial plus one, so an internalId of 0 can mark a top. The serial, unlike
    // the module index, stays the same when earlier modules are inserted or deleted.
    return createIndex(viewRow, column, quintptr(FModuleSerial[size_t(r.module)]) + 1);
}

int TTreeList::RowOf(const QModelIndex &index) const
{
    // Indexes from another model, or ones that are stale or out of range, give -1.
    if (!index.isValid() || index.model() != this)
        return -1;
    if (index.internalId() == 0) {
        if (index.row() >= viewTopCount())
            return -1;
        return FModulePos[size_t(viewTopAt(index.row()))];
    }
    const size_t serial = size_t(index.internalId() - 1);
    if (serial >= FSerialModule.size() || FSerialModule[serial] < 0)
        return -1;
    const int module = FSerialModule[serial];
    if (index.row() >= viewChildCount(module))
        return -1;
    return viewChildAt(module, index.row());
}

QModelIndex TTreeList::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= FColumns)
        return {};
    if (!parent.isValid())
        return row < viewTopCount() ? createIndex(row, column, quintptr(0)) : QModelIndex();
    // Only a top row can have children.
    if (parent.internalId() != 0 || parent.row() >= viewTopCount())
        return {};
    const int module = viewTopAt(parent.row());
    if (row >= viewChildCount(module))
        return {};
    return createIndex(row, column, quintptr(FModuleSerial[size_t(module)]) + 1);
}

QModelIndex TTreeList::parent(const QModelIndex &child) const
{
    if (!child.isValid() || child.internalId() == 0)
        return {};
    const size_t serial = size_t(child.internalId() - 1);
    if (serial >= FSerialModule.size() || FSerialModule[serial] < 0)
        return {};
    // This is invalid when the parent top is hidden.
    return IndexOf(FModulePos[size_t(FSerialModule[serial])], 0);
}

int TTreeList::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return viewTopCount();
    // As Qt expects, only column 0 of a top has children.
    if (parent.column() > 0 || parent.internalId() != 0 || parent.row() >= viewTopCount())
        return 0;
    return viewChildCount(viewTopAt(parent.row()));
}

int TTreeList::columnCount(const QModelIndex &) const
{
    return FColumns;
}

bool TTreeList::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant TTreeList::data(const QModelIndex &index, int role) const
{
    if (role == Qt::ToolTipRole) {
        // A cell shows one line of its text: long and multi-line texts are
        // read in full in the tooltip.
        const int row = RowOf(index);
        if (row < 0)
            return {};
        const QStringView text = Text(row, index.column());
        constexpr qsizetype kShortText = 40;
        // Short single-line texts need no tooltip, since the cell already shows them in full.
        if (text.size() <= kShortText && !text.contains(u'\n') && !text.contains(u'\r'))
            return {};
        return text.toString();
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    const int row = RowOf(index);
    if (row < 0)
        return {};
    return Text(row, index.column()).toString();
}

bool TTreeList::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (role != Qt::EditRole)
        return false;
    const int row = RowOf(index);
    if (row < 0)
        return false;
    // The edit is stored and then reported through Edited with the flat row.
    SetText(row, index.column(), value.toString());
    Q_EMIT Edited(row, index.column());
    return true;
}

Qt::ItemFlags TTreeList::flags(const QModelIndex &index) const
{
    const int row = RowOf(index);
    if (row < 0)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Telling views that child rows never have children lets them skip asking.
    if (!FRows[size_t(row)].isTop)
        f |= Qt::ItemNeverHasChildren;
    if (CanEdit(row, index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

QVariant TTreeList::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= FColumns)
        return {};
    if (role == Qt::DisplayRole)
        return FHeaders.value(section);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(Qt::AlignCenter);
    return {};
}
