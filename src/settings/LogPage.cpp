/*
 * Implements the hidden log viewer. LogPage is an overlay over the window, shown through the mask
 * controller's loading layer, that holds a UINavigator whose root is a LogListPage. LogListPage
 * copies LogData's in-memory log when it is built and on each refresh, and redraw rebuilds the
 * whole entry list from that copy, hiding the entries the current filter excludes. Choosing an
 * environment stores the channel, closes the overlay, signs out and then runs LogPageHooks'
 * restart hook. shownPage tracks the open overlay: open does nothing while it is set, and close
 * clears it before closing the loading layer.
 */
#include "settings/LogPage.h"

#include "core/config/ChannelType.h"
#include "core/log/LogUtil.h"
#include "core/storage/StorageTool.h"
#include "desktop/LogExport.h"
#include "desktop/LogMask.h"
#include "l10n/S.h"
#include "settings/SettingsWidgets.h"
#include "state/AppSettingProvider.h"
#include "state/CloudProvider.h"
#include "uikit/dialogs/UIPopMenu.h"
#include "uikit/icons/QNFontIcon.h"
#include "uikit/icons/UIIcons.h"
#include "uikit/nav/UINavigator.h"
#include "uikit/nav/UITransitions.h"
#include "uikit/overlay/UIOverlayHost.h"
#include "uikit/sheet/UIBottomSheet.h"
#include "uikit/theme/UIColor.h"
#include "uikit/theme/UITextStyles.h"
#include "uikit/widgets/UIAccessible.h"
#include "uikit/widgets/UIAppBar.h"
#include "uikit/widgets/UIScroll.h"
#include "uikit/widgets/UIText.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVBoxLayout>

namespace {
// Fade-in length in milliseconds, before UITransitions scaling.
constexpr int kOpenMs = 200;
// Text colour of crash entries; all other types use the primary text colour.
const QColor kCrash(0xE0, 0x4C, 0x7E);

// A QPointer, so it becomes null by itself once the overlay is destroyed and a later open can
// build a new one.
QPointer<LogPage>& shownPage() {
    static QPointer<LogPage> page;
    return page;
}

// Filter menu order; std::nullopt is the "all" filter.
const QList<std::optional<LogType>>& filters() {
    static const QList<std::optional<LogType>> all{std::nullopt, LogType::local, LogType::crash,
                                                   LogType::other, LogType::remote};
    return all;
}

void logLine(const QString& text) {
    LogData::addLog(QStringLiteral("[LogPage]---> ") + text);
}
} // namespace

LogListPage::LogListPage(QWidget* parent) : QWidget(parent) {
    setObjectName(kObjectName);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, UIColor::white());
    setPalette(pal);
    // A snapshot: lines logged later appear only after reload.
    entries_ = LogData::memoryLog();
    // The channel enum's value is used as the index into environmentNames.
    channelIndex_ = static_cast<int>(currentChannelType());

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // An empty holder; retranslate fills it with the app bar and rebuilds it whenever the language
    // changes.
    appBarHolder_ = new QWidget;
    auto* al = new QVBoxLayout(appBarHolder_);
    al->setContentsMargins(0, 0, 0, 0);
    v->addWidget(appBarHolder_);
    v->addSpacing(8);

    QPointer<LogListPage> self(this);
    auto* env = new QWidget;
    env->setFixedHeight(44);
    auto* el = new QHBoxLayout(env);
    el->setContentsMargins(0, 0, 0, 0);
    environmentLabel_ = new UIText(QString(), UITextStyles::kit(14, 400, UIColor::primaryText()));
    el->addWidget(environmentLabel_, 0, Qt::AlignVCenter);
    environmentName_ = new UIText(QString(), UITextStyles::kit(14, 400, UIColor::primaryText()));
    environmentName_->setAlignment(Qt::AlignCenter);
    el->addWidget(environmentName_, 1, Qt::AlignVCenter);
    el->addWidget(UIIcons::angleDown({.color = UIColor::tertiaryText(), .size = 18}), 0,
                  Qt::AlignVCenter);
    auto* envTap = new settingsui::Tap(
        env,
        [self] {
            if (self)
                self->openEnvironmentSheet();
        },
        kEnvironmentRowName);
    auto* envHolder = new QWidget;
    auto* eh = new QVBoxLayout(envHolder);
    eh->setContentsMargins(16, 10, 16, 10);
    eh->addWidget(envTap);
    v->addWidget(envHolder);

    auto* filterRow = new QWidget;
    auto* fl = new QHBoxLayout(filterRow);
    fl->setContentsMargins(16, 0, 16, 0);
    auto* filterInner = new QWidget;
    auto* fi = new QHBoxLayout(filterInner);
    fi->setContentsMargins(0, 0, 0, 0);
    fi->setSpacing(4);
    filterText_ = new UIText(QString(), UITextStyles::kit(14, 400, UIColor::primary()));
    fi->addWidget(filterText_, 0, Qt::AlignVCenter);
    fi->addWidget(UIIcons::angleDown({.color = UIColor::primary(), .size = 18}), 0,
                  Qt::AlignVCenter);
    // Kept as a member because openFilterMenu anchors its popup at it.
    filterButton_ = new settingsui::Tap(
        filterInner,
        [self] {
            if (self)
                self->openFilterMenu();
        },
        kFilterButtonName);
    fl->addWidget(filterButton_, 0, Qt::AlignVCenter);
    fl->addStretch(1);
    auto* deleteButton = new settingsui::Tap(
        new QNFontIcon(QNIcons::deleteAll, 20),
        [self] {
            if (self)
                self->deleteAll();
        },
        kDeleteName);
    UIAccessible::setName(deleteButton, [] { return S::current().base_delete(); });
    fl->addWidget(deleteButton, 0, Qt::AlignVCenter);
    fl->addSpacing(12);
    auto* refreshButton = new settingsui::Tap(
        new QNFontIcon(QNIcons::refresh, 20),
        [self] {
            if (self)
                self->reload();
        },
        kRefreshName);
    UIAccessible::setName(refreshButton, [] { return S::current().base_refresh(); });
    fl->addWidget(refreshButton, 0, Qt::AlignVCenter);
    v->addWidget(filterRow);

    auto* sepHolder = new QWidget;
    auto* sh = new QHBoxLayout(sepHolder);
    sh->setContentsMargins(13, 4, 0, 0);
    sh->addWidget(settingsui::hLine(UIColor::dividerBoder(), 1));
    v->addWidget(sepHolder);

    list_ = new QWidget;
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(20, 20, 20, 20);
    listLayout_->setSpacing(0);
    // Only the entry list scrolls; the app bar, environment row and filter row stay fixed above
    // it.
    v->addWidget(UIScroll::vertical(list_), 1);

    // retranslate builds the app bar and redraw fills the list and the row labels; nothing else
    // does so during construction.
    retranslate();
    redraw();
}

