#pragma once

#include "uikit/widgets/UIButton.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class UINavigator;
class UIText;

// An app-bar action: a button of its own size (height 36 unless given).
class UIAppbarItem : public UIButton {
    Q_OBJECT
public:
    struct Options {
        std::optional<int> width;
        std::optional<int> height; // 36 when absent
        std::optional<UIButtonStyle> style;
        QString key;
    };
    UIAppbarItem(QWidget* child, Action onPressed, const Options& options = {},
                 QWidget* parent = nullptr);

    static UIAppbarItem* icon(QWidget* icon, Action onPressed, const QString& key = {},
                              QWidget* parent = nullptr);
    static UIAppbarItem* text(Action onPressed, const QString& text,
                              std::optional<UIButtonStyle> style = std::nullopt,
                              QWidget* parent = nullptr);
};

// The back button: the down angle turned to point left.
class UIAppBarBack : public UIAppbarItem {
    Q_OBJECT
public:
    explicit UIAppBarBack(Action onPressed, QWidget* parent = nullptr);
};

struct UIAppBarOptions {
    QWidget* leading = nullptr;
    QWidget* title = nullptr;
    QString titleText;
    QList<QWidget*> actions;
    std::optional<QColor> backgroundColor; // #FCFCFC when absent
    QWidget* bottom = nullptr;
};

// A page's top bar: a 52-px toolbar (leading, centred title, actions) and an
// optional bottom part.  Without a leading part it shows a back button while
// its route can pop.
class UIAppBar : public QWidget {
    Q_OBJECT
public:
    explicit UIAppBar(const UIAppBarOptions& options, QWidget* parent = nullptr);

    static constexpr int toolbarHeight = 52;
    QColor backgroundColor() const;
    bool hasBottomBorder() const;
    // The back button while shown, else null.
    UIAppBarBack* backButton() const { return _back; }
    QWidget* titleWidget() const { return _title; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    bool event(QEvent*) override;

private:
    void updateBack();
    void placeBackFirst();
    void layoutBar();
    QWidget* leadingWidget() const;

    UIAppBarOptions _opts;
    QWidget* _title = nullptr;
    QWidget* _actions = nullptr;
    QPointer<UIAppBarBack> _back;
    QPointer<UINavigator> _watched;
};
