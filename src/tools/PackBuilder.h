#pragma once

#include <QString>

#include <memory>

class TbxLocaleResource;

// Entry points of the pack tools that write a new pack: simplify and combine.
class IEditorManager
{
public:
    virtual ~IEditorManager() = default;

    // Writes the dialog, form, frame and main-UI modules of Resource, without
    // hint texts, to Path.
    virtual void Simplify(const TbxLocaleResource *Resource, const QString &Path) = 0;
    // Merges every pack file of the folder Path into a new pack with the given
    // description and writes it to OutFile. Nothing is written when a file of
    // the folder cannot be read.
    virtual void Combine(const QString &Path, const QString &OutFile, const QString &LocaleId, const QString &Title,
                         const QString &Description, const QString &Version) = 0;
};

class TEditorManager : public IEditorManager
{
public:
    void Simplify(const TbxLocaleResource *Resource, const QString &Path) override;
    void Combine(const QString &Path, const QString &OutFile, const QString &LocaleId, const QString &Title,
                 const QString &Description, const QString &Version) override;
};

std::shared_ptr<IEditorManager> NewEditorManager();
