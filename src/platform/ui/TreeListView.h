#pragma once

#include <QColor>
#include <QKeySequence>
#include <QList>
#include <QTreeView>

#include <map>

class TTreeList;
class TTreeListDelegate;

// The view of a TTreeList: uniform row heights, no widget per row, an in-place
// single-line editor on editable cells (for texts of any length), even-row colour, a text colour per
// column and the focused cell filled with the highlight colour.
//
// Key strokes reach the window as GridKeyDown followed by GridKeyUp when the
// key goes down, so that the two handlers see the focus move in between.
// Enter and Ctrl+D typed into an open cell editor come the same way (Enter
// commits the text first; Ctrl+D drops it).
class TTreeListView : public QTreeView
{
    Q_OBJECT
public:
    explicit TTreeListView(QWidget *parent = nullptr);
    ~TTreeListView() override;

    void SetList(TTreeList *list);
    TTreeList *List() const { return FList; }

    void SetEvenRowColor(const QColor &color);
    void SetColumnTextColor(int column, const QColor &color);
    QColor ColumnTextColor(int column) const;
    // The colour a cell of the column is painted in on `background`: the
    // column's colour, or the palette's text, kept readable (contrast 4.5).
    QColor TextColorOn(int column, const QColor &background) const;

    // The editor open on a cell, or null.
    QWidget *OpenEditor() const;
    // Commits the text of an open cell editor and closes it.
    void CommitEditor();
    // Shortcuts of the window that win over an open cell editor's own key
    // bindings (the line edit's Ctrl+U erases what was typed): the editor
    // commits its text and closes, and the shortcut runs.
    void SetWindowKeys(const QList<QKeySequence> &keys) { FWindowKeys = keys; }

Q_SIGNALS:
    void GridKeyDown(int &Key, Qt::KeyboardModifiers Shift);
    void GridKeyUp(int &Key, Qt::KeyboardModifiers Shift);
    // The text of an open cell editor was changed by the user.
    void EditorTextChanged(int row, int column);
    // A cell editor was closed without committing its text (Escape).
    void EditorCancelled(int row, int column);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;

private:
    friend class TTreeListDelegate;
    bool forwardEditorKey(QWidget *editor, QKeyEvent *event);
    bool windowKey(QWidget *editor, QKeyEvent *event);
    void sendKey(int key, Qt::KeyboardModifiers modifiers);
    void followFocus(int row, int column);
    void makeVisible(int row);
    void openEditor(int row, int column, bool selectAll);
    void restoreExpansion();

    TTreeList *FList = nullptr;
    TTreeListDelegate *FDelegate;
    std::map<int, QColor> FColumnColors;
    QPersistentModelIndex FEditing;
    QList<QKeySequence> FWindowKeys;
};
