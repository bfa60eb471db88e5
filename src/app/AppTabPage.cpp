#include "app/AppTabPage.h"

#include "app/DeskTabPage.h"
#include "app/HiddenLogToggle.h"
#include "app/PlatformBuilder.h"

#include <QVBoxLayout>

AppTabPage::AppTabPage(QWidget* parent) : QWidget(parent) {
    setObjectName(kObjectName);
    desk_ = new DeskTabPage;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new PlatformBuilder(desk_));
    // Released with the page: the toggle is its child and cancels its timer.
    toggle_ = new HiddenLogToggle(HiddenLogToggle::Variant::tabPage, nullptr, this);
    toggle_->attach(this);
}
