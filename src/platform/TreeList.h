#pragma once

#include <QAbstractItemModel>
#include <QByteArrayView>
#include <QStringList>
#include <QStringView>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// The rows of a tree-list grid: two levels of rows that hold nothing but
// plain cell texts, a visible flag per row, and the focused row and column.
//
// A row is named by its position in the complete row order: every row of
// both levels, collapsed and hidden ones included, parents before their
// children. Positions move when rows are inserted or removed before them.
//
// The class is also the Qt model of the grid's view. The view sees only the
// rows whose visible flag is set; changes made between BeginUpdate and
// EndUpdate reach the views as one reset or one layout change, so hiding a
// million rows is one pass, not a million. Everything here needs only QtCore:
// grid operations run on it without a window.
class TTreeList : public QAbstractItemModel
{
    Q_OBJECT
public:
    explicit TTreeList(int columnCount, QObject *parent = nullptr);
    ~TTreeList() override;

    int ColumnCount() const { return FColumns; }
    void SetHeaders(const QStringList &headers);
    QString Header(int column) const { return FHeaders.value(column); }
    void SetColumnEditable(int column, bool editable);
    bool ColumnEditable(int column) const;
    // Asked whenever a view wants to know whether a cell may be edited.
    void SetCanEdit(std::function<bool(int row, int column)> canEdit);
    bool CanEdit(int row, int column) const;

    // Suspends the views' updates; nests. The changes made inside reach the
    // views at the outermost EndUpdate.
    void BeginUpdate();
    void EndUpdate();
    bool Updating() const { return FUpdateDepth > 0; }

    void Clear();
    // Room for this many rows, and for this many UTF-16 units of text, before
    // a batch that fills the list: a list of a million rows that grows as it
    // goes copies its text several times over and leaves the old copies in
    // the heap. Room that is never written costs no memory.
    void Reserve(int rows, qsizetype textUnits);
    // Adds a level-0 row at the end; returns its position.
    int AddTop(QStringView text0 = {});
    // Adds a level-1 row after the last row under `parent`; returns its position.
    int AddChild(int parent, QStringView text0 = {});
    // Removes a row with the rows under it.
    void DeleteRow(int row);
    // Inserts a level-0 row before the level-0 row numbered `index` (at the
    // end when there is none); its position. Views see a reset.
    int InsertTop(int index, QStringView text0 = {});
    // Inserts a level-1 row under `parent` as its child number `index` (the
    // last when there are fewer); its position. Views see a reset.
    int InsertChild(int parent, int index, QStringView text0 = {});

    int Count() const { return int(FRows.size()); }
    int TopCount() const { return int(FModulePos.size()); }
    int TopRow(int index) const { return FModulePos[size_t(index)]; }
    int Level(int row) const { return FRows[size_t(row)].isTop ? 0 : 1; }
    int Parent(int row) const;   // -1 for a level-0 row
    int ChildCount(int row) const;
    int Child(int row, int index) const { return row + 1 + index; }
    bool HasChildren(int row) const { return ChildCount(row) > 0; }
    // Position of a level-0 row among the level-0 rows.
    int TopIndex(int row) const { return FRows[size_t(row)].module; }

    // The view of a cell's text stays valid until the next change of any cell.
    QStringView Text(int row, int column) const;
    QString TextString(int row, int column) const { return Text(row, column).toString(); }
    void SetText(int row, int column, QStringView text);
    void SetTextUtf8(int row, int column, QByteArrayView utf8);

    bool Visible(int row) const { return FRows[size_t(row)].visible; }
    void SetVisible(int row, bool visible);

    int FocusedRow() const { return FFocusRow; }
    int FocusedColumn() const { return FFocusColumn; }
    void SetFocused(int row, int column);

    // Requests to the views: show the row (expand its parent, scroll to it);
    // focus a cell and open its editor.
    void MakeVisible(int row);
    void OpenEditor(int row, int column, bool selectAll);

    // A view remembers here whether a level-0 row is expanded, so that the
    // state survives the row being hidden by a filter and shown again.
    void SetExpanded(int row, bool expanded);
    bool Expanded(int row) const { return FRows[size_t(row)].expanded; }

    QModelIndex IndexOf(int row, int column = 0) const;
    int RowOf(const QModelIndex &index) const;

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    void FocusChanged(int row, int column);
    void MakeVisibleRequested(int row);
    void EditorRequested(int row, int column, bool selectAll);
    // A cell's text was committed by an editor of a view (not by SetText).
    void Edited(int row, int column);
    // A row is about to be removed with DeleteRow.
    void RowDeleting(int row);

private:
    struct Row
    {
        std::int32_t module = 0;   // number of the level-0 row, or of the parent
        bool isTop = false;
        bool visible = true;
        bool expanded = false;
    };
    struct Cell
    {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
    };

    Cell &cell(int row, int column) { return FCells[size_t(row) * size_t(FColumns) + size_t(column)]; }
    const Cell &cell(int row, int column) const { return FCells[size_t(row) * size_t(FColumns) + size_t(column)]; }
    char16_t *reserveText(qsizetype units);
    void compactText();
    int insertRow(int at, int module, bool isTop);
    void structureChanging();

    // The rows the views see.
    void ensureMaps() const;
    // The maps hold no arrays exactly when every row was shown when they were
    // built; a batch that hides rows does not change them before its end.
    bool mapsAllShown() const { return FVisChildStart.empty(); }
    int viewRowOf(int row) const;          // row among its view siblings, -1 when not shown
    int viewTopCount() const;
    int viewChildCount(int module) const;  // module number
    int viewChildAt(int module, int viewRow) const;
    int viewTopAt(int viewRow) const;

    int FColumns;
    QStringList FHeaders;
    std::vector<bool> FEditable;
    std::function<bool(int, int)> FCanEdit;

    std::vector<Row> FRows;
    std::vector<Cell> FCells;
    std::vector<int> FModulePos;             // module number -> position
    std::vector<std::uint32_t> FModuleSerial; // module number -> serial (stable id for the views)
    std::vector<int> FSerialModule;          // serial -> module number, -1 when removed

    std::unique_ptr<char16_t[]> FText;
    std::size_t FTextSize = 0;
    std::size_t FTextCapacity = 0;
    std::size_t FTextGarbage = 0;

    int FHiddenCount = 0;
    int FFocusRow = -1;
    int FFocusColumn = -1;

    int FUpdateDepth = 0;
    bool FResetting = false;
    bool FVisibilityChanged = false;

    mutable bool FMapsValid = false;
    mutable std::vector<int> FVisTop;        // view row -> module number
    mutable std::vector<int> FVisChildStart; // module number -> first slot in FVisChild (size modules + 1)
    mutable std::vector<int> FVisChild;      // slot -> position
    mutable std::vector<int> FViewRow;       // position -> view row, -1 when not shown
};
