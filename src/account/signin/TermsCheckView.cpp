#include "account/signin/TermsCheckView.h"

#include "account/AppCheckbox.h"
#include "desktop/AppLinkTool.h"
#include "l10n/S.h"
#include "uikit/richtip/AppRichTip.h"
#include "uikit/richtip/UIRichTip.h"

#include <QHBoxLayout>

CheckTermView::CheckTermView(bool value, ChangeAction onChanged, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("CheckTermView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    _box = new AppCheckbox(value, std::move(onChanged));
    _box->setObjectName(QStringLiteral("CheckTermBox"));
    // Named by the sentence beside it, without its link marks.
    _box->setAccessibleName(
        QString(S::current().account_termOfServiceTip()).remove(QLatin1String(UIRichTip::marker)));
    row->addWidget(_box, 0, Qt::AlignVCenter);

    AppRichTip::Options opts;
    opts.paddingLeft = 0;
    opts.paddingTop = 0;
    opts.paddingBottom = 0;
    opts.key = QStringLiteral("CheckTermTip");
    _tip =
        new AppRichTip(S::current().account_termOfServiceTip(),
                       AppRichTip::markers([](const QString& word) { openTermLink(word); }), opts);
    row->addWidget(_tip, 1, Qt::AlignVCenter | Qt::AlignLeft);
}

void CheckTermView::setValue(bool value) {
    _box->setValue(value);
}

bool CheckTermView::isChecked() const {
    return _box->isChecked();
}

bool CheckTermView::openTermLink(const QString& word) {
    // The marked words equal these two texts in every catalog, so comparing
    // with the current language finds the document in Chinese as well.
    const S& s = S::current();
    if (word == s.account_privacyPolicy()) {
        AppLinkTool::openPrivacyPolicy();
        return true;
    }
    if (word == s.account_termOfService()) {
        AppLinkTool::openTermsOfService();
        return true;
    }
    return false;
}
