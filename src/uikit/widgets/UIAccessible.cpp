#include "uikit/widgets/UIAccessible.h"

#include "l10n/LanguageNotifier.h"
#include "l10n/S.h"
#include "uikit/icons/QNFontIcon.h"
#include "uikit/inputs/UICancelIcon.h"
#include "uikit/overlay/UIModalGuard.h"
#include "uikit/widgets/UIButton.h"
#include "uikit/widgets/UIFocus.h"
#include "uikit/widgets/UIFocusable.h"
#include "uikit/widgets/UILineEditAccessible.h"
#include "uikit/widgets/UISwitch.h"
#include "uikit/widgets/UIText.h"

#include <QAccessibleWidget>
#include <QCoreApplication>
#include <QHash>
#include <QLineEdit>
#include <QPointer>
#include <algorithm>
#include <bit>

namespace {

const QString kNameHolder = QStringLiteral("UIAccessibleName");
const QString kMenuHolder = QStringLiteral("UIAccessibleMenu");
constexpr char kIgnoredProperty[] = "uiAccessibleIgnored";
constexpr char kExtraStateProperty[] = "uiAccessibleExtraState";
constexpr char kCheckedProperty[] = "uiAccessibleChecked";
constexpr char kPageProperty[] = "uiAccessiblePage";
const QString kAnnouncement = QStringLiteral("UIAccessibleAnnouncement");

class NameHolder : public QObject {
public:
    NameHolder(QWidget* w, std::function<QString()> name) : QObject(w), name(std::move(name)) {
        setObjectName(kNameHolder);
    }
    std::function<QString()> name;
};

class MenuHolder : public QObject {
public:
    MenuHolder(QWidget* w, std::function<bool()> open) : QObject(w), open(std::move(open)) {
        setObjectName(kMenuHolder);
    }
    std::function<bool()> open;
};

// States travel as their bits (a property holds no state).
qulonglong bitsOf(const QAccessible::State& s) {
    return std::bit_cast<qulonglong>(s);
}

QAccessible::State stateOf(qulonglong bits) {
    return std::bit_cast<QAccessible::State>(bits);
}

NameHolder* nameHolder(const QWidget* w) {
    return w->findChild<NameHolder*>(kNameHolder, Qt::FindDirectChildrenOnly);
}

MenuHolder* menuHolder(const QWidget* w) {
    return w->findChild<MenuHolder*>(kMenuHolder, Qt::FindDirectChildrenOnly);
}

// `w` or an ancestor below `top` is left out for assistive technology.
bool ignoredWithin(const QWidget* w, const QWidget* top) {
    for (const QWidget* p = w; p && p != top; p = p->parentWidget())
        if (p->property(kIgnoredProperty).toBool())
            return true;
    return false;
}

// The kit control that holds `w` (an arrow button inside a row's button),
// or null: such a control is read as a part of its holder.
QWidget* holderOf(const QWidget* w) {
    for (QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (qobject_cast<UIButton*>(p))
            return p;
    return nullptr;
}

// A button inside the button `w` (a row's own control) is read as a part of
// its own, with its own words.
bool inHeldButton(const QWidget* t, const QWidget* w) {
    return qobject_cast<const UIButton*>(w) && holderOf(t) != w;
}

QStringList texts(const QWidget* w) {
    QStringList parts;
    for (const UIText* t : w->findChildren<UIText*>())
        if (!t->text().isEmpty() && !ignoredWithin(t, w) && !inHeldButton(t, w))
            parts << t->text();
    return parts;
}

// The words a control shows: its own name when it has one, else its texts.
QString shownText(const QWidget* w) {
    if (NameHolder* holder = nameHolder(w))
        return holder->name();
    if (!w->accessibleName().isEmpty())
        return w->accessibleName();
    return texts(w).join(QLatin1Char(' '));
}

QAccessible::Role roleProperty(const QWidget* w, const char* property, QAccessible::Role fallback) {
    const QVariant role = w->property(property);
    return role.isValid() ? QAccessible::Role(role.toInt()) : fallback;
}

// A menu's entries belong to the menu itself, whatever boxes lie between.
QAccessibleInterface* menuOf(const QWidget* entry) {
    for (const QWidget* p = entry->parentWidget(); p; p = p->parentWidget())
        if (roleProperty(p, UIAccessible::kContainerRoleProperty, QAccessible::NoRole) ==
            QAccessible::PopupMenu)
            return QAccessible::queryAccessibleInterface(const_cast<QWidget*>(p));
    return nullptr;
}

class NamedAccessible;

// The name each interface last gave a reader.  A reader keeps what it was
// told, so a name that comes out differently after its words or the
// language changed is told again.
class NameWatch {
public:
    static NameWatch& instance() {
        static NameWatch watch;
        return watch;
    }
    // Only the pass moves what was told on, and it announces what it moves:
    // a reader asking in between must not hide the change from another.
    void told(const NamedAccessible* i, const QString& name) {
        if (!_told.contains(i))
            _told.insert(i, name);
    }
    void forget(const NamedAccessible* i) { _told.remove(i); }
    // One pass after the change, once its event is handled: a text set
    // twice or a whole page built again is compared once.
    void schedule() {
        if (_told.isEmpty() || _posted || !QAccessible::isActive())
            return;
        _posted = QCoreApplication::instance();
        if (_posted)
            QMetaObject::invokeMethod(
                _posted, [this] { check(); }, Qt::QueuedConnection);
    }

private:
    void check();
    QHash<const NamedAccessible*, QString> _told;
    QPointer<QCoreApplication> _posted; // gone with its application
};

// An interface whose name the kit derives (from texts, a function, a
// label): what it hands out is remembered, so its change is announced.
class NamedAccessible : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;
    ~NamedAccessible() override { NameWatch::instance().forget(this); }
    virtual QString derivedName() const = 0;
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name)
            return QAccessibleWidget::text(t);
        const QString name = derivedName();
        NameWatch::instance().told(this, name);
        return name;
    }
};

