#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class AppCheckbox;
class AppRichTip;

// The terms row: a check box and the sentence whose two marked phrases open
// the privacy policy and the terms of service in the system browser.
class CheckTermView : public QWidget {
    Q_OBJECT
public:
    using ChangeAction = std::function<void(bool)>;

    CheckTermView(bool value, ChangeAction onChanged, QWidget* parent = nullptr);

    // The page's agreed flag; the box follows when it changes.
    void setValue(bool value);
    bool isChecked() const;

    AppCheckbox* checkbox() const { return _box; }
    AppRichTip* tip() const { return _tip; }

    // Opens the document a marked phrase names in the current language
    // ("Privacy Policy" or "Terms of Service"); any other word does nothing.
    // Gives whether a document was opened.
    static bool openTermLink(const QString& word);

private:
    AppCheckbox* _box = nullptr;
    AppRichTip* _tip = nullptr;
};
