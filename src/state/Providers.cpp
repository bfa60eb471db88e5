/*
 * Keeps the shared state holders in a Registry owned by the service host. Each type has one Entry,
 * added when the type is registered, given a factory override or first looked up, whichever comes
 * first. lookup builds the instance on demand, with the override or else the default factory, and
 * records the creation order. The Registry's destructor then releases instances newest first:
 * registering A then B, and looking up B then A, destroys A before B.
 */
#include "state/Providers.h"

#include "base/ServiceHost.h"
#include "state/AppSettingProvider.h"
#include "state/LogProvider.h"

#include <QtDebug>
#include <vector>

namespace {

struct Entry {
    const QMetaObject* type = nullptr;
    std::unique_ptr<QObject> instance;
    // Set only while the holder's constructor runs, to catch a holder that looks itself up.
    bool creating = false;
    std::function<std::unique_ptr<QObject>()> make; // a test's, else the default constructor
};

// The holders of one service host: they end with it, newest first.
struct Registry {
    Registry() = default;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;
    ~Registry();

    std::vector<Entry> entries; // registration order (then first lookups)
    QStringList registered;
    QStringList created;
    std::vector<const QMetaObject*> creationOrder;
};

Registry& registry() {
    return ServiceHost::get<Registry>();
}

// A linear search by meta-object address, not by class name.
Entry* find(const QMetaObject& type) {
    for (auto& e : registry().entries) {
        if (e.type == &type)
            return &e;
    }
    return nullptr;
}

Entry& entryOf(const QMetaObject& type) {
    if (Entry* e = find(type))
        return *e;
    // push_back may reallocate, so any Entry pointer taken before this call is stale afterwards.
    registry().entries.push_back(Entry{&type, nullptr, false, {}});
    return registry().entries.back();
}

Registry::~Registry() {
    // Instances are reset in reverse creation order, and entries never created are left alone.
    // Holders that a constructor looked up were created before it, so each holder ends while those
    // still exist.
    for (auto it = creationOrder.rbegin(); it != creationOrder.rend(); ++it) {
        for (Entry& e : entries) {
            if (e.type == *it)
                e.instance.reset();
        }
    }
}

} // namespace

void Providers::registerType(const QMetaObject& type) {
    Registry& r = registry();
    const QString name = QString::fromLatin1(type.className());
    // Duplicates are detected by class name, not by meta-object.
    if (r.registered.contains(name)) {
        qWarning().noquote() << "Providers:" << name << "is already registered";
        return;
    }
    r.registered.append(name);
    entryOf(type);
}

void Providers::setFactory(const QMetaObject& type,
                           std::function<std::unique_ptr<QObject>()> make) {
    entryOf(type).make = std::move(make);
}

QObject& Providers::lookup(const QMetaObject& type, Factory factory) {
    Registry& r = registry();
    Entry* entry = &entryOf(type);
    if (entry->instance)
        return *entry->instance;
    if (entry->creating)
        qFatal("Providers: %s looked itself up while being created", type.className());

    entry->creating = true;
    // The constructor may look up other holders, which may grow the list: no pointer into
    // it is held across the call.
    const std::function<std::unique_ptr<QObject>()> make = entry->make;
    std::unique_ptr<QObject> made = make ? make() : factory();
    // Entries are never removed, so this search always finds the type again, at its possibly new
    // address.
    entry = find(type);
    entry->creating = false;
    entry->instance = std::move(made);
    r.created.append(QString::fromLatin1(type.className()));
    r.creationOrder.push_back(&type);
    return *entry->instance;
}

bool Providers::created(const QMetaObject& type) {
    const Entry* e = find(type);
    return e && e->instance;
}

void Providers::makeIn(ServiceHost& host) {
    host.makeInOrder<Registry>();
}

AppSettingProvider& Providers::appSetting() {
    return get<AppSettingProvider>();
}

LogProvider& Providers::log() {
    return get<LogProvider>();
}

QStringList Providers::registrationOrder() {
    return registry().registered;
}

QStringList Providers::creationOrder() {
    return registry().created;
}
