#pragma once

#include "uikit/icons/UIIconData.h"

#include <QList>
#include <QString>

// One entry of the settings menu: its text and its glyph.
struct SettingActionM {
    enum class Action { account = 0, settings, about, checkUpdate, exportLog, logOut };

    Action action;
    QString text;
    UIIconData icon;

    // The six entries in menu order, in the current language.
    static QList<SettingActionM> all();
};
