#pragma once

#include <QWidget>

class UIText;

// The account pane's first page until the account tab is built: the signed-in
// user's name and e-mail (or phone), following the account holder.
class MinePagePlaceholder : public QWidget {
    Q_OBJECT
public:
    static inline const QString kObjectName = QStringLiteral("MinePage");

    explicit MinePagePlaceholder(QWidget* parent = nullptr);

    QString shownName() const;
    QString shownDetail() const;

private:
    void refresh();

    UIText* name_;
    UIText* detail_;
};
