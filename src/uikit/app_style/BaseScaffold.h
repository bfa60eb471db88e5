#pragma once

#include <QWidget>

// The full-window page background (stretched edge to edge) with the child on
// top.
class BaseScaffold : public QWidget {
    Q_OBJECT
public:
    explicit BaseScaffold(QWidget* child, QWidget* parent = nullptr);
    QWidget* child() const { return _child; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* _child;
};
