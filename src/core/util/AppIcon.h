#pragma once

#include <QString>

class AppIcon {
public:
    // "asset/png/icons/" + model + ".png".  A model code that is not a plain
    // name (it comes from the network) gives "asset/png/icons/unknown.png".
    static QString modleIcon(const QString& model);
};
