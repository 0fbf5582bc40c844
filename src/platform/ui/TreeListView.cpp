/*
 * A tree view over a TTreeList model that turns grid keys into signals, keeps its current cell and
 * row expansion in step with the list, and edits cells with line edits of unlimited length.
 * TTreeListDelegate paints the current cell with the highlight, chooses a readable text colour per
 * column, records the index under edit in the view's FEditing and hands editor keys back to the
 * view. The view reports Enter, Delete, Ctrl+D and Ctrl+C as GridKeyDown and then, unless the key
 * has become 0, GridKeyUp. Signals from the list drive focus, scrolling, editors and restored
 * expansion, and the view writes its current-cell, expand and collapse changes back to the list.
 */
#include "platform/ui/TreeListView.h"

#include "platform/TreeList.h"
#include "platform/ui/DesktopColors.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyledItemDelegate>

#include <limits>

namespace {

bool isEnter(int key)
{
    // Matches both the main Return key and the keypad Enter key.
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// Keys the grid's handlers own; the view's own handling of them (Qt copies
// the current cell on Ctrl+C, even an empty one) is not wanted.
bool isGridKey(const QKeyEvent *event)
{
    const int key = event->key();
    const bool ctrl = event->modifiers() & Qt::ControlModifier;
    // Enter and Delete count with any modifiers; D and C count only with Ctrl.
    return isEnter(key) || key == Qt::Key_Delete || (ctrl && (key == Qt::Key_D || key == Qt::Key_C));
}

} // namespace

class TTreeListDelegate : public QStyledItemDelegate
{
public:
    explicit TTreeListDelegate(TTreeListView *view) : QStyledItemDelegate(view), FView(view) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Only the current cell gets the highlight, filled in the Active colour so it stays the
        // same when the view loses focus; the base paint then draws on top of it.
        if (index == FView->currentIndex())
            painter->fillRect(option.rect, option.palette.brush(QPalette::Active, QPalette::Highlight));
        QStyledItemDelegate::paint(painter, option, index);
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        auto *editor = new QLineEdit(parent);
        editor->setFrame(false);
        // A line edit holds 32,767 characters unless told otherwise and cuts
        // what it is given to that; a cell's text passes through whole.
        editor->setMaxLength(std::numeric_limits<int>::max());
        // The row and column are captured when the editor opens, so EditorTextChanged always names
        // that cell, or row -1 without a list.
        const int row = FView->FList ? FView->FList->RowOf(index) : -1;
        const int column = index.column();
        // The view is the context object, so the connection also ends if the view is destroyed
        // before the editor.
        QObject::connect(editor, &QLineEdit::textEdited, FView, [view = FView, row, column] {
            Q_EMIT view->EditorTextChanged(row, column);
        });
        // destroyEditor clears FEditing only while it still holds this index, so closing an older
        // editor does not erase a newer one.
        FView->FEditing = index;
        return editor;
    }

    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        if (FView->FEditing == index)
            FView->FEditing = QPersistentModelIndex();
        QStyledItemDelegate::destroyEditor(editor, index);
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The text colour is picked against the background the cell gets: the
        // highlight on the focused cell, else the row's base or tint.
        const QPalette &p = option->palette;
        // Cells other than the current one use AlternateBase or Base, depending on the Alternate
        // feature that alternating row colours set.
        const QColor background = index == FView->currentIndex()
                                      ? p.color(QPalette::Active, QPalette::Highlight)
                                      : p.color(option->features & QStyleOptionViewItem::Alternate ? QPalette::AlternateBase
                                                                                                   : QPalette::Base);
        option->palette.setColor(QPalette::Text, FView->TextColorOn(index.column(), background));
    }

    bool eventFilter(QObject *object, QEvent *event) override
    {
        // ShortcutOverride arrives before the KeyPress, and windowKey decides whether a window
        // shortcut takes the key from the editor.
        if (event->type() == QEvent::ShortcutOverride) {
            auto *editor = qobject_cast<QWidget *>(object);
            if (editor && FView->windowKey(editor, static_cast<QKeyEvent *>(event)))
                return true;
        }
        if (event->type() == QEvent::KeyPress) {
            auto *editor = qobject_cast<QWidget *>(object);
            // Enter, Shift+Enter and Ctrl+D are consumed here; other keys, such as Escape and Tab,
            // go to the base filter.
            if (editor && FView->forwardEditorKey(editor, static_cast<QKeyEvent *>(event)))
                return true;
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }

private:
    TTreeListView *FView;
};

