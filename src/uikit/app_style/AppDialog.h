#pragma once

#include "uikit/nav/UIRouteResult.h"

#include <QList>
#include <QString>
#include <QWidget>

class AppRichTip;
class QScrollArea;

// The page of the terms dialog: title, the tip in a scrolling body, and the
// first and last of the actions at the right end.
class AppTermsDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int boxWidth = 300;
    static constexpr int boxHeight = 500;
    static constexpr qreal radius = 10;

    AppTermsDialog(const QString& title, AppRichTip* tip, const QList<QWidget*>& actions,
                   QWidget* parent = nullptr);

    AppRichTip* tip() const { return _tip; }
    // The actions shown, left to right.
    QList<QWidget*> shownActions() const { return _shown; }

    QSize sizeHint() const override;
    // Sized by sizeHint(), capped at the box height.
    bool hasHeightForWidth() const override { return false; }

protected:
    void paintEvent(QPaintEvent*) override;
    void keyPressEvent(QKeyEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppRichTip* _tip;
    QWidget* _titleRow = nullptr;
    QWidget* _body = nullptr;
    QWidget* _actionRow = nullptr;
    QList<QWidget*> _shown;
};

class AppDialog {
public:
    // Shows the terms dialog on the navigator of `context` (the root one when
    // `context` has none); it closes only through its actions, which close
    // it themselves.  Completes when it closes.
    static UIRouteResult showTerms(QWidget* context, const QList<QWidget*>& actions,
                                   AppRichTip* tip, const QString& title);
};