QStringList LogListPage::environmentNames() {
    return {QStringLiteral("Dev"),    QStringLiteral("Test"),      QStringLiteral("Release"),
            QStringLiteral("CNTest"), QStringLiteral("CNRelease"), QStringLiteral("Ombrel")};
}

// Clamps into 0..5: -1 gives "Dev" and 7 gives "Ombrel".
QString LogListPage::environmentName(int index) {
    if (index < 0)
        index = 0;
    return environmentNames().value(qMin(index, 5));
}

QString LogListPage::filterName(std::optional<LogType> filter) {
    // A set filter is named by logTypeName; no filter is "all".
    return filter ? logTypeName(*filter) : QStringLiteral("all");
}

bool LogListPage::visibleUnder(std::optional<LogType> filter, LogType type) {
    // Under "all" every type except other is shown; a set filter shows only entries of exactly
    // that type.
    if (!filter)
        return type != LogType::other;
    return type == *filter;
}

// Rebuilds the whole list, so each entry's visibility is decided again.
void LogListPage::setFilter(std::optional<LogType> filter) {
    filter_ = filter;
    redraw();
}

QString LogListPage::environmentText() const {
    return environmentName_->text();
}

QList<UIText*> LogListPage::visibleItems() const {
    QList<UIText*> out;
    // redraw hides the items it drops before deleteLater, so items still waiting to be deleted are
    // skipped here as well.
    for (UIText* t : list_->findChildren<UIText*>(kEntryName))
        if (!t->isHidden())
            out << t;
    return out;
}

void LogListPage::retranslate() {
    const S& s = S::current();
    environmentLabel_->setText(s.account_selectEnvironment());
    // The app bar is built again in the current language.
    auto* layout = appBarHolder_->layout();
    // Emptied completely before the new bar is added. Widgets are hidden at once and deleted
    // later; delete frees only the layout item.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    QPointer<LogListPage> self(this);
    UIAppBarOptions bar;
    // Closes the whole overlay through the static close, not just this page.
    bar.leading = UIAppbarItem::text([] { LogPage::close(); }, s.base_close());
    bar.leading->setObjectName(QStringLiteral("LogCloseButton"));
    bar.titleText = s.account_log();
    QWidget* exportItem = UIAppbarItem::text(
        [self] {
            if (self)
                self->exportLog();
        },
        s.account_exportLog());
    exportItem->setObjectName(QStringLiteral("LogExportButton"));
    bar.actions = {exportItem};
    layout->addWidget(new UIAppBar(bar));
}

