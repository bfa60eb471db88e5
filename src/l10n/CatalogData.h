#pragma once

#include <QStringList>
#include <cstddef>
#include <span>

namespace l10n {

// One catalog entry as compiled into the program. A fixed text has only part1; an entry that
// takes an argument is part1 + argument + part2.
struct RawEntry {
    const char16_t* key;
    const char16_t* part1;
    const char16_t* part2;
    bool takesArgument;
};

// The tables below are generated from catalogs/intl_*.json, keys in ascending code order.
std::span<const RawEntry> rawCatalogEn();
std::span<const RawEntry> rawCatalogZh();

// The keys that have a member of S, in catalog order.
const QStringList& accessorKeys();

} // namespace l10n
