// The yardstick for the shell's start and idle memory: a plain Qt Widgets
// window of similar content (caption, sidebar, a bar and a grid of device
// cards).  Prints "shown" once its first frame is out.
#include "tests/lab/bench/FirstFrame.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Devices"));
    window.resize(1180, 760);
    auto* row = new QHBoxLayout(&window);
    auto* side = new QListWidget;
    side->addItems({QStringLiteral("Devices"), QStringLiteral("Account")});
    side->setFixedWidth(180);
    row->addWidget(side);
    auto* main = new QVBoxLayout;
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("My devices")));
    bar->addStretch(1);
    bar->addWidget(new QPushButton(QStringLiteral("Add device")));
    main->addLayout(bar);
    auto* grid = new QGridLayout;
    const QStringList names = {QStringLiteral("Office KVM"), QStringLiteral("Lab KVM"),
                               QStringLiteral("Server Room KVM")};
    for (int i = 0; i < names.size(); ++i) {
        auto* card = new QFrame;
        card->setFrameShape(QFrame::StyledPanel);
        card->setFixedSize(260, 300);
        auto* col = new QVBoxLayout(card);
        col->addWidget(new QLabel(names.at(i)));
        col->addWidget(new QLabel(i < 2 ? QStringLiteral("Online") : QStringLiteral("Offline")));
        col->addStretch(1);
        col->addWidget(new QPushButton(QStringLiteral("Remote Control")));
        grid->addWidget(card, 0, i);
    }
    main->addLayout(grid);
    main->addStretch(1);
    row->addLayout(main, 1);
    benchframe::watchFirstFrame();
    window.show();
    return app.exec();
}