void NameWatch::check() {
    _posted = nullptr;
    const QList<const NamedAccessible*> all = _told.keys();
    for (const NamedAccessible* i : all) {
        const auto known = _told.constFind(i);
        if (known == _told.cend() || !i->isValid())
            continue; // gone while an earlier change was told
        const QString now = i->derivedName();
        if (now == *known)
            continue;
        _told.insert(i, now);
        QAccessibleEvent e(const_cast<NamedAccessible*>(i), QAccessible::NameChanged);
        QAccessible::updateAccessibility(&e);
    }
}

// Children read from a list of widgets: the interface at `index`, and the
// index of `c` in it.
QAccessibleInterface* childIn(const QList<QWidget*>& list, int index) {
    return index >= 0 && index < list.size() ? QAccessible::queryAccessibleInterface(list[index])
                                             : nullptr;
}
int indexIn(const QList<QWidget*>& list, const QAccessibleInterface* c) {
    if (!c || !c->object() || !c->object()->isWidgetType())
        return -1;
    return int(list.indexOf(static_cast<QWidget*>(c->object())));
}

// The controls `w` holds itself (not through another control it holds).
QList<QWidget*> heldControls(const QWidget* w) {
    QList<QWidget*> out;
    for (UIButton* b : w->findChildren<UIButton*>())
        if (holderOf(b) == w && !ignoredWithin(b, w))
            out << b;
    return out;
}

class ButtonAccessible : public NamedAccessible {
public:
    explicit ButtonAccessible(UIButton* w) : NamedAccessible(w, QAccessible::Button) {
        addControllingSignal(QStringLiteral("clicked()"));
    }
    UIButton* button() const { return static_cast<UIButton*>(widget()); }