// The delegate is parented to the view, which owns it.
TTreeListView::TTreeListView(QWidget *parent) : QTreeView(parent), FDelegate(new TTreeListDelegate(this))
{
    setItemDelegate(FDelegate);
    setUniformRowHeights(true);
    setAlternatingRowColors(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // AnyKeyPressed makes typing on a cell start an editor.
    setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::DoubleClicked
                    | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setSortingEnabled(false);
    setAllColumnsShowFocus(false);
    header()->setDefaultAlignment(Qt::AlignCenter);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(false);
    // Expansion changes made in the view are written to the list, which keeps them while a filter
    // hides rows.
    connect(this, &QTreeView::expanded, this, [this](const QModelIndex &index) {
        if (FList)
            FList->SetExpanded(FList->RowOf(index), true);
    });
    connect(this, &QTreeView::collapsed, this, [this](const QModelIndex &index) {
        if (FList)
            FList->SetExpanded(FList->RowOf(index), false);
    });
}

TTreeListView::~TTreeListView() = default;

void TTreeListView::SetList(TTreeList *list)
{
    // Every connection from the old list to this view is dropped before the new list is attached.
    if (FList)
        disconnect(FList, nullptr, this, nullptr);
    FList = list;
    // A null list clears the model and connects nothing.
    setModel(list);
    if (!list)
        return;
    connect(list, &TTreeList::FocusChanged, this, &TTreeListView::followFocus);
    connect(list, &TTreeList::MakeVisibleRequested, this, &TTreeListView::makeVisible);
    connect(list, &TTreeList::EditorRequested, this, &TTreeListView::openEditor);
    connect(list, &QAbstractItemModel::layoutChanged, this, &TTreeListView::restoreExpansion);
    // Rows put back after a reset (an undone removal) come back expanded as they were.
    connect(list, &QAbstractItemModel::modelReset, this, &TTreeListView::restoreExpansion);
}

void TTreeListView::SetEvenRowColor(const QColor &color)
{
    QPalette p = palette();
    // initStyleOption reads AlternateBase when picking text colours for alternate rows.
    p.setColor(QPalette::AlternateBase, color);
    setPalette(p);
}

void TTreeListView::SetColumnTextColor(int column, const QColor &color)
{
    FColumnColors[column] = color;
    viewport()->update();
}

QColor TTreeListView::ColumnTextColor(int column) const
{
    const auto it = FColumnColors.find(column);
    // An invalid colour means this column has no colour of its own, and TextColorOn then falls
    // back to the palette's Text colour.
    return it == FColumnColors.end() ? QColor() : it->second;
}

QColor TTreeListView::TextColorOn(int column, const QColor &background) const
{
    const QColor wanted = ColumnTextColor(column);
    // The wanted colour is passed to ReadableTextColor together with the cell's background.
    return ReadableTextColor(wanted.isValid() ? wanted : palette().color(QPalette::Text), background);
}

QWidget *TTreeListView::OpenEditor() const
{
    // Returns the editor only while FEditing is valid, which holds between createEditor and
    // destroyEditor.
    return FEditing.isValid() ? indexWidget(FEditing) : nullptr;
}

void TTreeListView::CommitEditor()
{
    if (QWidget *editor = OpenEditor()) {
        // Data is committed before the editor closes so that the typed text reaches the model;
        // NoHint keeps the edit from moving on to another cell.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TTreeListView::keyPressEvent(QKeyEvent *event)
{
    if (!isGridKey(event)) {
        QTreeView::keyPressEvent(event);
        return;
    }
    // The base handler is not called for grid keys, so QTreeView's own Ctrl+C copy and Enter
    // handling never run.
    event->accept();
    sendKey(event->key(), event->modifiers());
}

void TTreeListView::sendKey(int key, Qt::KeyboardModifiers modifiers)
{
    int k = key;
    Q_EMIT GridKeyDown(k, modifiers);
    // GridKeyUp follows only when k is not 0 after GridKeyDown.
    if (k == 0)
        return;
    Q_EMIT GridKeyUp(k, modifiers);
}

bool TTreeListView::windowKey(QWidget *editor, QKeyEvent *event)
{
    // The key is compared together with its modifiers against FWindowKeys.
    const QKeySequence pressed(event->keyCombination());
    if (!FWindowKeys.contains(pressed))
        return false;
    // Left unaccepted, the override lets the shortcut run instead of the
    // editor's binding; the text typed so far is kept.
    event->ignore();
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    // Focus returns to the view so that the shortcut acts on the grid rather than on a closed
    // editor.
    setFocus(Qt::OtherFocusReason);
    return true;
}

bool TTreeListView::forwardEditorKey(QWidget *editor, QKeyEvent *event)
{
    const int key = event->key();
    // Shift+Enter writes a line break into the text; Enter alone commits it.
    if (isEnter(key) && (event->modifiers() & Qt::ShiftModifier)) {
        // Only a QLineEdit takes the line break; in any other editor, Shift+Enter falls through
        // and commits like Enter.
        if (auto *line = qobject_cast<QLineEdit *>(editor)) {
            line->insert(QStringLiteral("\n"));
            // Reports the change for the cell being edited, in the same way the delegate's
            // textEdited connection does.
            Q_EMIT EditorTextChanged(FList ? FList->RowOf(FEditing) : -1, FEditing.column());
            return true;
        }
    }
    const bool ctrlD = key == Qt::Key_D && (event->modifiers() & Qt::ControlModifier);
    if (!isEnter(key) && !ctrlD)
        return false;
    // Only Enter commits; Ctrl+D closes the editor without writing its text to the model, and both
    // keys are then passed on as grid keys.
    if (isEnter(key))
        commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
    setFocus(Qt::OtherFocusReason);
    sendKey(key, event->modifiers());
    return true;
}

void TTreeListView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Copied before the base call because destroyEditor clears FEditing while the editor closes.
    const QPersistentModelIndex index = FEditing;
    QTreeView::closeEditor(editor, hint);
    // Only RevertModelCache, the hint an Escape gives, is reported as a cancelled edit.
    if (hint == QAbstractItemDelegate::RevertModelCache && FList && index.isValid())
        Q_EMIT EditorCancelled(FList->RowOf(index), index.column());
}

void TTreeListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    // An index lost to a reset or a filter does not move the list's focus:
    // the list clears it itself on a reset and keeps it under a filter.
    if (FList && current.isValid())
        FList->SetFocused(FList->RowOf(current), current.column());
}

void TTreeListView::followFocus(int row, int column)
{
    if (!FList || row < 0)
        return;
    // A negative column falls back to column 0.
    const QModelIndex index = FList->IndexOf(row, column < 0 ? 0 : column);
    // Returns early when the cell is already current, so an extended selection is not cleared.
    if (!index.isValid() || index == currentIndex())
        return;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TTreeListView::makeVisible(int row)
{
    if (!FList)
        return;
    const QModelIndex index = FList->IndexOf(row);
    if (!index.isValid())
        return;
    // Only the direct parent is expanded before scrolling.
    if (index.parent().isValid())
        expand(index.parent());
    scrollTo(index);
}

void TTreeListView::openEditor(int row, int column, bool selectAll)
{
    if (!FList)
        return;
    const QModelIndex index = FList->IndexOf(row, column);
    if (!index.isValid())
        return;
    // The cell is made current first so that the editor opens where focus is.
    if (index != currentIndex())
        selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    setFocus(Qt::OtherFocusReason);
    // A read-only cell still gets focus and selection but no editor.
    if (!(FList->flags(index) & Qt::ItemIsEditable))
        return;
    // An editor already open on this cell is kept, along with its text.
    if (FEditing != index)
        edit(index);
    // With selectAll the whole text is selected; otherwise the caret goes to the end with nothing
    // selected.
    if (auto *line = qobject_cast<QLineEdit *>(indexWidget(index))) {
        if (selectAll) {
            line->selectAll();
        } else {
            line->deselect();
            line->end(false);
        }
    }
}

// Rows a filter hid lose their expansion in the view; the list remembers it.
void TTreeListView::restoreExpansion()
{
    if (!FList)
        return;
    // Only top-level rows are checked against the list's remembered expansion.
    for (int m = 0; m < FList->TopCount(); ++m) {
        const int row = FList->TopRow(m);
        if (!FList->Expanded(row))
            continue;
        const QModelIndex index = FList->IndexOf(row);
        if (index.isValid() && !isExpanded(index))
            expand(index);
    }
    // After a layout change or a reset, the current cell is set again from the list's focus.
    followFocus(FList->FocusedRow(), FList->FocusedColumn());
}
