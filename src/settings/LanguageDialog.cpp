/*
 * Builds the fixed-size language settings dialog: a grey left column with the settings heading and
 * the General entry, and a right side with a header, a divider and the language row, whose
 * bordered selector opens a popup menu. The constructor lays out widgets with empty texts, and
 * retranslate fills every one of them. It runs once at the end of construction, again on each
 * AppSettingProvider::changed signal and on each LanguageChange event. Picking a menu entry only
 * calls setLanguage on the provider; the menu never writes the selector's label itself.
 */
#include "settings/LanguageDialog.h"

#include "l10n/S.h"
#include "settings/SettingsWidgets.h"
#include "state/AppSettingProvider.h"
#include "uikit/dialogs/UIPopMenu.h"
#include "uikit/icons/QNFontIcon.h"
#include "uikit/icons/UIIcons.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr int kDialogWidth = 500;
constexpr int kHeight = 420;
constexpr int kLeftWidth = 160;
// The menu's entries in their shown order, built once on the first call and shared afterwards.
const QStringList& settingValues() {
    static const QStringList values{AppSettingProvider::kAuto, AppSettingProvider::kZh,
                                    AppSettingProvider::kEn};
    return values;
}

// The left column: its own grey, rounded on the left only.
class LeftColumn : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // addRoundedRect rounds all four corners with radius 8; uniting it with a plain rectangle over
    // the right half squares the right corners off again. For the 160-pixel column that rectangle
    // starts at x = 80, so only the left corners stay round.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r(rect());
        path.addRoundedRect(r, 8, 8);
        QPainterPath right;
        right.addRect(r.adjusted(r.width() / 2, 0, 0, 0));
        p.fillPath(path.united(right), QColor(0xF2, 0xF2, 0xF2));
    }
};

// The selector's box: 1-pixel #EAEAEA border.
class SelectorBox : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setPen(QColor(0xEA, 0xEA, 0xEA));
        // The half-pixel inset puts the 1-pixel pen on whole pixels inside the widget, so the
        // border is not split across the edge and half clipped away.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};
} // namespace

LanguageDialog::LanguageDialog(QWidget* parent) : QWidget(parent) {
    setObjectName(kObjectName);
    setFixedSize(kDialogWidth, kHeight);

    auto* panel = new settingsui::Panel(8);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(panel);
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* left = new LeftColumn;
    left->setFixedWidth(kLeftWidth);
    auto* lv = new QVBoxLayout(left);
    lv->setContentsMargins(16, 0, 16, 0);
    lv->setSpacing(0);
    // Every text starts empty; retranslate at the end of the constructor supplies it.
    heading_ = new UIText(QString(), UITextStyles::kit(16, 500, UIColor::primaryText()));
    heading_->setFixedHeight(40);
    heading_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lv->addWidget(heading_);
    lv->addSpacing(10);
    leftGeneral_ = new UIText(QString(), UITextStyles::kit(14, 400, UIColor::primaryText()));
    leftGeneral_->setFixedHeight(30);
    leftGeneral_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lv->addWidget(leftGeneral_);
    lv->addStretch(1);
    row->addWidget(left);

    auto* right = new QWidget;
    auto* rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->setSpacing(0);
    rightGeneral_ = new UIText(QString(), UITextStyles::kit(14, 500, UIColor::primaryText()));
    // The selector's tap callback checks this guard, so a tap that arrives after the dialog is
    // gone does nothing.
    QPointer<LanguageDialog> self(this);
    auto* header = settingsui::dialogHeader(this, rightGeneral_, UIColor::tertiaryText(),
                                            kCloseName, 40, QMargins(16, 0, 16, 0));
    rv->addWidget(header);
    rv->addWidget(settingsui::hLine(QColor(0xEA, 0xEA, 0xEA)));
    rv->addSpacing(10);

    auto* setting = new QWidget;
    auto* sl = new QHBoxLayout(setting);
    sl->setContentsMargins(16, 0, 16, 0);
    language_ = new UIText(QString(), UITextStyles::kit(15, 400, UIColor::primaryText()));
    sl->addWidget(language_, 1, Qt::AlignVCenter);

    auto* box = new SelectorBox;
    box->setFixedSize(120, 26);
    auto* bl = new QHBoxLayout(box);
    bl->setContentsMargins(8, 0, 6, 0);
    bl->setSpacing(4);
    label_ = new UIText(QString(), UITextStyles::kit(14, 400, UIColor::primaryText()));
    label_->setMaxLines(1);
    bl->addWidget(label_, 1, Qt::AlignVCenter);
    // Kept in arrow_ because openMenu anchors the popup at this icon rather than at the whole box.
    arrow_ = UIIcons::angleDown({.color = UIColor::tertiaryText(), .size = 14});
    bl->addWidget(arrow_, 0, Qt::AlignVCenter);
    selector_ = new settingsui::Tap(
        box,
        [self] {
            if (self)
                self->openMenu();
        },
        kSelectorName);
    // Read as what it sets, its value beside the name.
    selector_->setProperty(UIAccessible::kRoleProperty, int(QAccessible::ComboBox));
    // Passed as a lambda that reads S::current() each time it is called, not as a fixed string.
    UIAccessible::setName(selector_, [] { return S::current().account_language(); });
    sl->addWidget(selector_, 0, Qt::AlignVCenter);
    rv->addWidget(setting);
    rv->addStretch(1);
    row->addWidget(right, 1);

    // The dialog is the connection's context, so the connection ends when the dialog is destroyed.
    connect(&AppSettingProvider::provider(), &AppSettingProvider::changed, this,
            &LanguageDialog::retranslate);
    retranslate();
}