    QAccessible::Role role() const override {
        const QAccessible::Role fallback =
            menuHolder(widget()) ? QAccessible::ButtonMenu : QAccessible::Button;
        return roleProperty(widget(), UIAccessible::kRoleProperty, fallback);
    }
    QString derivedName() const override { return shownText(widget()); }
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
        const QVariant checked = widget()->property(kCheckedProperty);
        if (checked.isValid()) {
            s.checkable = true;
            s.checked = checked.toBool();
        }
        if (MenuHolder* menu = menuHolder(widget())) {
            const bool open = menu->open && menu->open();
            s.expandable = true;
            s.expanded = open;
            s.collapsed = !open;
            s.hasPopup = true;
        }
        return s;
    }
    QAccessibleInterface* parent() const override {
        if (role() == QAccessible::MenuItem)
            if (QAccessibleInterface* menu = menuOf(widget()))
                return menu;
        if (QWidget* holder = holderOf(widget()))
            return QAccessible::queryAccessibleInterface(holder);
        return QAccessibleWidget::parent();
    }
    // What it shows is told by its name; its parts are not read apart, but
    // a control inside it (a row's arrow) is a part of its own.
    int childCount() const override { return int(heldControls(widget()).size()); }
    QAccessibleInterface* child(int index) const override {
        return childIn(heldControls(widget()), index);
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        return indexIn(heldControls(widget()), c);
    }
    QStringList actionNames() const override {
        if (!button()->hasAction())
            return {};
        if (menuHolder(widget()))
            return {showMenuAction(), pressAction()};
        return {pressAction()};
    }
    void doAction(const QString& name) override {
        if (name == pressAction() || (name == showMenuAction() && menuHolder(widget())))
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

class TextAccessible : public NamedAccessible {
public:
    // A text that acts, such as a link, says so by the role property.
    explicit TextAccessible(UIText* w)
        : NamedAccessible(w,
                          roleProperty(w, UIAccessible::kRoleProperty, QAccessible::StaticText)) {}
    QString derivedName() const override {
        if (widget()->accessibleName().isEmpty())
            return static_cast<UIText*>(widget())->text();
        return QAccessibleWidget::text(QAccessible::Name);
    }
    QStringList actionNames() const override {
        return UIFocusable::canActivate(widget()) ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            UIFocusable::activate(widget());
    }
};

// A painted control made focusable by UIFocusable; with a container role as
// well (a device card) its parts are read too.
class ControlAccessible : public NamedAccessible {
public:
    ControlAccessible(QWidget* w, QAccessible::Role role) : NamedAccessible(w, role) {}
    bool leaf() const {
        return !widget()->property(UIAccessible::kContainerRoleProperty).isValid();
    }
    QString derivedName() const override { return shownText(widget()); }
    QAccessibleInterface* parent() const override {
        if (role() == QAccessible::MenuItem)
            if (QAccessibleInterface* menu = menuOf(widget()))
                return menu;
        return QAccessibleWidget::parent();
    }
    int childCount() const override { return leaf() ? 0 : QAccessibleWidget::childCount(); }
    QAccessibleInterface* child(int i) const override {
        return leaf() ? nullptr : QAccessibleWidget::child(i);
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        return leaf() ? -1 : QAccessibleWidget::indexOfChild(c);
    }
    QStringList actionNames() const override {
        return UIFocusable::canActivate(widget()) ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& name) override {
        if (name == pressAction())
            UIFocusable::activate(widget());
    }
};

// A whole read part by part: a window, a dialog, a list, a menu.
class ContainerAccessible : public NamedAccessible {
public:
    explicit ContainerAccessible(QWidget* w)
        : NamedAccessible(
              w, roleProperty(w, UIAccessible::kContainerRoleProperty, QAccessible::Client)) {}
    bool isMenu() const { return role() == QAccessible::PopupMenu; }

    QString derivedName() const override {
        if (NameHolder* holder = nameHolder(widget()))
            return holder->name();
        // The name, or a window's title.
        const QString own = QAccessibleWidget::text(QAccessible::Name);
        if (!own.isEmpty() || (role() != QAccessible::Dialog &&
                               role() != QAccessible::AlertMessage && !handedFields()))
            return own;
        // A dialog, or a page its fields hand the keyboard to, says what it
        // is by its title, its first text.
        for (const UIText* text : widget()->findChildren<UIText*>())
            if (!text->text().isEmpty() && text->isVisibleTo(widget()) &&
                !ignoredWithin(text, widget()))
                return text->text();
        return {};
    }
    // A page with fields of its own: their Enter hands it the keyboard.
    bool handedFields() const {
        if (!widget()->property(kPageProperty).toBool())
            return false;
        const QList<QLineEdit*> fields = widget()->findChildren<QLineEdit*>();
        return std::any_of(fields.cbegin(), fields.cend(), [this](const QLineEdit* field) {
            return UIFocus::scopeOf(field) == widget();
        });
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const qulonglong extra = widget()->property(kExtraStateProperty).toULongLong();
        if (extra)
            s = stateOf(bitsOf(s) | extra);
        if (widget()->property(UIAccessible::kModalProperty).toBool())
            s.modal = true;
        // A whole that hands its focus to a part: the part is what is focused.
        if (widget()->focusProxy())
            s.focused = false;
        return s;
    }
    // A menu's entries are its children, whatever boxes hold them.
    QList<QWidget*> entries() const {
        QList<QWidget*> out;
        for (QWidget* w : widget()->findChildren<QWidget*>()) {
            if (w->isWindow())
                continue;
            QAccessibleInterface* i = QAccessible::queryAccessibleInterface(w);
            if (i && i->role() == QAccessible::MenuItem)
                out << w;
        }
        return out;
    }
    int childCount() const override {
        return isMenu() ? int(entries().size()) : QAccessibleWidget::childCount();
    }
    QAccessibleInterface* child(int index) const override {
        if (!isMenu())
            return QAccessibleWidget::child(index);
        return childIn(entries(), index);
    }
    int indexOfChild(const QAccessibleInterface* c) const override {
        if (!isMenu())
            return QAccessibleWidget::indexOfChild(c);
        return indexIn(entries(), c);
    }
};

// A navigator or an overlay host: what a modal layer covers is not read,
// as it cannot be reached.
class LayerAccessible : public QAccessibleWidget {
public:
    explicit LayerAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Client) {}
    QList<QWidget*> shown() const {
        QList<QWidget*> out;
        for (QObject* o : widget()->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && !w->isWindow() && !UIModalGuard::isBlocked(w))
                out << w;
        }
        return out;
    }
    int childCount() const override { return int(shown().size()); }
    QAccessibleInterface* child(int index) const override { return childIn(shown(), index); }
    int indexOfChild(const QAccessibleInterface* c) const override { return indexIn(shown(), c); }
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
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
};

