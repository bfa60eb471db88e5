#pragma once

#include "uikit/theme/UITextStyle.h"

#include <QWidget>
#include <optional>

enum class UITextOverflow { clip, ellipsis, visible };

// A painted text: wraps to its width, stops after `maxLines` (0: no limit)
// and ends the last line with an ellipsis or cuts it.  Without a style it
// takes font and colour from its surroundings (a button's foreground).
class UIText : public QWidget {
    Q_OBJECT
public:
    explicit UIText(const QString& text = {}, std::optional<UITextStyle> style = {},
                    QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    std::optional<UITextStyle> textStyle() const { return _style; }
    void setTextStyle(std::optional<UITextStyle> style);
    int maxLines() const { return _maxLines; }
    void setMaxLines(int lines);
    UITextOverflow overflow() const { return _overflow; }
    void setOverflow(UITextOverflow overflow);
    void setAlignment(Qt::Alignment alignment);
    Qt::Alignment alignment() const { return _align; }

    // The lines as drawn at `width` (after the line limit and ellipsis).
    QStringList visibleLines(int width) const;
    QColor effectiveColor() const;
    QFont effectiveFont() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    struct Line {
        QString text;
        QString rest; // this line and everything after it
    };
    QList<Line> layoutLines(qreal width, bool* truncated) const;
    qreal lineHeight() const;

    QString _text;
    std::optional<UITextStyle> _style;
    int _maxLines = 0;
    UITextOverflow _overflow = UITextOverflow::clip;
    Qt::Alignment _align = Qt::AlignLeft | Qt::AlignVCenter;
};
