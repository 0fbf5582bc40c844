/*
 * Adds a View menu with a Language submenu to a menu bar and switches the interface language when
 * an entry is picked. The constructor builds both menus and two checkable actions in an exclusive
 * group, each wired to Choose. Choose stores the language, runs the window's reload callback and
 * then Retitle. Because the menus are created untitled, Retitle must run before they are first
 * shown, as the constructor does.
 */
#include "platform/ui/LanguageMenu.h"

#include "platform/InterfaceLanguage.h"

#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>

// Parented to the bar, so this object is destroyed along with it.
TLanguageMenu::TLanguageMenu(QMenuBar *bar, std::function<void()> reload)
    : QObject(bar), FReload(std::move(reload))
{
    FView = bar->addMenu(QString());
    FView->setObjectName(QStringLiteral("mnuView"));
    FView->setFont(bar->font());
    FLanguage = FView->addMenu(QString());
    FLanguage->setObjectName(QStringLiteral("mnuLanguage"));
    FLanguage->setFont(bar->font());
    // The exclusive group keeps exactly one of the two actions checked.
    auto *group = new QActionGroup(this);
    group->setExclusive(true);
    // Each language is named in itself, so a user who cannot read the other
    // one still finds their own.
    FEnglish = FLanguage->addAction(QStringLiteral("English"));
    FEnglish->setObjectName(QStringLiteral("actLanguageEnglish"));
    FChinese = FLanguage->addAction(QStringLiteral(u"中文"));
    FChinese->setObjectName(QStringLiteral("actLanguageChinese"));
    for (QAction *action : {FEnglish, FChinese}) {
        action->setCheckable(true);
        group->addAction(action);
    }
    connect(FEnglish, &QAction::triggered, this, [this] { Choose(EnglishLanguageId); });
    connect(FChinese, &QAction::triggered, this, [this] { Choose(ChineseLanguageId); });
    Retitle();
}

QAction *TLanguageMenu::LanguageAction(int languageId) const
{
    // Any id other than the Chinese one maps to the English action.
    return languageId == ChineseLanguageId ? FChinese : FEnglish;
}

void TLanguageMenu::Choose(int languageId)
{
    SetChosenInterfaceLanguage(languageId);
    // An empty reload function is skipped.
    if (FReload)
        FReload();
    Retitle();
}

void TLanguageMenu::Retitle()
{
    const bool chinese = InterfaceLanguage() == ChineseLanguageId;
    FView->setTitle(chinese ? QStringLiteral(u"视图(&V)") : QStringLiteral("&View"));
    FLanguage->setTitle(chinese ? QStringLiteral(u"语言(&L)") : QStringLiteral("&Language"));
    // The check mark follows what InterfaceLanguage() reports, not the id that was passed to
    // Choose.
    LanguageAction(chinese ? ChineseLanguageId : EnglishLanguageId)->setChecked(true);
}
