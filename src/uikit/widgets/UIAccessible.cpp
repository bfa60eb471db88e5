#include "UIAccessible.h"

#include "UIButton.h"
#include "UIFocusable.h"
#include "UISwitch.h"
#include "UIText.h"
#include "icons/QNFontIcon.h"
#include "inputs/UICancelIcon.h"

#include <QAccessibleWidget>

namespace {

const QString kNameHolder = QStringLiteral("UIAccessibleName");

class NameHolder : public QObject {
public:
    NameHolder(QWidget* w, std::function<QString()> name) : QObject(w), name(std::move(name)) {
        setObjectName(kNameHolder);
    }
    std::function<QString()> name;
};

// The words a button shows: its own name when it has one, else its texts.
QString shownText(const QWidget* w) {
    if (auto* holder = w->findChild<NameHolder*>(kNameHolder, Qt::FindDirectChildrenOnly))
        return holder->name();
    if (!w->accessibleName().isEmpty())
        return w->accessibleName();
    QStringList parts;
    for (const UIText* t : w->findChildren<UIText*>())
        if (!t->text().isEmpty())
            parts << t->text();
    return parts.join(QLatin1Char(' '));
}

class ButtonAccessible : public QAccessibleWidget {
public:
    explicit ButtonAccessible(UIButton* w) : QAccessibleWidget(w, QAccessible::Button) {
        addControllingSignal(QStringLiteral("clicked()"));
    }
    UIButton* button() const { return static_cast<UIButton*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return shownText(widget());
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (!button()->hasAction()) {
            s.disabled = true;
            s.focusable = false;
        }
        if (button()->states() & UIState::pressed)
            s.pressed = true;
        if (button()->states() & UIState::selected)
            s.selected = true;
        return s;
    }
    // What it shows is told by its name; its parts are not read apart.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QStringList actionNames() const override {
        return button()->hasAction() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            button()->click();
    }
};

class SwitchAccessible : public QAccessibleWidget {
public:
    explicit SwitchAccessible(UISwitch* w) : QAccessibleWidget(w, QAccessible::CheckBox) {}
    UISwitch* toggle() const { return static_cast<UISwitch*>(widget()); }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = toggle()->value();
        if (!toggle()->isSwitchEnabled()) {
            s.disabled = true;
            s.focusable = false;
        }
        return s;
    }
    QStringList actionNames() const override {
        return toggle()->isSwitchEnabled() ? QStringList{toggleAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (name == toggleAction())
            toggle()->toggle();
    }
};

class TextAccessible : public QAccessibleWidget {
public:
    // A text that acts, such as a link, says so by the role property.
    explicit TextAccessible(UIText* w) : QAccessibleWidget(w, roleOf(w)) {}
    static QAccessible::Role roleOf(const QWidget* w) {
        const QVariant role = w->property(UIAccessible::kRoleProperty);
        return role.isValid() ? QAccessible::Role(role.toInt()) : QAccessible::StaticText;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return static_cast<UIText*>(widget())->text();
        return QAccessibleWidget::text(t);
    }
};

// A painted control made focusable by UIFocusable.
class ControlAccessible : public QAccessibleWidget {
public:
    ControlAccessible(QWidget* w, QAccessible::Role role) : QAccessibleWidget(w, role) {}
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name)
            return shownText(widget());
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction())
            UIFocusable::activate(widget());
    }
};

// Icons are pictures beside words that already say what they mean.
class HiddenAccessible : public QAccessibleWidget {
public:
    explicit HiddenAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Graphic) {}
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.invisible = true;
        return s;
    }
};

bool isOwnClass(const QString& className) {
    static const QStringList names{QStringLiteral("UIButton"),   QStringLiteral("UISwitch"),
                                   QStringLiteral("UIText"),     QStringLiteral("QWidget"),
                                   QStringLiteral("QNFontIcon"), QStringLiteral("UICancelIcon")};
    return names.contains(className);
}

QAccessibleInterface* factory(const QString& className, QObject* object) {
    // The name first: objects of other classes are not touched (the web engine's
    // own items carry no type information a sanitized call could check).
    if (!object || !isOwnClass(className) || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("UIButton"))
        return new ButtonAccessible(static_cast<UIButton*>(object));
    if (className == QLatin1String("UISwitch"))
        return new SwitchAccessible(static_cast<UISwitch*>(object));
    if (className == QLatin1String("UIText"))
        return new TextAccessible(static_cast<UIText*>(object));
    if (className == QLatin1String("QWidget")) {
        const QVariant role = object->property(UIAccessible::kRoleProperty);
        if (role.isValid())
            return new ControlAccessible(static_cast<QWidget*>(object),
                                         QAccessible::Role(role.toInt()));
        return nullptr;
    }
    if (className == QLatin1String("QNFontIcon") || className == QLatin1String("UICancelIcon"))
        return new HiddenAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

} // namespace

void UIAccessible::install() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(factory);
}

void UIAccessible::setName(QWidget* w, std::function<QString()> name) {
    delete w->findChild<NameHolder*>(kNameHolder, Qt::FindDirectChildrenOnly);
    new NameHolder(w, std::move(name));
}
