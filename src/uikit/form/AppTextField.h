#pragma once

#include "uikit/form/AppInputBorder.h"
#include "uikit/inputs/UIEditLine.h"
#include "uikit/widgets/UIButton.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class UIText;
class QHBoxLayout;
class QVBoxLayout;

// Everything a page can set on an application text field.  `validator` and
// `key` are read by AppTextFormField only.
struct AppTextFieldOptions {
    bool autofocus = false;
    bool enabled = true;
    // Shown in place of the error text while the field has focus (a live
    // rule list); the field takes it over.
    QWidget* error = nullptr;
    UIFocusNode* focusNode = nullptr; // the page's; an own one when absent
    UIInputFormatters inputFormatters;
    UIKeyboardType keyboardType = UIKeyboardType::text;
    bool obscureText = false;
    std::function<void(const QString&)> onChanged;
    std::function<void()> onEditingComplete;
    std::function<void(const QString&)> onSubmitted;
    bool showEye = false; // offer the show/hide toggle
    UITextInputAction textInputAction = UITextInputAction::done;
    std::function<std::optional<QString>(const std::optional<QString>&)> validator;
    QString key; // object name
};

// The outlined, filled field of the application's input pages.  The error
// text is shown only while the field has focus; without focus an invalid
// field shows its state by the border colour alone.
class AppTextField : public QWidget {
    Q_OBJECT
public:
    enum class Suffix { none, clear, eye };

    static constexpr int suffixWidth = 38;
    static constexpr int paddingH = 16;
    static constexpr qreal paddingV = 10.5;
    static constexpr int errorGap = 8;
    static constexpr int errorMaxLines = 5;
    // The validator's text for "invalid, the page shows its own rules".
    static constexpr const char* errorMarker = "error";

    AppTextField(UITextController* controller, const QString& hintText,
                 const AppTextFieldOptions& options = {}, QWidget* parent = nullptr);
    ~AppTextField() override;

    // The form field's current error text (an empty text counts as none).
    void setErrorText(const std::optional<QString>& text);
    std::optional<QString> errorText() const { return _errorText; }
    bool hasError() const { return _errorText && !_errorText->isEmpty(); }

    // The change callback after the filters ran; AppTextFormField sets it.
    // Unset, edits go to the page's onChanged.
    std::function<void(const QString&)> onEdit;

    UIEditLine* editor() const { return _edit; }
    UITextController* controller() const { return _edit->controller(); }
    UIFocusNode* focusNode() const { return _edit->focusNode(); }
    // The editor or the suffix button beside it has the keyboard focus.
    bool isFocused() const;
    bool isObscured() const { return _obscureText; }
    bool isInputEnabled() const { return _opts.enabled; }

    // What the field shows now.
    AppInputBorder currentBorder() const;
    QColor fillColor() const;
    Suffix suffix() const { return _suffixKind; }
    UIButton* suffixButton() const { return _suffixButton; }
    // The widget below the field (the error text or the page's component),
    // or null when nothing is shown.
    QWidget* shownError() const;
    QWidget* box() const { return _box; }

    // The borders of the five states.
    static AppInputBorder enabledBorder();
    static AppInputBorder disabledBorder();
    static AppInputBorder focusedBorder();
    static AppInputBorder errorBorder();
    static AppInputBorder focusedErrorBorder();

    // Fixed in height, and that height is what its width needs: a layout caps
    // a fixed widget at its size hint, whatever its height for that width, so
    // wrapped error or rule lines below the box would be squeezed.
    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void updateSuffix();
    void clearPressed();
    void handleEdit(const QString& text);

    AppTextFieldOptions _opts;
    bool _obscureText = false;
    std::optional<QString> _errorText;
    QWidget* _box = nullptr;
    QHBoxLayout* _boxLayout = nullptr;
    UIEditLine* _edit = nullptr;
    QWidget* _suffixArea = nullptr;
    QPointer<UIButton> _suffixButton;
    Suffix _suffixKind = Suffix::none;
    QWidget* _errorArea = nullptr;
    UIText* _errorLabel = nullptr;
    QPointer<QWidget> _pageError;
    QString _announcedError;
    bool _autofocused = false;
    bool _placingSuffix = false;
};
