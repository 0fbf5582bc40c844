/*
 * Declares the concrete grid operations behind the interface. Each method takes the grid it acts
 * on as an argument, so one instance can serve any number of grids. NewTLAction is the factory for
 * an instance.
 */
#pragma once

#include "grid/GridActionsInterface.h"

#include <memory>

// The grid operations behind ITLAction. Holds no state of its own.
class TTLAction : public ITLAction
{
public:
    void UpdateTree(const TbxLocaleResource *ReferRes, const TbxLocaleResource *TaskRes, TTreeList *TL) override;
    void SaveTree(TbxLocaleResource *TaskRes, TTreeList *TL, const QString &FileName, bool UseAutoClear) override;
    QString KeyUp(TTreeList *TL, int &Key, Qt::KeyboardModifiers Shift, int Column, bool SelectAll) override;
    void KeyDown(TTreeList *TL, int &Key, Qt::KeyboardModifiers Shift, int Column) override;
    void Editing(TTreeList *TL, int Column, bool SelectAll) override;
    int FindNode(const TTreeList *TL, int Column, const QString &AName) override;
    int FindNode(const TTreeList *TL, int TLNode, int Column, const QString &AName) override;
    void Find(const QString &Str, TTreeList *TL) override;
    void UntranslatedOnly(TTreeList *TL) override;
    void AllVisible(TTreeList *TL) override;
    void TreeListToCsvEx(const TbxLocaleResource *Refer, const TbxLocaleResource *Task, const TTreeList *TL,
                         const QString &AFileName) override;   // BilingualCsv.cpp
};

// Makes a new TTLAction on each call and returns it through the shared interface pointer.
std::shared_ptr<ITLAction> NewTLAction();
