#pragma once

#include "uikit/theme/UIButtonStyle.h"

#include <QMargins>
#include <QWidget>
#include <optional>

// A white box with corner radius 10 around a child, which is clipped to the
// rounded shape.  Shows no press effect.
class UICard : public QWidget {
    Q_OBJECT
public:
    struct Options {
        QMargins margin;
        QMargins padding;
        std::optional<UIBorderSide> border;
    };
    explicit UICard(QWidget* child, const Options& options = {}, QWidget* parent = nullptr);

    static constexpr qreal radius = 10;
    QWidget* child() const { return _child; }

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QWidget* _clip;
    QWidget* _child;
    Options _opts;
};
