/*
 * Builds a dimmed overlay that covers its parent window, with a white card centred on it holding a
 * title, a text, and Cancel and Quit buttons. An event filter on the window keeps the overlay at
 * the window's size. The overlay swallows key presses and deletes itself once closed. Each button
 * hides and closes the overlay before it emits cancelled or confirmed.
 */
#include "QuitConfirm.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

QuitConfirm::QuitConfirm(QWidget* window) : QWidget(window) {
    setObjectName(kObjectName);
    // Makes the close() in closeThen free the overlay.
    setAttribute(Qt::WA_DeleteOnClose);
    // Strong focus, together with setFocus below, sends key presses to keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);

    auto* card = new QWidget(this);
    card->setObjectName(QStringLiteral("QuitConfirmCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    // Object-name selectors keep these rules on the card and its title only.
    card->setStyleSheet(QStringLiteral("#QuitConfirmCard { background: white; border-radius: 8px; }"
                                       "QLabel#QuitConfirmTitle { font-weight: bold; }"));
    card->setFixedWidth(320);

    auto* title = new QLabel(QuitConfirmTexts::title, card);
    title->setObjectName(QStringLiteral("QuitConfirmTitle"));
    auto* text = new QLabel(QuitConfirmTexts::text, card);
    text->setObjectName(QStringLiteral("QuitConfirmText"));
    text->setWordWrap(true);
    auto* cancel = new QPushButton(QuitConfirmTexts::cancel, card);
    cancel->setObjectName(kCancelName);
    auto* quit = new QPushButton(QuitConfirmTexts::quit, card);
    quit->setObjectName(kQuitName);
    // The confirming button carries the warning colour.
    quit->setStyleSheet(QStringLiteral("color: #E5484D;"));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    buttons->addWidget(quit);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(20, 20, 20, 16);
    cardLayout->setSpacing(12);
    cardLayout->addWidget(title);
    cardLayout->addWidget(text);
    cardLayout->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(card, 0, Qt::AlignCenter);

    connect(cancel, &QPushButton::clicked, this, [this] { closeThen(&QuitConfirm::cancelled); });
    connect(quit, &QPushButton::clicked, this, [this] { closeThen(&QuitConfirm::confirmed); });

    window->installEventFilter(this);
    // Covers the window now; the filter does the same on each resize.
    setGeometry(window->rect());
    show();
    raise();
    setFocus();
}

void QuitConfirm::closeThen(void (QuitConfirm::*signal)()) {
    hide();
    close(); // deleted later
    // Emitted after closing, so handlers already find the layer gone, while this object stays
    // valid until its deferred deletion.
    emit(this->*signal)();
}

bool QuitConfirm::eventFilter(QObject* watched, QEvent* event) {
    // Only resizes of the parent window are followed, and the event always goes on.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void QuitConfirm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // An alpha of 100 out of 255 dims the window beneath the card.
    painter.fillRect(rect(), QColor(0, 0, 0, 100));
}

void QuitConfirm::keyPressEvent(QKeyEvent* event) {
    // Closed only by its buttons: keys go no further than this layer.
    event->accept();
}
