#pragma once

#include "uikit/form/AppTextField.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class QVBoxLayout;
class UIFocusNode;

namespace mine {

// Closes the route (dialog or page) around `w`.
void closeRoute(QWidget* w);
// Whether the route around `w` is still in its navigator.
bool isShown(const QWidget* w);

// Opens `page` in the account dialogs' frame on the root navigator; with
// `closable` the frame's close button closes it.
void openDeskDialog(const QString& title, std::function<QWidget*()> page, bool closable = false);

// A six-digit code field: number keyboard, digits only, at most 6.
AppTextFieldOptions codeFieldOptions(UIFocusNode* focus, const QString& key);
// "Verification code is 6 digits" unless exactly 6 characters.
std::optional<QString> sixDigits(const std::optional<QString>& value);

// The small "Cancel" button that closes the route around `page`.
class UIButton* cancelButton(QWidget* page, const QString& key);
// A row of buttons at the right end (a leading widget optional).
QWidget* buttonRow(const QList<QWidget*>& right, QWidget* left = nullptr);

// Pages of a dialog of which one shows at a time, the holder as tall as the
// one shown (a stacked widget is as tall as its tallest page, which would
// leave an empty band under a shorter one).
class StepPages : public QWidget {
    Q_OBJECT
public:
    explicit StepPages(QWidget* parent = nullptr);
    void addPage(QWidget* page);
    int currentIndex() const { return _current; }
    // A focus on the page left goes into the page shown.
    void setCurrentIndex(int index);

private:
    QVBoxLayout* _layout = nullptr;
    QList<QWidget*> _pages;
    int _current = -1;
};

// One glyph of the bundled Material Icons font, for the few icons the kit does
// not name.
class GlyphIcon : public QWidget {
    Q_OBJECT
public:
    static constexpr char32_t kContentCopy = 0xE14D;
    static constexpr char32_t kRemoveCircle = 0xE15C;

    GlyphIcon(char32_t codePoint, qreal size, QColor color, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    char32_t _cp;
    qreal _size;
    QColor _color;
};

} // namespace mine
