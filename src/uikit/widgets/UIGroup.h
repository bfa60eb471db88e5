#pragma once

#include "uikit/theme/UIButtonStyle.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

class QVBoxLayout;

// Divider between two rows of a group: #EAEAEA hairline indented 13 on the left.
class UIGroupLine : public QWidget {
    Q_OBJECT
public:
    explicit UIGroupLine(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {0, 1}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

// Rows in a card with a line after every visible row but the last.  A hidden
// child takes no space and gets no line; lines follow visibility changes.
class UIGroup : public QWidget {
    Q_OBJECT
public:
    explicit UIGroup(const QList<QWidget*>& children,
                     std::optional<UIBorderSide> border = std::nullopt, QWidget* parent = nullptr);

    QList<QWidget*> rows() const;
    // Lines now shown, in order.
    QList<UIGroupLine*> visibleLines() const;

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void updateLines();

    QList<QPointer<QWidget>> _children;
    QList<UIGroupLine*> _lines; // _lines[i] follows _children[i]
};

// A group's heading: the text upper-cased, bottom left.
class UIGroupTitle : public QWidget {
    Q_OBJECT
public:
    explicit UIGroupTitle(const QString& text, QWidget* parent = nullptr);
};
