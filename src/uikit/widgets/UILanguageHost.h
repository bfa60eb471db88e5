#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QVBoxLayout;

// Holds a page's content and builds it again, in the new language, after a
// language switch.  What the user typed lives in controllers owned by the
// page, so it survives; `rebuilt` fills the fresh content from the page's
// state.
class UILanguageHost : public QWidget {
    Q_OBJECT
public:
    using Build = std::function<QWidget*()>;
    explicit UILanguageHost(Build build, std::function<void()> rebuilt = {},
                            QWidget* parent = nullptr);

    QWidget* content() const { return _content; }

protected:
    void changeEvent(QEvent* e) override;

private:
    void keepTabOrder();

    Build _build;
    std::function<void()> _rebuilt;
    QVBoxLayout* _layout = nullptr;
    QPointer<QWidget> _content;
};
