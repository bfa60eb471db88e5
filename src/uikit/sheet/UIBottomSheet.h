#pragma once

#include "uikit/nav/UIRouteResult.h"
#include "uikit/sheet/UIBottomSelectBody.h"

#include <QStringList>
#include <QVariant>

// The kit's modal sheets that slide up from the bottom of the window.  Each
// returns the sheet's completion: the value it was closed with, or no value
// (an invalid QVariant) when it was dismissed.
class UIBottomSheet {
public:
    static constexpr int singleSelectCloseMs = 200;

    // A sheet around any content; the content closes it with close().
    static UIRouteResult showBottomSheet(QWidget* context, QWidget* child);
    // A titled selection sheet whose rows the builder makes (again on rebuild).
    static UIRouteResult showBottomSelect(QWidget* context, const QString& title,
                                          UIBottomSelectBody::ItemBuilder itemBuilder);
    // One choice among `list`; completes with the chosen index (the first
    // occurrence of the chosen string).
    static UIRouteResult showSingleStringSelect(QWidget* context, int selectedIndex,
                                                const QStringList& list, const QString& title);

    // Closes the sheet around `inside` with `value`; false when there is none.
    static bool close(QWidget* inside, const QVariant& value = {});
};
