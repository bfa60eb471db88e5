/*
 * Opens bottom sheets through UIBottomSheetView and returns their results. showBottomSelect wraps
 * a builder in a UIBottomSelectBody; showSingleStringSelect builds its rows from a string list and
 * closes the sheet with the tapped index shortly after moving the check.
 */
#include "uikit/sheet/UIBottomSheet.h"

#include "uikit/icons/UIIcons.h"
#include "uikit/sheet/UIBottomSheetView.h"
#include "uikit/widgets/UIRowItem.h"
#include "uikit/widgets/UIText.h"

#include <QTimer>
#include <memory>

UIRouteResult UIBottomSheet::showBottomSheet(QWidget* context, QWidget* child) {
    UIBottomSheetView* view = UIBottomSheetView::open(context, child);
    if (!view) {
        // No view took the child, so a child without a parent is deleted here.
        if (child && !child->parent())
            child->deleteLater();
        return UIRouteResult::completed();
    }
    return view->result();
}

UIRouteResult UIBottomSheet::showBottomSelect(QWidget* context, const QString& title,
                                              UIBottomSelectBody::ItemBuilder itemBuilder) {
    return showBottomSheet(context, new UIBottomSelectBody(title, std::move(itemBuilder)));
}

UIRouteResult UIBottomSheet::showSingleStringSelect(QWidget* context, int selectedIndex,
                                                    const QStringList& list, const QString& title) {
    // Shared by every build of the rows, so a rebuild shows the latest choice.
    auto selected = std::make_shared<int>(selectedIndex);
    auto builder = [selected, list](QWidget* sheetContext,
                                    const UIBottomSelectBody::Rebuild& rebuild) {
        QList<QWidget*> rows;
        for (int i = 0; i < list.size(); ++i) {
            const int index = int(list.indexOf(list[i])); // a repeated string is its first
            UIRowItemOptions o;
            o.title = new UIText(list[i]);
            o.trailing = index == *selected ? UIIcons::check() : nullptr;
            o.padding = QMargins(13, 5, 13, 5);
            o.spacing = 13;
            o.radius = 0;
            o.selected = false;
            // Guarded, so the delayed close does nothing once the body is gone; the timer is also
            // bound to it.
            const QPointer<QWidget> ctx(sheetContext);
            o.onTap = [selected, index, rebuild, ctx] {
                *selected = index;
                rebuild(); // the check moves at once
                // The sheet closes singleSelectCloseMs after the tap, once the check has been
                // seen.
                QTimer::singleShot(singleSelectCloseMs, ctx, [ctx, index] {
                    if (ctx)
                        UIBottomSheet::close(ctx, index);
                });
            };
            auto* row = new UIRowItem(o);
            row->setProperty("selectIndex", index);
            rows.append(row);
        }
        return rows;
    };
    return showBottomSelect(context, title, builder);
}

bool UIBottomSheet::close(QWidget* inside, const QVariant& value) {
    // Found by walking up from inside to the nearest sheet view.
    UIBottomSheetView* view = UIBottomSheetView::of(inside);
    if (!view)
        return false;
    view->close(value);
    return true;
}
