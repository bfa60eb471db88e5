#include "l10n/MessageLookup.h"

namespace l10n {

namespace {
QString fromStatic(const char16_t* text) {
    // The tables are static storage for the life of the process, so no copy is needed.
    const QStringView view(text);
    return QString::fromRawData(reinterpret_cast<const QChar*>(view.utf16()), view.size());
}
} // namespace

MessageLookup::MessageLookup(QString localeName, std::span<const RawEntry> table)
    : _localeName(std::move(localeName)) {
    _entries.reserve(qsizetype(table.size()));
    _keys.reserve(qsizetype(table.size()));
    for (const RawEntry& raw : table) {
        const QString key = fromStatic(raw.key);
        _entries.insert(key,
                        Entry{fromStatic(raw.part1), fromStatic(raw.part2), raw.takesArgument});
        _keys.append(key);
    }
}

const MessageLookup::Entry* MessageLookup::find(const QString& key) const {
    const auto it = _entries.constFind(key);
    return it == _entries.constEnd() ? nullptr : &it.value();
}

QString MessageLookup::evaluate(const Entry& entry, const QStringList& args) {
    if (!entry.takesArgument)
        return entry.part1;
    // Plain concatenation: the argument is never parsed for %n or markup.
    return entry.part1 + args.value(0) + entry.part2;
}

} // namespace l10n
