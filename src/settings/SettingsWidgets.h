#pragma once

#include "uikit/nav/UINavigator.h"
#include "uikit/nav/UIRoute.h"
#include "uikit/nav/UIRouteResult.h"

#include <QColor>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <functional>

// Small pieces shared by the settings dialogs and the log page.
class QVBoxLayout;

namespace settingsui {

// A white surface with rounded corners.
class Panel : public QWidget {
    Q_OBJECT
public:
    explicit Panel(qreal radius = 8, QColor color = Qt::white, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    qreal radius_;
    QColor color_;
};

// Runs an action on a left click released inside; the child takes no clicks
// of its own.
class Tap : public QWidget {
    Q_OBJECT
public:
    Tap(QWidget* child, std::function<void()> onTap, const QString& name = {},
        QWidget* parent = nullptr);
    QWidget* child() const { return child_; }

protected:
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QWidget* child_;
    std::function<void()> onTap_;
};

// Underlined link text.
class LinkText : public QWidget {
    Q_OBJECT
public:
    LinkText(const QString& text, qreal size, QColor color, std::function<void()> onTap,
             QWidget* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& text);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;

private:
    QFont font() const;
    QString text_;
    qreal size_;
    QColor color_;
    std::function<void()> onTap_;
};

// Fills `dialog` with one rounded panel and returns the panel's column.
QVBoxLayout* panelColumn(QWidget* dialog, QMargins margins);
// A horizontal line of one colour.
QWidget* hLine(QColor color, int height = 1);
// The close glyph of a dialog header.
Tap* closeGlyph(QColor color, std::function<void()> onTap, const QString& name);
// A dialog's header row: its title, and the close glyph that closes the
// dialog's route.
QWidget* dialogHeader(QWidget* dialog, QWidget* title, QColor closeColor, const QString& closeName,
                      int height = 0, QMargins margins = {});
// A modal dialog on the navigator of context (the root one when it has none);
// a click on the barrier and Escape close it.
UIRouteResult showModal(QWidget* context, UIRoute::Builder builder);
// Closes the route around w.
void closeRouteOf(QWidget* w);

} // namespace settingsui
