#pragma once

#include "uikit/theme/UITextStyle.h"

#include <QList>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTextDocument;

// What the words enclosed by one marker look like and do when clicked.
struct KeyInfo {
    std::optional<UITextStyle> style;
    std::function<void(const QString& word)> onTap;
};

// Marker strings and their KeyInfo, in the order they are searched.
using UIRichTipMarkers = std::vector<std::pair<QString, KeyInfo>>;

// One span of a tip.  A span with an action is active: drawn in the active
// style (unless it has its own) and clickable.
struct TipInfo {
    QString text;
    std::optional<UITextStyle> style;
    std::function<void()> onTap;
    // False for a marked word whose marker has no action: it looks active but
    // does nothing, so it is no keyboard stop and no link.
    bool acts = true;

    bool isActive() const { return bool(onTap); }
};

// Arguments of UIRichTip.
struct UIRichTipOptions {
    std::optional<UITextStyle> activeStyle; // default UITextStyles::tipPrimary
    std::optional<QMargins> padding;        // else the four below
    int paddingLeft = 13;
    int paddingTop = 5;
    int paddingRight = 13;
    int paddingBottom = 0;
    Qt::Alignment textAlign = Qt::AlignLeft;
    QString key; // object name
};

// One paragraph of text spans.  Every text is shown as plain characters:
// nothing in it is read as markup or as a link.
class UIRichTip : public QWidget {
    Q_OBJECT
public:
    // The marker every message text uses around its links.
    static constexpr const char* marker = "$$$$";

    using Options = UIRichTipOptions;

    UIRichTip(QList<TipInfo> tips, std::optional<UITextStyle> style, const Options& options = {},
              QWidget* parent = nullptr);
    ~UIRichTip() override;

    // The kit's "auto" tip: words between two copies of a marker become
    // active spans whose click calls the marker's action with the word.
    static UIRichTip* autoTip(const QString& text, const UIRichTipMarkers& markers,
                              std::optional<UITextStyle> style = {}, const Options& options = {},
                              QWidget* parent = nullptr);
    // The spans autoTip makes of `text`.
    static QList<TipInfo> splitMarked(const QString& text, const UIRichTipMarkers& markers);

    const QList<TipInfo>& tips() const { return _tips; }
    // The text as shown (all spans, markers of marked words removed).
    QString plainText() const;
    // The characters of the drawn paragraph.
    QString renderedText() const;
    // Whether the drawn paragraph holds any link or markup-made format.
    bool hasAnchors() const;
    QMargins padding() const { return _padding; }
    UITextStyle baseStyle() const;
    UITextStyle activeStyle() const;
    // The style span `index` is drawn in.
    UITextStyle styleOf(int index) const;

    // Index of the span under `pos` (widget coordinates), or -1.
    int spanAt(const QPointF& pos) const;
    // Where the first line of span `index` is drawn (empty for an empty span).
    QRectF spanRect(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void rebuildDocument();
    // Puts each link's Tab stop over the link's first line.
    void placeLinks();
    void layoutFor(int width) const;
    QPointF documentOrigin() const;

    QList<TipInfo> _tips;
    std::optional<UITextStyle> _style;
    Options _opts;
    QMargins _padding;
    std::unique_ptr<QTextDocument> _doc;
    QList<int> _spanStart;                  // document position of every span
    QList<std::pair<int, QWidget*>> _links; // span index and its Tab stop
    int _pressed = -1;
};