void LogListPage::redraw() {
    environmentName_->setText(environmentName(channelIndex_));
    filterText_->setText(filterName(filter_));
    // The trailing stretch from the last redraw has no widget, so delete item removes it as well.
    while (QLayoutItem* item = listLayout_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    for (const LogData& entry : entries_) {
        // Every entry gets an item, even the ones the filter hides, so switching filters needs
        // only this loop and no new snapshot.
        const QColor colour = entry.type == LogType::crash ? kCrash : UIColor::primaryText();
        // Timestamp line, a newline and a space, the log text, then a closing newline that
        // separates the entries.
        auto* item = new UIText(LogUtil::lineTime(entry.time, entry.timeMicros) +
                                    QStringLiteral("\n ") + entry.log + QLatin1Char('\n'),
                                UITextStyles::kit(13, 400, colour));
        item->setObjectName(kEntryName);
        // Hidden items take no space.
        item->setVisible(visibleUnder(filter_, entry.type));
        listLayout_->addWidget(item);
    }
    // Added after the entries so they stay packed at the top of the list.
    listLayout_->addStretch(1);
}

void LogListPage::openEnvironmentSheet() {
    QPointer<LogListPage> self(this);
    // The sheet opens with the current channel preselected; an invalid result value changes
    // nothing.
    UIBottomSheet::showSingleStringSelect(this, channelIndex_, environmentNames(),
                                          S::current().account_selectEnvironment())
        .then(this, [self](const QVariant& value) {
            if (!self || !value.isValid())
                return;
            self->chooseEnvironment(value.toInt());
        });
}

QCoro::Task<> LogListPage::chooseEnvironment(int index) {
    // A failed save is only logged; the switch still goes on.
    if (!StorageTool::saveChannelTypeIndex(index))
        logLine(QStringLiteral("the channel could not be stored"));
    AppSettingProvider::provider().setChannelVal(index);
    channelIndex_ = index;
    redraw();
    // The page goes with the overlay: nothing below touches it.
    LogPage::close();
    co_await CloudProvider::provider().logOut(false);
    // Without an installed hook, nothing happens after the sign-out.
    if (const auto& restartHook = LogPageHooks::current().restartHook)
        restartHook();
}

void LogListPage::openFilterMenu() {
    QPointer<LogListPage> self(this);
    UIPopMenuOptions options;
    options.offset = QPointF(0, 5);
    options.useRootNavigator = true;
    UIPopMenu::showMenu(
        filterButton_,
        [self](QWidget*, std::function<void()>) {
            QList<UIPopupMenuItem*> items;
            // If the page is gone by the time the menu is built, the menu is empty.
            if (!self)
                return items;
            for (const std::optional<LogType>& f : filters()) {
                UIPopupMenuItem::Options o;
                o.value = filterName(f);
                o.textText = filterName(f);
                // The optionals are compared directly, so with no filter set the "all" entry is
                // the one checked.
                if (f == self->filter_)
                    o.trailing = UIIcons::check();
                o.onTap = [self, f] {
                    if (self)
                        self->setFilter(f);
                };
                auto* item = new UIPopupMenuItem(o);
                // For example "LogFilterItem_all" or "LogFilterItem_crash".
                item->setObjectName(kFilterItemPrefix + filterName(f));
                items << item;
            }
            return items;
        },
        options);
}

void LogListPage::deleteAll() {
    // Clears LogData's shared in-memory log as well as this page's copy.
    LogData::clearMemoryLog();
    entries_.clear();
    redraw();
}

void LogListPage::reload() {
    // Takes a new snapshot; the chosen filter is kept.
    entries_ = LogData::memoryLog();
    redraw();
}

void LogListPage::exportLog() {
    LogExport::exportCurrentLogs(this, S::current().account_exportLog());
}

void LogListPage::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(e);
}

LogPage::LogPage(QWidget* parent) : QWidget(parent) {
    setObjectName(kObjectName);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    // The navigator builds a LogListPage as its root route.
    navigator_ = new UINavigator([] { return new LogListPage; });
    // A host of its own, so the page's sheets open inside the overlay rather
    // than on the window's dialog layer beneath it.
    auto* host = new UIOverlayHost;
    host->setContent(navigator_);
    l->addWidget(host);
}

// The root route is the first one; this gives null when there are no routes or the root is not a
// LogListPage.
LogListPage* LogPage::listPage() const {
    if (navigator_->routes().isEmpty())
        return nullptr;
    return qobject_cast<LogListPage*>(navigator_->routes().first()->page());
}

void LogPage::open() {
    if (shownPage())
        return;
    // Without a window context the overlay cannot be shown, so open only logs the fact.
    MessageController& mask = maskCtr();
    if (!mask.context()) {
        logLine(QStringLiteral("no window to show the log page on"));
        return;
    }
    auto* page = new LogPage;
    // Tracked before it is shown, so a nested open call returns early.
    shownPage() = page;
    mask.showLoading(page);
    page->raise();
    const int ms = UITransitions::scaled(kOpenMs);
    // A non-positive scaled duration shows the page at once, with no fade.
    if (ms <= 0)
        return;
    // Fades in; the effect is dropped afterwards so the page paints plainly.
    auto* effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0);
    page->setGraphicsEffect(effect);
    auto* fade = new QPropertyAnimation(effect, "opacity", page);
    fade->setDuration(ms);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    // The page is the connection's context, so the slot never runs after the page is destroyed.
    QObject::connect(fade, &QPropertyAnimation::finished, page,
                     [page] { page->setGraphicsEffect(nullptr); });
    // The animation deletes itself when it stops and is also owned by the page.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void LogPage::close() {
    // Does nothing when no overlay is tracked; the pointer is cleared before the loading layer
    // closes.
    if (shownPage()) {
        shownPage() = nullptr;
        maskCtr().closeLoading();
    }
}

// Null when no overlay is open.
LogPage* LogPage::current() {
    return shownPage();
}
