#pragma once

#include <QStringList>
#include <optional>

// A process started as the title bar of a console window: first argument
// "web_view_title_bar", then the window's identifier and an optional second
// integer.  Such a process does nothing else and ends.
struct TitleBarMode {
    static inline const QString kArgument = QStringLiteral("web_view_title_bar");

    qint64 windowId = 0;
    qint64 extra = 0;

    // arguments: the command line without the program name.  None when the
    // arguments do not select title-bar mode (a non-integer identifier starts
    // the program normally).
    static std::optional<TitleBarMode> fromArguments(const QStringList& arguments);
};
