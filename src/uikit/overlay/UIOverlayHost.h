#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class UINavigator;

// One per window: holds the window's content and the overlays drawn over it,
// in fixed layers.  The content (the root navigator, with its dialogs, menus
// and sheets) lies at the bottom; above it the log layer, the loading overlay
// and the toasts.  A modal overlay takes keyboard and mouse input from every
// layer beneath it.
class UIOverlayHost : public QWidget {
    Q_OBJECT
public:
    enum class Layer { pages = 0, dialogs = 1, log = 2, loading = 3, toast = 4 };

    explicit UIOverlayHost(QWidget* parent = nullptr);
    ~UIOverlayHost() override;

    // The host around `w` (or in its window).
    static UIOverlayHost* of(const QWidget* w);
    // The main window's host, used by the static toast facility.  The first
    // host created is the primary one until another is set.
    static UIOverlayHost* primary();
    static void setPrimary(UIOverlayHost* host);

    void setContent(QWidget* content);
    QWidget* content() const { return _content; }

    // Reparents `w` into `layer`, above what is already there.  With `fill`
    // it is kept the size of the host.
    void addOverlay(QWidget* w, Layer layer, bool fill = true);
    void setModal(QWidget* w, bool modal);
    QList<QWidget*> overlays(Layer layer) const;

protected:
    void resizeEvent(QResizeEvent*) override;
    void childEvent(QChildEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry {
        QPointer<QWidget> widget;
        Layer layer;
        bool fill;
        bool modal;
        quint64 seq;
        // Where the focus was when the entry became modal: it goes back there.
        QPointer<QWidget> savedFocus;
        // The navigators around it, nearest first: when it is gone or its page
        // left meanwhile, the focus goes to the top of the first still there.
        QList<QPointer<UINavigator>> savedNavigators;
    };
    void restoreFocus(Entry& e);
    void restack();
    void updateModal();
    bool blocks(QWidget* target) const;

    QPointer<QWidget> _content;
    QList<Entry> _entries;
    quint64 _seq = 0;
};