bool isOwnClass(const QString& className) {
    static const QStringList names{QStringLiteral("UIButton"),    QStringLiteral("UISwitch"),
                                   QStringLiteral("UIText"),      QStringLiteral("QWidget"),
                                   QStringLiteral("QNFontIcon"),  QStringLiteral("UICancelIcon"),
                                   QStringLiteral("UINavigator"), QStringLiteral("UIOverlayHost"),
                                   QStringLiteral("QLineEdit")};
    return names.contains(className);
}

QAccessibleInterface* factory(const QString& className, QObject* object) {
    // The name first: objects of other classes are not touched (the web engine's
    // own items carry no type information a sanitized call could check).
    if (!object || !isOwnClass(className) || !object->isWidgetType())
        return nullptr;
    auto* w = static_cast<QWidget*>(object);
    if (w->property(kIgnoredProperty).toBool())
        return new HiddenAccessible(w);
    if (className == QLatin1String("UIButton"))
        return new ButtonAccessible(static_cast<UIButton*>(object));
    if (className == QLatin1String("UISwitch"))
        return new SwitchAccessible(static_cast<UISwitch*>(object));
    if (className == QLatin1String("UIText"))
        return new TextAccessible(static_cast<UIText*>(object));
    if (className == QLatin1String("UINavigator") || className == QLatin1String("UIOverlayHost"))
        return new LayerAccessible(w);
    if (className == QLatin1String("QWidget")) {
        const QVariant role = object->property(UIAccessible::kRoleProperty);
        if (role.isValid())
            return new ControlAccessible(w, QAccessible::Role(role.toInt()));
        if (object->property(UIAccessible::kContainerRoleProperty).isValid())
            return new ContainerAccessible(w);
        return nullptr;
    }
    if (className == QLatin1String("QNFontIcon") || className == QLatin1String("UICancelIcon"))
        return new HiddenAccessible(w);
    // Every line edit, the kit's and those of Qt's own dialogs.
    if (className == QLatin1String("QLineEdit"))
        return UILineEditAccessible::make(qobject_cast<QLineEdit*>(object));
    return nullptr;
}

} // namespace

