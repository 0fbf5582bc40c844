#pragma once

#include <QString>
#include <QStringList>
#include <Qt>

class TbxLocaleResource;
class TTreeList;

// The grid operations of the translation grid and the XML check window.
// Rows are positions in the grid's complete row order; -1 is no row.
class ITLAction
{
public:
    virtual ~ITLAction() = default;

    // Rebuilds the grid from a reference and a task pack (either may be null).
    virtual void UpdateTree(const TbxLocaleResource *ReferRes, const TbxLocaleResource *TaskRes, TTreeList *TL) = 0;
    // Writes what the grid shows into a new pack at FileName, the reference
    // text standing in for an empty translation; then shows TaskRes against it.
    virtual void SaveTree(TbxLocaleResource *TaskRes, TTreeList *TL, const QString &FileName, bool UseAutoClear) = 0;
    // Returns text for the clipboard, or an empty string.
    virtual QString KeyUp(TTreeList *TL, int &Key, Qt::KeyboardModifiers Shift, int Column, bool SelectAll) = 0;
    virtual void KeyDown(TTreeList *TL, int &Key, Qt::KeyboardModifiers Shift, int Column) = 0;
    virtual void Editing(TTreeList *TL, int Column, bool SelectAll) = 0;
    // The first level-0 row whose text in Column equals AName (ASCII letters
    // compared without case), or -1.
    virtual int FindNode(const TTreeList *TL, int Column, const QString &AName) = 0;
    // The same among the rows directly under TLNode.
    virtual int FindNode(const TTreeList *TL, int TLNode, int Column, const QString &AName) = 0;
    virtual void Find(const QString &Str, TTreeList *TL) = 0;
    virtual void UntranslatedOnly(TTreeList *TL) = 0;
    virtual void AllVisible(TTreeList *TL) = 0;
    // Writes the grid as a bilingual CSV file: the reference as pack XML, one
    // element per row, beside the translation. The file name takes the
    // extension ".csv". Every row is written, hidden ones too.
    virtual void TreeListToCsvEx(const TbxLocaleResource *Refer, const TbxLocaleResource *Task, const TTreeList *TL,
                                 const QString &AFileName) = 0;
};
