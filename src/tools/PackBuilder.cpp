/*
 * Each tool call builds one single-use helper: Simplify copies the filtered parts of Resource into
 * a TSimplify and saves it, while Combine describes a new TCombine pack, merges the folder's packs
 * into it, then saves.
 */
#include "tools/PackBuilder.h"

#include "tools/PackTools.h"

std::shared_ptr<IEditorManager> NewEditorManager()
{
    return std::make_shared<TEditorManager>();
}

void TEditorManager::Simplify(const TbxLocaleResource *Resource, const QString &Path)
{
    TSimplify simplify;
    simplify.LoadResource(Resource);
    simplify.Simplify();
    simplify.SaveToFile(Path);
}

void TEditorManager::Combine(const QString &Path, const QString &OutFile, const QString &LocaleId,
                             const QString &Title, const QString &Description, const QString &Version)
{
    // The description first: only a valid new pack takes modules.
    TCombine combine;
    combine.SetDesc(LocaleId, Title, Description, Version);
    combine.LoadFromPath(Path);
    // Reached only when LoadFromPath returns; its throw skips this save.
    combine.SaveToFile(OutFile);
}