void UIAccessible::install() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(factory);
    UILineEditAccessible::hideSecretsInChanges();
    // The pages have read their texts again by the time the pass runs.
    QObject::connect(S::notifier(), &l10n::LanguageNotifier::languageChanged, S::notifier(),
                     [] { NameWatch::instance().schedule(); });
}

void UIAccessible::setName(QWidget* w, std::function<QString()> name) {
    install();
    delete nameHolder(w);
    new NameHolder(w, std::move(name));
    NameWatch::instance().schedule();
}

void UIAccessible::wordsChanged() {
    NameWatch::instance().schedule();
}

QString UIAccessible::actionOn(const QString& action, const QString& target) {
    return target.isEmpty() ? action : action + QStringLiteral(", ") + target;
}

void UIAccessible::setNameOf(QWidget* w, QWidget* source) {
    const QPointer<QWidget> from = source;
    setName(w, [from] {
        // An unnamed source (an arrow beside the words) takes the name of the
        // control around it, within its page.
        const QWidget* page = from ? UIFocus::scopeOf(from) : nullptr;
        for (QWidget* p = from; p && p != page && !p->isWindow(); p = p->parentWidget()) {
            QAccessibleInterface* i = QAccessible::queryAccessibleInterface(p);
            const QString name = i ? i->text(QAccessible::Name) : QString();
            if (!name.trimmed().isEmpty())
                return name;
        }
        return QString();
    });
}

void UIAccessible::setRole(QWidget* w, QAccessible::Role role, QAccessible::State extra) {
    install();
    w->setProperty(kContainerRoleProperty, int(role));
    w->setProperty(kExtraStateProperty, bitsOf(extra));
}

void UIAccessible::setPage(QWidget* w) {
    setRole(w, QAccessible::Client);
    w->setProperty(kPageProperty, true);
}

void UIAccessible::announce(QWidget* owner, const QString& text) {
    if (!owner)
        return;
    // Each is a notification of its own, as each toast is: a reader that
    // keeps what it read of the last one is told nothing stale.
    if (auto* last = owner->findChild<QWidget*>(kAnnouncement, Qt::FindDirectChildrenOnly)) {
        last->setObjectName(QString());
        last->hide();
        last->deleteLater();
    }
    if (text.isEmpty())
        return;
    // No room of its own and never in a layout: its words are on screen
    // beside it (a field's error text) or nowhere.
    auto* note = new QWidget(owner);
    note->setObjectName(kAnnouncement);
    note->setAttribute(Qt::WA_TransparentForMouseEvents);
    note->setFocusPolicy(Qt::NoFocus);
    note->setGeometry(0, 0, 0, 0);
    note->hide();
    setRole(note, QAccessible::Notification);
    setName(note, [text] { return text; });
    QMetaObject::invokeMethod(
        note,
        [note] {
            if (note->objectName() == kAnnouncement) // not withdrawn meanwhile
                note->show();
        },
        Qt::QueuedConnection);
}

void UIAccessible::setIgnored(QWidget* w) {
    install();
    w->setProperty(kIgnoredProperty, true);
}

void UIAccessible::setMenuButton(QWidget* w, std::function<bool()> menuOpen) {
    install();
    delete menuHolder(w);
    new MenuHolder(w, std::move(menuOpen));
}

void UIAccessible::setChecked(QWidget* w, bool checked) {
    install();
    w->setProperty(kCheckedProperty, checked);
}

void UIAccessible::childrenChanged(QWidget* w) {
    if (!w || !QAccessible::isActive())
        return;
    QAccessibleEvent e(w, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&e);
}
