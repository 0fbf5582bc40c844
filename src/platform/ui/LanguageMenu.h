#pragma once

#include <QObject>

#include <functional>

class QAction;
class QActionGroup;
class QMenu;
class QMenuBar;

// The View menu and its Language submenu: "English" and "中文", each written in
// its own language, the one the interface shows checked. Choosing one
// remembers it in the settings (it then overrides the desktop's language) and
// calls `reload`, which refills the window's texts.
class TLanguageMenu : public QObject
{
    Q_OBJECT
public:
    TLanguageMenu(QMenuBar *bar, std::function<void()> reload);

    QMenu *ViewMenu() const { return FView; }
    QMenu *LanguageSubmenu() const { return FLanguage; }
    QAction *LanguageAction(int languageId) const;
    void Choose(int languageId);
    // Titles and check marks after the interface language changed.
    void Retitle();

private:
    std::function<void()> FReload;
    QMenu *FView;
    QMenu *FLanguage;
    QAction *FEnglish;
    QAction *FChinese;
};
