#include "DlgBannerSet.h"

#include "BmpButton.h"
#include "ClientSettings.h"
#include "ColourButton.h"
#include "DBEdit.h"
#include "SkinLanguage.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QRadioButton>

namespace {
constexpr int kPassChoices[3] = {5, 8, 800000};
} // namespace

CDlgBannerSet::CDlgBannerSet(int passes, ClientSettings& settings, QWidget* parent)
    : CDBPopupDialog(QStringLiteral("CDlgBannerSet"), kStyleSysMenu, parent), m_settings(settings),
      m_passes(passes)
{
    setWindowTitle(QStringLiteral("Banner"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(16, 14, 16, 12);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);

    auto label = [this](unsigned id, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), this);
        SetControlId(l, id);
        return l;
    };
    grid->addWidget(label(kIdTextLabel, "Banner text:"), 0, 0);
    m_edit = new CDBEdit(this);
    m_edit->setMinimumWidth(240);
    SetControlId(m_edit, kIdText);
    grid->addWidget(m_edit, 0, 1, 1, 3);

    grid->addWidget(label(kIdPassesLabel, "Scroll:"), 1, 0);
    auto* group = new QButtonGroup(this);
    const char* radioTexts[3] = {"5 times", "8 times", "Until changed"};
    const unsigned radioIds[3] = {kIdPasses5, kIdPasses8, kIdPassesEndless};
    for (int i = 0; i < 3; ++i) {
        m_radios[i] = new QRadioButton(QString::fromUtf8(radioTexts[i]), this);
        SetControlId(m_radios[i], radioIds[i]);
        group->addButton(m_radios[i], i);
        grid->addWidget(m_radios[i], 1, 1 + i);
    }

    grid->addWidget(label(kIdColourLabel, "Text colour:"), 2, 0);
    m_picker = new CColourButton(this);
    m_picker->setFixedSize(44, 22);
    m_picker->SetDefaultColour(QColor(243, 162, 7));
    m_picker->SetDefaultText(PackString(61619).isEmpty() ? QStringLiteral("Automatic") : PackString(61619));
    m_picker->SetOnPicked([this](const QColor& colour) {
        m_colour = QColorToColorRef(colour);
        update();
    });
    grid->addWidget(m_picker, 2, 1, Qt::AlignLeft);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_ok = new CCommonButton(this);
    m_ok->setText(QStringLiteral("OK"));
    SetControlId(m_ok, kIdOk);
    m_cancel = new CCommonButton(this);
    m_cancel->setText(QStringLiteral("Cancel"));
    SetControlId(m_cancel, kIdCancel);
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    grid->addLayout(buttons, 3, 0, 1, 4);
    connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    m_ok->setDefault(true);
}

int CDlgBannerSet::RadioForPasses(int passes)
{
    return passes == 8 ? 1 : passes == 800000 ? 2 : 0;
}

int CDlgBannerSet::PassesForRadio(int radio)
{
    return radio >= 0 && radio < 3 ? kPassChoices[radio] : kPassChoices[0];
}

void CDlgBannerSet::OnInitDialog()
{
    CDBPopupDialog::OnInitDialog();
    m_radios[RadioForPasses(m_passes)]->setChecked(true);
    m_colour = m_settings.ColorBannerFont;
    m_picker->SetColour(ColorRefToQColor(m_colour));
    m_edit->setMaxLength(kMaxText);
}

void CDlgBannerSet::OnOK()
{
    int radio = 0;
    for (int i = 0; i < 3; ++i)
        if (m_radios[i]->isChecked())
            radio = i;
    m_passes = PassesForRadio(radio);
    // An empty text is confirmed all the same: it clears the banner everywhere.
    m_text = m_edit->text().toStdString();
    m_colour = QColorToColorRef(m_picker->Colour());
    m_settings.ColorBannerFont = m_colour;
    accept();
}