QString LanguageDialog::selectorText() const {
    return label_->text();
}
QString LanguageDialog::headingText() const {
    return heading_->text();
}
QString LanguageDialog::generalText() const {
    return rightGeneral_->text();
}
QString LanguageDialog::languageText() const {
    return language_->text();
}

void LanguageDialog::retranslate() {
    const S& s = S::current();
    heading_->setText(s.account_settings());
    leftGeneral_->setText(s.account_general());
    rightGeneral_->setText(s.account_general());
    language_->setText(s.account_language());
    // Shows the display name of the stored setting value, not the value itself.
    label_->setText(AppSettingProvider::localeName(AppSettingProvider::provider().language()));
    // The description carries the chosen language, so the ComboBox role reads its value next to
    // the name set above.
    selector_->setAccessibleDescription(label_->text());
}

void LanguageDialog::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

void LanguageDialog::openMenu() {
    UIPopMenuOptions options;
    options.offset = QPointF(15, 15);
    options.decoration =
        UIDecoration{QColor(0xFC, 0xFC, 0xFC), 8, UIBorderSide{QColor(0xD9, 0xD9, 0xD9), 1}, {}};
    UIPopMenu::showMenu(
        arrow_,
        [](QWidget*, std::function<void()>) {
            // The builder captures nothing from the dialog and reads the provider's current value
            // each time it builds the list.
            QList<UIPopupMenuItem*> items;
            const QString current = AppSettingProvider::provider().language();
            for (const QString& value : settingValues()) {
                UIPopupMenuItem::Options o;
                o.value = value;
                o.textText = AppSettingProvider::localeName(value);
                o.backgroundColor = QColor(0xFC, 0xFC, 0xFC);
                // Only the entry equal to the stored value gets the check mark and checked state;
                // a stored value outside the three leaves every entry unchecked.
                if (value == current)
                    o.trailing = UIIcons::check();
                o.checked = value == current;
                // value is captured by copy, so each entry sets its own language even after the
                // loop has ended.
                o.onTap = [value] { AppSettingProvider::provider().setLanguage(value); };
                auto* item = new UIPopupMenuItem(o);
                // For example kMenuItemPrefix followed by AppSettingProvider::kEn names the
                // English entry.
                item->setObjectName(kMenuItemPrefix + value);
                items << item;
            }
            return items;
        },
        options);
}

UIRouteResult showSettingLanagueDialog(QWidget* context) {
    // The factory builds a fresh dialog on each call.
    return settingsui::showModal(context, [] { return new LanguageDialog; });
}
