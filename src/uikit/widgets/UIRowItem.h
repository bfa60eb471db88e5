#pragma once

#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIPaint.h"

#include <QWidget>
#include <optional>

// Parts and looks of a row.  A title, detail or status given as text (or as a
// UIText without a style) gets the row's text style, one line with ellipsis.
struct UIRowItemOptions {
    QWidget* leading = nullptr;
    QWidget* title = nullptr;
    QString titleText;
    QWidget* detail = nullptr;
    QString detailText;
    QWidget* status = nullptr;
    QString statusText;
    QWidget* trailing = nullptr;
    std::optional<int> height;
    QMargins padding;
    QMargins margin;
    UIButton::Action onTap;
    qreal radius = 0;
    int spacing = 10;
    // The status part takes the free width instead of the title.
    bool statusExpanded = false;
    std::optional<UIDecoration> decoration;
    std::optional<QColor> backgroundColor;
    bool selected = false;
    bool isTab = false;
    std::optional<UIBorderSide> border; // information rows only
};

// A tappable row: leading, title over detail, status, trailing.
class UIRowItem : public QWidget {
    Q_OBJECT
public:
    explicit UIRowItem(const UIRowItemOptions& options, QWidget* parent = nullptr);

    UIButton* button() const { return _button; }
    QWidget* titleWidget() const { return _title; }
    QWidget* statusWidget() const { return _status; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    UIButton* _button = nullptr;
    QWidget* _title = nullptr;
    QWidget* _status = nullptr;
    UIRowItemOptions _opts;
};

// A row that is not tappable (for information and controls such as a switch).
class UIRowItemInfo : public QWidget {
    Q_OBJECT
public:
    explicit UIRowItemInfo(const UIRowItemOptions& options, QWidget* parent = nullptr);

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    UIRowItemOptions _opts;
};

namespace uirow {
// Builds the four-part content row.  `afterLeading` and `afterTitle` are the
// gaps of the two row kinds.
QWidget* buildContent(const UIRowItemOptions& o, int afterLeading, int afterTitle,
                      bool titleColumnAlways, QWidget** titleOut, QWidget** statusOut);
} // namespace uirow
