#pragma once

#include "uikit/inputs/UITextController.h"

#include <QList>
#include <QRegularExpression>
#include <memory>

// A filter run on every edit the user makes, before the field takes it.
class UITextInputFormatter {
public:
    virtual ~UITextInputFormatter() = default;
    virtual UITextEditingValue formatEditUpdate(const UITextEditingValue& oldValue,
                                                const UITextEditingValue& newValue) const = 0;
};

using UIInputFormatter = std::shared_ptr<const UITextInputFormatter>;
using UIInputFormatters = QList<UIInputFormatter>;

// At most `maxLength` user-perceived characters (grapheme clusters).  An edit
// that would exceed it is cut; when the old text was already full, the edit
// is refused.
class UILengthLimitingFormatter final : public UITextInputFormatter {
public:
    explicit UILengthLimitingFormatter(int maxLength) : _maxLength(maxLength) {}
    int maxLength() const { return _maxLength; }
    UITextEditingValue formatEditUpdate(const UITextEditingValue& oldValue,
                                        const UITextEditingValue& newValue) const override;

    // Number of grapheme clusters in `text`.
    static int characterCount(const QString& text);
    // The first `count` grapheme clusters of `text`.
    static QString leftCharacters(const QString& text, int count);

private:
    int _maxLength;
};

// Keeps (allow) or drops (deny) what the pattern matches; what is dropped is
// replaced by `replacement`.  The selection follows the kept text.
class UIFilteringFormatter final : public UITextInputFormatter {
public:
    UIFilteringFormatter(QRegularExpression pattern, bool allow, QString replacement = {});
    UITextEditingValue formatEditUpdate(const UITextEditingValue& oldValue,
                                        const UITextEditingValue& newValue) const override;

    // Applies the filter to a value on its own.
    UITextEditingValue apply(const UITextEditingValue& value) const;

private:
    QRegularExpression _pattern;
    bool _allow;
    QString _replacement;
};

// The filters the pages use.
class UIInputFilters {
public:
    static UIInputFormatter lengthLimit(int maxLength);
    // Drops the ideographs U+4E00..U+9FA5.
    static UIInputFormatter denyCjk();
    // Keeps 0-9 only.
    static UIInputFormatter digitsOnly();
    static UIInputFormatter deny(const QRegularExpression& pattern,
                                 const QString& replacement = {});
    static UIInputFormatter allow(const QRegularExpression& pattern,
                                  const QString& replacement = {});

    // Runs every formatter in order.
    static UITextEditingValue run(const UIInputFormatters& formatters,
                                  const UITextEditingValue& oldValue,
                                  const UITextEditingValue& newValue);
    // The first length limit among `formatters`, if any.
    static const UILengthLimitingFormatter* firstLengthLimit(const UIInputFormatters& formatters);
};
