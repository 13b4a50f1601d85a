#pragma once
#include <QDialog>
#include <QString>

// Dialog base that translates its texts from its language-pack section once it
// has started and again on every language change. Enter acts as OK and Esc
// as Cancel.
class CDBDialog : public QDialog
{
public:
    CDBDialog(const QString& section, QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // true: translate from the section; false: record the present texts in it.
    virtual void TranslateTexts(bool apply);
    const QString& SectionName() const { return m_section; }
    // Modal run; returns kIdOk or kIdCancel (or a code given to done()).
    int DoModal();
    // OnInitDialog and the first translation, once, without showing: a
    // modeless dialog made hidden is ready before it is first shown.
    void InitDialog();

    static constexpr int kIdOk = 1;
    static constexpr int kIdCancel = 2;

protected:
    // Runs once, before the dialog is first shown; translation follows it.
    virtual void OnInitDialog() {}
    virtual void OnOK() { accept(); }
    virtual void OnCancel() { reject(); }

    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QString m_section;
    bool m_initialised = false;
};
