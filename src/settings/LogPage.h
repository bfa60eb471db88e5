#pragma once

#include "core/log/LogData.h"
#include "core/util/Installable.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class UIText;
class UINavigator;
class QVBoxLayout;

// What the log view asks of the shell; the application's composition installs it.
struct LogPageHooks : Installable<LogPageHooks> {
    // After the sign-out of an environment switch: the whole navigation stack
    // replaced by the splash page, which chooses the route again.
    std::function<void()> restartHook;
};

// The hidden log view's page: the in-memory log (a snapshot) with a type
// filter, delete and reload, the export, and the build channel switch.
class LogListPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("LogListPage");
    static inline const QString kEnvironmentRowName = QStringLiteral("LogEnvironmentRow");
    static inline const QString kFilterButtonName = QStringLiteral("LogFilterButton");
    static inline const QString kDeleteName = QStringLiteral("LogDeleteButton");
    static inline const QString kRefreshName = QStringLiteral("LogRefreshButton");
    static inline const QString kEntryName = QStringLiteral("LogEntryItem");
    // Filter menu entries: this prefix + the filter name.
    static inline const QString kFilterItemPrefix = QStringLiteral("LogFilterItem_");

    explicit LogListPage(QWidget* parent = nullptr);

    // "Dev", "Test", "Release", "CNTest", "CNRelease", "Ombrel".
    static QStringList environmentNames();
    // The name of channel index i ("Ombrel" for any index above 4).
    static QString environmentName(int index);
    // "all", "local", "crash", "other", "remote".
    static QString filterName(std::optional<LogType> filter);
    // Whether an entry of `type` is shown under `filter`: "all" hides "other".
    static bool visibleUnder(std::optional<LogType> filter, LogType type);

    std::optional<LogType> filter() const { return filter_; }
    void setFilter(std::optional<LogType> filter);
    QString environmentText() const;
    // The entry items shown now (hidden ones are not counted).
    QList<UIText*> visibleItems() const;

    void openEnvironmentSheet();
    void openFilterMenu();
    void deleteAll();
    void reload();
    void exportLog();
    // Stores channel `index`, signs out and starts again at the splash page
    // (LogPageHooks::restartHook).
    QCoro::Task<> chooseEnvironment(int index);

protected:
    void changeEvent(QEvent* e) override;

private:
    void retranslate();
    void redraw();

    QList<LogData> entries_;
    std::optional<LogType> filter_;
    int channelIndex_ = 0;
    UIText* environmentLabel_ = nullptr;
    UIText* environmentName_ = nullptr;
    UIText* filterText_ = nullptr;
    QWidget* filterButton_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QWidget* appBarHolder_ = nullptr;
};

// The overlay over the whole window that holds the log page inside a
// navigator of its own, so its menus and sheets stay inside it.
class LogPage : public QWidget {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("LogPage");

    explicit LogPage(QWidget* parent = nullptr);
    UINavigator* navigator() const { return navigator_; }
    LogListPage* listPage() const;

    // Opens the overlay on the main window (once); closes it.
    static void open();
    static void close();
    static LogPage* current();

private:
    UINavigator* navigator_ = nullptr;
};
