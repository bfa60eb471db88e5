#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <type_traits>

class AppSettingProvider;
class LogProvider;
class ServiceHost;

// The application-wide context of the shared state holders.  The root registers them once,
// in its order; each holder is created on its first lookup and kept until the service host
// ends (the program's at its end, a test's with the test), newest first.  A holder is any QObject
// subclass with Q_OBJECT and a default constructor, so new holders need no change here:
//
//     Providers::registerHolders<AppSettingProvider, NetworkProvider, LogProvider,
//                                CloudProvider>();
//     Providers::get<NetworkProvider>().getDeviceList();
//
// Only the interface's event loop looks holders up.
class Providers {
public:
    // A second registration of the same holder is ignored.
    template <typename T> static void registerHolder() {
        static_assert(std::is_base_of_v<QObject, T>, "a holder is a QObject");
        registerType(T::staticMetaObject);
    }
    template <typename... T> static void registerHolders() { (registerHolder<T>(), ...); }

    // The holder, created now when this is its first lookup (also when it was never
    // registered).  A holder must not look itself up from its own constructor.
    template <typename T> static T& get() {
        static_assert(std::is_base_of_v<QObject, T>, "a holder is a QObject");
        return static_cast<T&>(lookup(T::staticMetaObject, &make<T>));
    }
    template <typename T> static bool isCreated() { return created(T::staticMetaObject); }

    // The holder's first lookup makes it with these constructor arguments (its timings) in
    // place of the default ones.
    template <typename T, typename... A> static void makeWith(A... arguments) {
        static_assert(std::is_base_of_v<QObject, T>, "a holder is a QObject");
        setFactory(T::staticMetaObject, [arguments...]() -> std::unique_ptr<QObject> {
            return std::make_unique<T>(arguments...);
        });
    }

    static AppSettingProvider& appSetting();
    static LogProvider& log();

    // The composition makes the holders' registry in its order: the holders then end after
    // the services made later, which use them to their end.
    static void makeIn(ServiceHost& host);

    // Class names in the order of registration, and of creation.
    static QStringList registrationOrder();
    static QStringList creationOrder();

private:
    using Factory = std::unique_ptr<QObject> (*)();
    template <typename T> static std::unique_ptr<QObject> make() { return std::make_unique<T>(); }

    static void registerType(const QMetaObject& type);
    static void setFactory(const QMetaObject& type, std::function<std::unique_ptr<QObject>()> make);
    static QObject& lookup(const QMetaObject& type, Factory factory);
    static bool created(const QMetaObject& type);
};
